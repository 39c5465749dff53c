#pragma once

#include <string>
#include <vector>

#include "models/user.h"

namespace quelto {

class Account;

// One row of the timed mute's duration choice.
struct MuteDuration {
  std::string label;
  int seconds = 0;  // 0: without end
};

// The durations offered, in the order shown: "Indefinitely" (0) first,
// then 5 and 30 minutes, 1 and 6 hours, 1, 3 and 7 days.
const std::vector<MuteDuration>& mute_durations();

// What "Mute" chose in the dialog.
struct MuteChoice {
  int duration_row = 0;  // a row of mute_durations(); one outside them mutes without end
  bool notifications = true;
};

// Mutes `user` for the chosen time (on Mastodon, POST
// /api/v1/accounts/<id>/mute with `notifications` and, above 0, `duration`;
// a network without durations mutes without end) and says how it went:
// "Muted <acct> <label in lower case>", or "Failed to mute user" when the
// server refused. Any other failure goes to the error report as "Mute". No
// sound. True when the user is muted. Blocks until the server answers.
bool mute_for(Account& account, const UniversalUser& user, const MuteChoice& choice);

// The sentence spoken after a mute the server took.
std::string muted_sentence(const UniversalUser& user, const MuteDuration& duration);

}  // namespace quelto
