/*
 * Checks that a NetworkClient built from a Mastodon client or a Bluesky XRPC client reports its
 * network and name, hands back the very shared pointer it was given, and throws std::logic_error
 * when asked for the other network's client. An empty shared pointer of either kind is refused at
 * construction with std::invalid_argument. Both clients share one HttpClient, so the cases differ
 * only in the wrapped client.
 */
#include "accounts/network_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "net/http_client.h"
#include "platforms/bluesky/xrpc.h"
#include "platforms/mastodon/mastodon_client.h"

namespace quelto {
namespace {

TEST(NetworkClient, SaysItsNetworkAndGivesOnlyThatNetworksClient) {
  auto http = std::make_shared<HttpClient>("Quelto/test");
  auto masto = std::make_shared<MastodonClient>(http, "https://example.social", "token");
  auto sky = std::make_shared<bluesky::XrpcClient>("https://pds.example", http);
  struct Case {
    NetworkClient client;
    Network network;
    std::string name;
  };
  const Case cases[] = {
      {NetworkClient(masto), Network::mastodon, "mastodon"},
      {NetworkClient(sky), Network::bluesky, "bluesky"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.client.network(), c.network);
    EXPECT_EQ(network_name(c.client.network()), c.name);
    EXPECT_EQ(c.client.is_mastodon(), c.network == Network::mastodon);
    EXPECT_EQ(c.client.is_bluesky(), c.network == Network::bluesky);
    if (c.network == Network::mastodon) {
      // EXPECT_EQ on shared pointers compares the objects they point to, so this passes only if
      // the wrapper holds the same client it was given, not a copy of it.
      EXPECT_EQ(c.client.mastodon(), masto);
      EXPECT_THROW(c.client.bluesky(), std::logic_error);
    } else {
      EXPECT_EQ(c.client.bluesky(), sky);
      EXPECT_THROW(c.client.mastodon(), std::logic_error);
    }
  }
}

TEST(NetworkClient, AMissingClientIsRefused) {
  EXPECT_THROW(NetworkClient(std::shared_ptr<MastodonClient>()), std::invalid_argument);
  EXPECT_THROW(NetworkClient(std::shared_ptr<bluesky::XrpcClient>()), std::invalid_argument);
}

}  // namespace
}  // namespace quelto
