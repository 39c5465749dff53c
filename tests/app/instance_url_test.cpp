#include "app/instance_url.h"

#include <gtest/gtest.h>

namespace quelto {
namespace {

TEST(InstanceUrl, ValidWhenTheHostHasADotOrIsLocalhost) {
  struct Case {
    const char* url;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"https://mastodon.social", true},
      {"http://example.social/", true},
      {"mastodon.social", true},
      {"https://localhost", true},
      {"http://localhost:3000", true},
      {"localhost:3000", true},
      {"https://", false},
      {"http://", false},
      {"https://nodot", false},
      {"", false},
      {"   ", false},
      {"intranet", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_instance_url(c.url), c.valid) << "'" << c.url << "'";
}

}  // namespace
}  // namespace quelto
