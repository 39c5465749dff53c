/*
 * Checks, case by case, how usable_bluesky_credentials reads the three login fields. Handle and
 * service lose surrounding whitespace, while the password is passed through untouched. A blank
 * service becomes kDefaultBlueskyService. A blank handle or an empty password yields no
 * credentials. A last check shows bluesky_credentials_from_fields trims too, but keeps empty
 * values instead of rejecting them.
 */
#include "accounts/bluesky_credentials.h"

#include <gtest/gtest.h>

namespace quelto {
namespace {

TEST(BlueskyCredentials, FieldsAreTrimmedExceptThePassword) {
  struct Case {
    std::string handle, password, service;
    std::optional<BlueskyCredentials> expected;
  };
  // Expected service for every case whose service field is empty or only whitespace.
  const std::string standard(kDefaultBlueskyService);
  const std::vector<Case> cases = {
      {"alice.test", "pw", "https://pds.example",
       BlueskyCredentials{"alice.test", "pw", "https://pds.example"}},
      {"  alice.test\t", "pw", "", BlueskyCredentials{"alice.test", "pw", standard}},
      {"alice.test", "  spaced pw ", "   ", BlueskyCredentials{"alice.test", "  spaced pw ", standard}},
      {"alice.test", "pw", " http://127.0.0.1:2583 ",
       BlueskyCredentials{"alice.test", "pw", "http://127.0.0.1:2583"}},
      // A handle of spaces or an empty password is no answer at all.
      {"   ", "pw", "", std::nullopt},
      {"", "pw", "", std::nullopt},
      {"alice.test", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // The streamed handle and service name the failing row, since the expected optional alone does
    // not.
    EXPECT_EQ(usable_bluesky_credentials(c.handle, c.password, c.service), c.expected)
        << "handle '" << c.handle << "', service '" << c.service << "'";
  }
  // The dialog's own reading keeps empty fields.
  EXPECT_EQ(bluesky_credentials_from_fields(" ", "", ""), (BlueskyCredentials{"", "", standard}));
}

}  // namespace
}  // namespace quelto
