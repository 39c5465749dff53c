/*
 * Carries out a timed mute. The dialog's row picks a duration from a fixed table, the account's
 * backend is asked to mute, and the outcome is spoken. A Mastodon backend gets the seconds and the
 * notifications flag. Any other backend gets a plain mute, and the spoken sentence then names the
 * first row. Exceptions go to the error report of the application that owns the account's session,
 * or else the global one.
 */
#include "actions/mute_timed.h"

#include <cstddef>
#include <exception>

#include "accounts/account_session.h"
#include "app/account.h"
#include "app/application.h"
#include "base/speech.h"
#include "platforms/base.h"
#include "platforms/mastodon/mastodon_account.h"

namespace quelto {

namespace {

// Uses the session's own application when the account is a session that has one; otherwise uses
// the process-wide one from get_app().
Application& app_of(Account& account) {
  if (auto* session = dynamic_cast<AccountSession*>(&account); session && session->app) return *session->app;
  return get_app();
}

// Only A to Z change; every other byte passes unchanged, so "Indefinitely" becomes "indefinitely"
// and "5 minutes" stays as it is.
std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

// Built once on first call and shared. MuteChoice::duration_row indexes this vector, so reordering
// the rows changes what a given row number means.
const std::vector<MuteDuration>& mute_durations() {
  static const std::vector<MuteDuration> kDurations = {
      {"Indefinitely", 0}, {"5 minutes", 300}, {"30 minutes", 1800}, {"1 hour", 3600},
      {"6 hours", 21600},  {"1 day", 86400},   {"3 days", 259200},   {"7 days", 604800},
  };
  return kDurations;
}

// For example, the row "1 hour" gives "Muted <acct> 1 hour".
std::string muted_sentence(const UniversalUser& user, const MuteDuration& duration) {
  return "Muted " + user.acct + " " + lower_ascii(duration.label);
}

bool mute_for(Account& account, const UniversalUser& user, const MuteChoice& choice) {
  const auto& rows = mute_durations();
  // A negative or too large row falls back to the first row, whose 0 seconds means no end. With
  // eight rows, duration_row 8 picks "Indefinitely".
  const MuteDuration& duration =
      choice.duration_row >= 0 && static_cast<std::size_t>(choice.duration_row) < rows.size()
          ? rows[static_cast<std::size_t>(choice.duration_row)]
          : rows.front();
  bool muted = false;
  // This is the row the spoken sentence names, which differs from the chosen row when the backend
  // cannot time a mute.
  const MuteDuration* done = &duration;
  try {
    PlatformAccount* backend = account.backend();
    if (auto* mastodon = dynamic_cast<MastodonAccount*>(backend)) {
      muted = mastodon->mute(user.id, duration.seconds, choice.notifications);
    } else if (backend) {
      // A network without timed mutes: the mute has no end, and the user
      // hears so.
      done = &rows.front();
      muted = backend->mute(user.id);
    }
  } catch (const std::exception& e) {
    app_of(account).handle_error(e, "Mute");
    return false;
  }
  // A null backend leaves muted false, so it also ends here with "Failed to mute user".
  speak(muted ? muted_sentence(user, *done) : "Failed to mute user");
  return muted;
}

}  // namespace quelto
