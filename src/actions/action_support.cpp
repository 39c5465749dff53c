/*
 * Holds the helpers shared by the user, post and hashtag actions. They find an account's
 * Application (its session's, or else the global one) and read that application's global
 * preferences for confirmations and counters. They also play sounds through the application's
 * hooks, pass errors to its error handler, and expose the concrete Mastodon or Bluesky backend by
 * dynamic cast.
 */
#include "actions/action_support.h"

#include <exception>

#include "accounts/account_session.h"
#include "app/account.h"
#include "app/application.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "platforms/bluesky/account.h"
#include "platforms/mastodon/mastodon_account.h"

namespace quelto {

// Preferences that exist but lack a string platform_type count as Mastodon, whatever the backend
// is.
bool is_bluesky(Account& account) {
  if (Config* prefs = account.preferences()) {
    if (auto value = prefs->find("platform_type"); value && value->is_string())
      return value->get<std::string>() == "bluesky";
    return false;
  }
  // An account without preferences is known by its backend alone.
  return bluesky_backend(account) != nullptr;
}

Application& app_of(Account& account) {
  // Falls back to the global get_app() when the account is not an AccountSession or its session
  // has no app.
  if (auto* session = dynamic_cast<AccountSession*>(&account); session && session->app) return *session->app;
  return get_app();
}

bool confirmed(Account& account, const std::string& preference, bool fallback, const std::string& title,
               const std::string& question) {
  bool ask = fallback;
  auto& app = app_of(account);
  // A preference that is missing or not boolean leaves `fallback` in force, as does an application
  // without global preferences.
  if (app.prefs)
    if (auto value = app.prefs->find(preference); value && value->is_boolean()) ask = value->get<bool>();
  if (!ask) return true;
  return ui().confirm(title, question) == kAnswerYes;
}

void play_account_sound(Account& account, const std::string& name) {
  // Silent when the application has no play_sound hook.
  if (const auto& hooks = app_of(account).hooks(); hooks.play_sound) hooks.play_sound(&account, name);
}

void count_sent(Account& account, const std::string& counter) {
  auto& app = app_of(account);
  if (!app.prefs) return;
  // Counting restarts from zero when the counter is missing or is not an integer: a stored 4
  // becomes 5, while a stored "4" string becomes 1.
  long long count = 0;
  if (auto value = app.prefs->find(counter); value && value->is_number_integer())
    count = value->get<long long>();
  app.prefs->set(counter, count + 1);
}

MastodonAccount* mastodon_backend(Account& account) {
  return dynamic_cast<MastodonAccount*>(account.backend());
}

bluesky::BlueskyAccount* bluesky_backend(Account& account) {
  return dynamic_cast<bluesky::BlueskyAccount*>(account.backend());
}

void report_failure(Account& account, const std::exception& error, const std::string& name) {
  app_of(account).handle_error(error, name);
}

}  // namespace quelto
