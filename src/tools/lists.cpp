/*
 * Provides the list dialog's logic for Mastodon accounts: text helpers turn a list record into
 * rows, names and form values, and ListsManager keeps the fetched lists and acts on a selected
 * row. open picks the mode from its user argument: no user manages lists, a user with add is added
 * to a list, otherwise removed from one; the first button's label and what load does follow that
 * mode. Row numbers index lists_, so refresh and remove keep it aligned with the rows shown.
 */
#include "tools/lists.h"

#include <exception>

#include "accounts/account_session.h"
#include "accounts/timeline_openers.h"
#include "app/account.h"
#include "base/speech.h"
#include "net/json.h"
#include "platforms/mastodon/mastodon_client.h"
#include "platforms/mastodon/mastodon_models.h"
#include "tools/server_account.h"

namespace quelto {

using json = nlohmann::json;

namespace {

// Prefers the title member and falls back to name; with both missing the result is empty, which
// callers replace.
std::string title_or_name(const json& list) {
  std::string title = json_string(list, "title");
  return title.empty() ? json_string(list, "name") : title;
}

// Anything but an array gives no lists, and items that are not objects are skipped.
std::vector<json> lists_of(const json& answer) {
  std::vector<json> lists;
  if (!answer.is_array()) return lists;
  for (const auto& item : answer)
    if (item.is_object()) lists.push_back(item);
  return lists;
}

bool valid_row(int row, std::size_t size) {
  return row >= 0 && static_cast<std::size_t>(row) < size;
}

}  // namespace

std::string list_row_text(const json& list) {
  std::string text = title_or_name(list);
  return text.empty() ? "Unknown" : text;
}

std::string list_name(const json& list) {
  std::string text = title_or_name(list);
  return text.empty() ? "List" : text;
}

const std::vector<RepliesPolicyChoice>& replies_policy_choices() {
  static const std::vector<RepliesPolicyChoice> kChoices = {
      {"No one", "none"},
      {"List members only", "list"},
      {"People you follow", "followed"},
  };
  return kChoices;
}

int replies_policy_row(const json& list) {
  const std::string policy = json_string(list, "replies_policy");
  const auto& choices = replies_policy_choices();
  for (std::size_t i = 0; i < choices.size(); ++i)
    if (policy == choices[i].value) return static_cast<int>(i);
  // A missing or unknown replies_policy selects row 1, "list".
  return 1;
}

std::string replies_policy_at(int row) {
  const auto& choices = replies_policy_choices();
  // An out-of-range row sends "list", the same as the default row.
  return valid_row(row, choices.size()) ? choices[static_cast<std::size_t>(row)].value : "list";
}

std::string list_form_name(const json& list) {
  return title_or_name(list);
}

bool list_exclusive(const json& list) {
  return json_bool(list, "exclusive");
}

std::string list_form_title(const json* list) {
  return list ? "Edit list " + list_name(*list) : "New list";
}

ListsManager::ListsManager(std::shared_ptr<Account> account, std::shared_ptr<MastodonClient> api,
                           UserPtr user, Mode mode)
    : account_(std::move(account)), api_(std::move(api)), user_(std::move(user)), mode_(mode) {}

std::unique_ptr<ListsManager> ListsManager::open(std::shared_ptr<Account> account, UserPtr user, bool add) {
  if (!account) return nullptr;
  auto api = mastodon_api(*account);
  if (!api) {
    speak(kNoListsOnBluesky);
    return nullptr;
  }
  // No user means managing lists; with a user, `add` chooses between adding and removing.
  const Mode mode = !user ? Mode::manage : add ? Mode::add : Mode::remove;
  std::unique_ptr<ListsManager> manager(
      new ListsManager(std::move(account), std::move(api), std::move(user), mode));
  // The first fetch happens here, so a caller gets either a filled manager or null after the error
  // has been spoken.
  try {
    manager->refresh();
  } catch (const std::exception& e) {
    speak(std::string("Error loading lists: ") + e.what());
    return nullptr;
  }
  return manager;
}

std::vector<std::string> ListsManager::rows() const {
  std::vector<std::string> rows;
  for (const auto& list : lists_) rows.push_back(list_row_text(list));
  return rows;
}

std::string ListsManager::first_button_label() const {
  switch (mode_) {
    case Mode::add:
      return "&Add";
    case Mode::remove:
      return "&Remove";
    case Mode::manage:
      break;
  }
  return "&Load list";
}

void ListsManager::refresh() {
  lists_ = lists_of(api_->lists());
}

bool ListsManager::load(int row) {
  if (!valid_row(row, lists_.size())) return false;
  const json& list = lists_[static_cast<std::size_t>(row)];
  const std::string name = list_name(list);
  const std::string id = json_id_text(list.contains("id") ? list["id"] : json());
  // An account that is not an AccountSession opens nothing here, yet true is still returned.
  if (mode_ == Mode::manage) {
    // The opener says itself when it refuses; the dialog closes either way.
    if (auto* session = dynamic_cast<AccountSession*>(account_.get())) list_timeline(*session, name, id);
    return true;
  }
  try {
    // Add and remove modes always have a user, because open picks them only when one was given.
    if (mode_ == Mode::add) {
      api_->list_accounts_add(id, {user_->id});
      speak("Added to " + name);
    } else {
      api_->list_accounts_delete(id, {user_->id});
      speak("Removed from " + name);
    }
    return true;
  } catch (const std::exception& e) {
    speak(std::string("Failed: ") + e.what());
    return false;
  }
}

std::optional<std::vector<UserPtr>> ListsManager::members(int row) {
  if (!valid_row(row, lists_.size())) {
    speak("No list selected");
    return std::nullopt;
  }
  std::vector<UserPtr> users;
  try {
    const json& list = lists_[static_cast<std::size_t>(row)];
    const auto page = api_->list_accounts(json_id_text(list.contains("id") ? list["id"] : json()));
    // Items that are not objects, or that convert to no user, are left out.
    if (page.items.is_array())
      for (const auto& item : page.items)
        if (UserPtr user = item.is_object() ? mastodon_user_to_universal(item) : nullptr)
          users.push_back(user);
  } catch (const std::exception& e) {
    speak(std::string("Error getting list members: ") + e.what());
    return std::nullopt;
  }
  // An empty list is spoken and returns nothing, as a failure does, so no members window opens for
  // it.
  if (users.empty()) {
    speak("This list has no members");
    return std::nullopt;
  }
  return users;
}

bool ListsManager::remove(int row) {
  if (!valid_row(row, lists_.size())) return false;
  try {
    api_->list_delete(json_id_text(lists_[static_cast<std::size_t>(row)].value("id", json())));
  } catch (const std::exception& e) {
    speak(std::string("Error deleting list: ") + e.what());
    return false;
  }
  // The row is erased locally instead of fetching again, keeping the other rows' numbers in step
  // with rows().
  lists_.erase(lists_.begin() + row);
  return true;
}

bool ListsManager::save_list(const json* editing, const std::string& name, int policy_row, bool exclusive) {
  const std::string policy = replies_policy_at(policy_row);
  try {
    if (editing) {
      api_->list_update(json_id_text(editing->value("id", json())), name, policy, exclusive);
      speak("List updated");
    } else {
      api_->list_create(name, policy, exclusive);
      speak("List created");
    }
    // Fetched again after saving so a new or renamed list shows in rows().
    refresh();
    return true;
  } catch (const std::exception& e) {
    speak(std::string("Failed: ") + e.what());
    return false;
  }
}

}  // namespace quelto
