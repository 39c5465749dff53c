/*
 * Gives the Accounts dialog its row texts and current row, the checks and wording used before a
 * removal, and the switching and adding of accounts on the Application. The list of accounts comes
 * from accounts_snapshot, so each row index refers to that snapshot's order, while current_account
 * is read and written under app.accounts_mutex.
 */
#include "options/account_list.h"

#include <algorithm>

#include "accounts/account_display.h"
#include "accounts/account_session.h"
#include "app/account.h"
#include "app/application.h"
#include "base/config.h"
#include "models/user.h"

namespace quelto {

std::string account_row_text(const Account& account) {
  auto me = account.signed_in_user();
  const std::string acct = me ? me->acct : std::string();
  // An account without a signed-in handle gets an empty row instead of a display name.
  if (acct.empty()) return acct;
  // A row is the spoken name of the account: the handle, and on Mastodon
  // " on " and the server's host.
  return account.display_name();
}

AccountRows account_rows(const Application& app) {
  AccountRows rows;
  std::shared_ptr<Account> current;
  {
    std::lock_guard lock(app.accounts_mutex);
    current = app.current_account;
  }
  const auto accounts = app.accounts_snapshot();
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    rows.rows.push_back(account_row_text(*accounts[i]));
    // Compared by pointer; when the current account is not among the snapshot's accounts,
    // `current` stays empty.
    if (accounts[i] == current) rows.current = i;
  }
  return rows;
}

std::optional<std::string> removal_refusal(std::optional<std::size_t> selected, std::size_t count,
                                           bool still_opening) {
  // The checks run in order, so a missing selection is reported first, even when there is only one
  // account.
  if (!selected || *selected >= count) return "No account selected";
  if (count < 2) return "Cannot remove the only account";
  // A removal renumbers the later accounts' folders, which an account
  // still signing in from the start is reading.
  if (still_opening) return "Accounts are still signing in. Try again when they are done.";
  return std::nullopt;
}

std::string removal_question(const std::string& acct) {
  return "Are you sure you want to remove the account " + acct +
         "? This will delete all local data for this account.";
}

std::shared_ptr<Account> account_at(const Application& app, std::optional<std::size_t> row) {
  const auto accounts = app.accounts_snapshot();
  if (!row || *row >= accounts.size()) return nullptr;
  return accounts[*row];
}

bool switch_to_row(Application& app, std::optional<std::size_t> row) {
  auto account = account_at(app, row);
  if (!account) return false;
  std::lock_guard lock(app.accounts_mutex);
  app.current_account = account;
  return true;
}

std::shared_ptr<Account> add_account(Application& app) {
  if (!app.prefs) return nullptr;
  // The `accounts` preference is the next free folder number: with accounts 0 and 1 open it reads
  // 2.
  const int number = app.prefs->get<int>("accounts", 1);
  const auto before = app.accounts_snapshot();
  app.add_session(number);
  std::shared_ptr<Account> added;
  // The added account is the one with that number that was not in the snapshot taken before
  // add_session; when there is none, the count is left as it was.
  for (const auto& account : app.accounts_snapshot())
    if (account->number() == number && std::find(before.begin(), before.end(), account) == before.end())
      added = account;
  if (!added) return nullptr;
  app.prefs->set("accounts", number + 1);
  std::lock_guard lock(app.accounts_mutex);
  app.current_account = added;
  return added;
}

}  // namespace quelto
