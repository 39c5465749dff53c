/*
 * Lists the account's hidden timelines by name and unhides one by row; both ask the account for
 * the same hidden list, so row numbers agree.
 */
#include "tools/timeline_hidden.h"

#include "accounts/account_session.h"
#include "accounts/timeline.h"

namespace quelto {

std::vector<std::string> hidden_timeline_names(AccountSession& account) {
  std::vector<std::string> names;
  for (const auto& tl : account.list_timelines(true)) names.push_back(tl->name);
  return names;
}

bool unhide_hidden_timeline(AccountSession& account, std::size_t row) {
  auto hidden = account.list_timelines(true);
  if (row >= hidden.size()) return false;
  hidden[row]->unhide_tl();
  return true;
}

}  // namespace quelto
