#pragma once

#include <memory>
#include <stdexcept>
#include <string_view>
#include <variant>

namespace quelto {

class MastodonClient;
namespace bluesky {
class XrpcClient;
}

// The two networks an account can belong to.
enum class Network { mastodon, bluesky };

// The network's name as the account store keeps it in `platform_type` and
// the backends are registered under: "mastodon" or "bluesky".
constexpr std::string_view network_name(Network network) {
  return network == Network::bluesky ? "bluesky" : "mastodon";
}

// An account's signed-in client, and with it the network it talks to. It
// always holds exactly one client: ask `network()` (or is_mastodon(),
// is_bluesky()) which one; asking for the other network's client is a
// programming error and raises std::logic_error.
class NetworkClient {
 public:
  explicit NetworkClient(std::shared_ptr<MastodonClient> client) : client_(std::move(client)) {
    if (!std::get<0>(client_)) throw std::invalid_argument("A network client needs a client");
  }
  explicit NetworkClient(std::shared_ptr<bluesky::XrpcClient> client) : client_(std::move(client)) {
    if (!std::get<1>(client_)) throw std::invalid_argument("A network client needs a client");
  }

  Network network() const { return client_.index() == 0 ? Network::mastodon : Network::bluesky; }
  bool is_mastodon() const { return network() == Network::mastodon; }
  bool is_bluesky() const { return network() == Network::bluesky; }

  // The Mastodon REST client (never null); std::logic_error on Bluesky.
  const std::shared_ptr<MastodonClient>& mastodon() const {
    if (!is_mastodon()) throw std::logic_error("A Bluesky account has no Mastodon client");
    return std::get<0>(client_);
  }
  // The AT Protocol client (never null); std::logic_error on Mastodon.
  const std::shared_ptr<bluesky::XrpcClient>& bluesky() const {
    if (!is_bluesky()) throw std::logic_error("A Mastodon account has no AT Protocol client");
    return std::get<1>(client_);
  }

 private:
  std::variant<std::shared_ptr<MastodonClient>, std::shared_ptr<bluesky::XrpcClient>> client_;
};

}  // namespace quelto
