#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quelto {

class Account;
class Application;

// The row of an account in the Accounts dialog: the signed-in user's
// handle, and for a Mastodon account " on " and its server's host.
std::string account_row_text(const Account& account);
// One row per open account, in list order, and the current account's row.
struct AccountRows {
  std::vector<std::string> rows;
  std::optional<std::size_t> current;
};
AccountRows account_rows(const Application& app);

// Why a removal is refused before anything is asked: "No account selected",
// "Cannot remove the only account", or accounts of the start still signing
// in; nothing when it may go on.
std::optional<std::string> removal_refusal(std::optional<std::size_t> selected, std::size_t count,
                                           bool still_opening = false);
inline constexpr const char* kRemovalCaption = "Confirm Removal";
std::string removal_question(const std::string& acct);

// The account of a row (null when there is none).
std::shared_ptr<Account> account_at(const Application& app, std::optional<std::size_t> row);
// Makes the account of `row` current; false when there is no such row.
bool switch_to_row(Application& app, std::optional<std::size_t> row);

// Add account: the set-up of a new account under the next folder number
// (the `accounts` count) on this thread. When an account was added, the
// count is raised, the new account becomes current and is given back;
// otherwise nothing changes and null is given back.
std::shared_ptr<Account> add_account(Application& app);

}  // namespace quelto
