#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quelto {

class AccountSession;

// The names of the account's hidden timelines, in the account's order:
// row i stands for the i-th hidden timeline.
std::vector<std::string> hidden_timeline_names(AccountSession& account);
// Shows the hidden timeline of that row again (its flag is stored and the
// main window's timeline list refilled). False when there is no such row.
bool unhide_hidden_timeline(AccountSession& account, std::size_t row);

}  // namespace quelto
