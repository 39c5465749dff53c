#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "platforms/mastodon/mastodon_client.h"

namespace quelto {

// A server address as typed ("mastodon.social", "https://mastodon.social/")
// made into the base address its client is kept under: "https://" in front
// unless it begins with "http://" or "https://" in any letter case (so a
// host called "http.example" still gets one), scheme and host in lower
// case, surrounding blanks and every trailing "/" removed.
std::string normalize_instance_url(std::string_view address);

// The domain that a server's local accounts are named with: the host (and
// port) of an address with a scheme, else the whole address without
// surrounding "/".
std::string instance_domain(std::string_view address);

// The unauthenticated clients of other Mastodon servers, one per
// normalised base address, made on first use and kept. They carry no
// token, so one map may serve every account. Safe from any thread.
class RemoteApis {
 public:
  // `http` must carry no credentials of its own; null makes a client with
  // the program's user agent.
  explicit RemoteApis(std::shared_ptr<HttpClient> http = nullptr);

  // The client for that server, made and kept when there is none yet.
  // std::invalid_argument for an empty address.
  std::shared_ptr<MastodonClient> get_or_create(std::string_view instance_url);
  // The clients made so far.
  size_t size() const;

 private:
  std::shared_ptr<HttpClient> http_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<MastodonClient>> clients_;
};

}  // namespace quelto
