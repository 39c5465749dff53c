/*
 * Decides whether an account is a Mastodon one from its preferences and takes its Mastodon client
 * from the backend.
 */
#include "tools/server_account.h"

#include "accounts/account_session.h"
#include "app/account.h"
#include "app/application.h"
#include "base/config.h"
#include "platforms/mastodon/mastodon_account.h"

namespace quelto {

bool is_mastodon(Account& account) {
  Config* prefs = account.preferences();
  // An account without preferences counts as Mastodon.
  if (!prefs) return true;
  auto type = prefs->find("platform_type");
  return !type || !type->is_string() || type->get<std::string>() != "bluesky";
}

std::shared_ptr<MastodonClient> mastodon_api(Account& account) {
  if (!is_mastodon(account)) return nullptr;
  // Only a MastodonAccount backend gives a client; any other backend, or none, gives null.
  auto* backend = dynamic_cast<MastodonAccount*>(account.backend());
  return backend ? backend->api : nullptr;
}

}  // namespace quelto
