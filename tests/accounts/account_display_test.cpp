// The text spoken for an account made current.
#include "accounts/account_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelto {
namespace {

TEST(AccountDisplayName, HandleAndServerOnMastodonHandleAloneElsewhere) {
  struct Case {
    std::string handle, platform, address, spoken;
  };
  // Only host and port of the address are kept: scheme, path, query and fragment go, and a
  // scheme-relative address still gives its host. An address with no host leaves the handle alone,
  // an empty handle reads as Unknown, and Bluesky never adds a server.
  const std::vector<Case> cases = {
      {"alice", "mastodon", "https://example.social", "alice on example.social"},
      {"alice", "mastodon", "https://example.social:8443/path?x#y", "alice on example.social:8443"},
      {"alice", "mastodon", "http://127.0.0.1:3000/", "alice on 127.0.0.1:3000"},
      {"alice", "mastodon", "//example.social/", "alice on example.social"},
      {"alice", "mastodon", "", "alice"},
      {"alice", "mastodon", "https://", "alice"},
      {"alice.bsky.social", "bluesky", "https://bsky.social", "alice.bsky.social"},
      {"", "mastodon", "https://example.social", "Unknown on example.social"},
      {"", "bluesky", "", "Unknown"},
  };
  // The message names the three inputs so that a failing case can be found.
  for (const auto& c : cases)
    EXPECT_EQ(account_display_name(c.handle, c.platform, c.address), c.spoken)
        << c.handle << " / " << c.platform << " / " << c.address;
}

}  // namespace
}  // namespace quelto
