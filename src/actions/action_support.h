#pragma once

// What every action on posts, users and hashtags shares: which network the
// account is on, the confirmations, the account's sounds, the statistics
// counters and the backends' own operations beyond the platform interface.

#include <exception>
#include <string>
#include <string_view>

namespace quelto {

class Account;
class Application;
class MastodonAccount;
namespace bluesky {
class BlueskyAccount;
}

// True on a Bluesky account: the account preference `platform_type` says
// "bluesky" (anything else, or nothing, is Mastodon).
bool is_bluesky(Account& account);

// The application the account belongs to.
Application& app_of(Account& account);

// Asks the yes/no question (No the default) when the global preference
// `preference` is on (`fallback` when it is unset); true when the action
// may go ahead: the question was not asked, or answered Yes.
bool confirmed(Account& account, const std::string& preference, bool fallback, const std::string& title,
               const std::string& question);

// Plays one of the account's sounds.
void play_account_sound(Account& account, const std::string& name);

// Adds one to a statistics counter of the global preferences.
void count_sent(Account& account, const std::string& counter);

// The backend as each network's own kind, or null on the other network.
MastodonAccount* mastodon_backend(Account& account);
bluesky::BlueskyAccount* bluesky_backend(Account& account);

// The application's error report with the operation's name.
void report_failure(Account& account, const std::exception& error, const std::string& name);

}  // namespace quelto
