#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "models/user.h"

namespace quelto {

class Account;
class MastodonClient;

// The lists manager without a window: the account's Mastodon lists, what
// each row and button says, and what each button does on the server.
// Every call runs on the caller's thread (the GUI thread) and waits for
// the server.

// A row of the list box: the list's `title`, else its `name`, else
// "Unknown".
std::string list_row_text(const nlohmann::json& list);
// The list's name where one is spoken or opened: `title`, else `name`,
// else "List".
std::string list_name(const nlohmann::json& list);

// The list form's replies-policy choices, in order.
struct RepliesPolicyChoice {
  const char* label;
  const char* value;
};
const std::vector<RepliesPolicyChoice>& replies_policy_choices();
// The row of a list's `replies_policy`; "List members only" (1) for a
// missing or unknown one.
int replies_policy_row(const nlohmann::json& list);
// The value of a row; `list` for any row out of range.
std::string replies_policy_at(int row);

// The list form's name field for a list: `title`, else `name`, else empty.
std::string list_form_name(const nlohmann::json& list);
// Its check box: `exclusive`, unticked when missing.
bool list_exclusive(const nlohmann::json& list);

// The list form's title: "New list", or "Edit list " and the list's name.
std::string list_form_title(const nlohmann::json* list);

class ListsManager {
 public:
  enum class Mode { manage, add, remove };

  // Fetches the account's lists. Null, after saying why, when the account
  // has no Mastodon lists (a Bluesky account) or the fetch fails. `user`
  // given: the add mode (`add`) or the remove mode for that user.
  static std::unique_ptr<ListsManager> open(std::shared_ptr<Account> account, UserPtr user = nullptr,
                                            bool add = true);

  Mode mode() const { return mode_; }
  const std::shared_ptr<Account>& account() const { return account_; }
  const std::vector<nlohmann::json>& lists() const { return lists_; }
  std::vector<std::string> rows() const;
  // "&Load list", "&Add" or "&Remove".
  std::string first_button_label() const;

  // The first button on row `row`: opens the list as a timeline (manage
  // mode), or adds or removes the user and says so. True when the dialog
  // is done and closes; false leaves it open (a failure, spoken, or no such
  // row).
  bool load(int row);
  // Deletes the list of `row` on the server at once and drops it from the
  // rows. False, after saying why, when the server refused; then nothing
  // changes.
  bool remove(int row);
  // The members of the list of `row` (one request, the server's first
  // page). Nothing, after saying why, with no such row ("No list
  // selected"), a failure or no members.
  std::optional<std::vector<UserPtr>> members(int row);
  // Fetches the lists again; the server's failures reach the caller.
  void refresh();

  // The list form's button: creates a list (`editing` null) or updates
  // `editing` with the name as typed, the policy of `policy_row` and the
  // exclusive flag, says so and fetches the lists again. False, after
  // "Failed: " and the message were spoken, when the server refused; the
  // form then stays open.
  bool save_list(const nlohmann::json* editing, const std::string& name, int policy_row, bool exclusive);

 private:
  ListsManager(std::shared_ptr<Account> account, std::shared_ptr<MastodonClient> api, UserPtr user,
               Mode mode);

  std::shared_ptr<Account> account_;
  std::shared_ptr<MastodonClient> api_;
  UserPtr user_;
  Mode mode_;
  std::vector<nlohmann::json> lists_;
};

}  // namespace quelto
