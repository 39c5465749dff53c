/*
 * Removes an account and renumbers the folders of the accounts after it, as a series of steps that
 * is undone when any of them throws. The account is stopped first; its folder and credential store
 * are then renamed to ".removing" names, and each later number is moved down by one through
 * move_account, which also carries its preferences store and timeline cache. RemovalOps holds the
 * three file and secret operations, so they can be replaced; real() binds them to the filesystem
 * and the credential store. Only once every move has succeeded is the account taken off the list,
 * the count lowered and the data set aside deleted.
 */
#include "options/account_removal.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "accounts/account_session.h"
#include "app/account.h"
#include "app/application.h"
#include "base/config.h"
#include "base/credential_store.h"
#include "base/logging.h"
#include "cache/timeline_cache.h"
#include "models/user.h"
#include "platforms/base.h"
#include "platforms/mastodon/mastodon_account.h"

namespace quelto {
namespace fs = std::filesystem;

RemovalOps RemovalOps::real() {
  RemovalOps ops;
  // The throwing overload of fs::rename is used, so a failed rename reaches the undo path in
  // remove_account.
  ops.rename_folder = [](const fs::path& from, const fs::path& to) { fs::rename(from, to); };
  ops.rename_secrets = [](const std::string& from, const std::string& to) { secret_rename_store(from, to); };
  ops.remove_secrets = [](const std::string& store) { secret_remove_store(store); };
  return ops;
}

namespace {

std::string handle_of(const Account& account) {
  auto me = account.signed_in_user();
  return me ? me->acct : std::string();
}

fs::path folder_of(const Application& app, int number) {
  return fs::path(app.account_folder(number));
}

// The open account of folder `number`, other than `removed`.
std::shared_ptr<Account> open_account_numbered(Application& app, int number,
                                               const std::shared_ptr<Account>& removed) {
  for (const auto& account : app.accounts_snapshot())
    if (account != removed && account->number() == number) return account;
  return nullptr;
}

// Moves account `from`'s folder and credential entries to number `to`, and
// its open account object (null when it did not open) with them. All of
// it, or (when it throws) none of it.
void move_account(Application& app, const std::shared_ptr<Account>& account, int from, int to,
                  const RemovalOps& ops) {
  const fs::path old_folder = folder_of(app, from);
  const fs::path new_folder = folder_of(app, to);
  const std::string old_store = Application::account_store_name(from);
  const std::string new_store = Application::account_store_name(to);

  auto move_files = [&] {
    std::error_code ec;
    const bool has_folder = fs::exists(old_folder, ec);
    if (has_folder) ops.rename_folder(old_folder, new_folder);
    try {
      ops.rename_secrets(old_store, new_store);
    } catch (...) {
      // When the secrets rename fails, the folder rename is reversed before the error goes on, so
      // a thrown move leaves both where they were; when there is no folder, only the secrets move.
      if (has_folder) ops.rename_folder(new_folder, old_folder);
      throw;
    }
  };

  auto session = std::dynamic_pointer_cast<AccountSession>(account);
  Config* prefs = account ? account->preferences() : nullptr;
  auto move_store = [&] {
    if (prefs)
      prefs->rename(new_store, move_files);
    else
      move_files();
  };
  // The steps nest: the cache relocation takes the preferences rename as its callback, and that
  // rename takes the file moves as its own.
  auto cache = session ? session->timeline_cache() : nullptr;
  if (cache)
    cache->relocate(new_folder, move_store);
  else
    move_store();

  // The numbers and paths held in memory are changed only after the files have moved, so a throw
  // leaves the session pointing at its old folder.
  if (session) {
    session->index = to;
    session->confpath = new_folder;
    if (session->platform) {
      session->platform->index = to;
      if (auto* mastodon = dynamic_cast<MastodonAccount*>(session->platform.get()))
        mastodon->confpath = new_folder;
    }
  }
}

// Puts the reopened account where the removed one was in the list.
void put_back(Application& app, const std::shared_ptr<Account>& old_account,
              const std::shared_ptr<Account>& reopened) {
  std::lock_guard lock(app.accounts_mutex);
  for (auto& held : app.accounts)
    if (held == old_account) held = reopened;
  if (app.current_account == old_account) app.current_account = reopened;
}

}  // namespace

RemovalOutcome remove_account(Application& app, const std::shared_ptr<Account>& account,
                              const RemovalOps& ops) {
  RemovalOutcome outcome;
  if (!account || !app.prefs) return outcome;
  const int number = account->number();
  const int count = app.prefs->get<int>("accounts", 1);
  const std::string acct = handle_of(*account);
  const fs::path folder = folder_of(app, number);
  const fs::path aside = fs::path(app.confpath) / ("account" + std::to_string(number) + ".removing");
  const std::string store = Application::account_store_name(number);
  const std::string aside_store = store + ".removing";
  auto log = get_logger();

  // 1. Nothing of the account runs or writes any more.
  auto session = std::dynamic_pointer_cast<AccountSession>(account);
  // Stopped before any file moves, so nothing of the account writes into a folder while it is
  // being renamed.
  if (session) session->cleanup();
  if (Config* prefs = account->preferences()) prefs->close();

  // 2. The files, undoably.
  // The later numbers moved down so far, with their open accounts.
  std::vector<std::pair<int, std::shared_ptr<Account>>> moved;
  bool set_aside = false;
  bool secrets_aside = false;
  try {
    std::error_code ec;
    // Whatever is already under the aside names is cleared first, so the renames below do not run
    // into it; errors from removing the folder are ignored.
    fs::remove_all(aside, ec);
    ops.remove_secrets(aside_store);
    if (fs::exists(folder, ec)) {
      ops.rename_folder(folder, aside);
      set_aside = true;
    }
    ops.rename_secrets(store, aside_store);
    secrets_aside = true;
    // Numbers run from 0 to count − 1. Removing 1 of 4 moves 2 to 1 and then 3 to 2, in rising
    // order, so each target number is already free. `held` is null for an account that did not
    // open, and its files still move.
    for (int later = number + 1; later < count; ++later) {
      auto held = open_account_numbered(app, later, account);
      move_account(app, held, later, later - 1, ops);
      moved.emplace_back(later, held);
    }
  } catch (const std::exception& e) {
    QLOG_ERROR(log, "Removing account {} failed: {}; undoing it", number, e.what());
    std::string undo_failure;
    // Undone in reverse: 3 goes back from 2 before 2 goes back from 1, so each target is free
    // again. Only the last error of the undo is kept.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      try {
        move_account(app, it->second, it->first - 1, it->first, ops);
      } catch (const std::exception& again) {
        undo_failure = again.what();
      }
    }
    try {
      // Put back in the reverse order of setting aside: secrets first, then the folder.
      if (secrets_aside) ops.rename_secrets(aside_store, store);
      if (set_aside) ops.rename_folder(aside, folder);
    } catch (const std::exception& again) {
      undo_failure = again.what();
    }
    outcome.spoken = "Could not remove account " + acct + ": " + e.what() + ". Nothing was changed.";
    if (!undo_failure.empty()) {
      QLOG_ERROR(log, "Undoing the removal of account {} failed: {}", number, undo_failure);
      outcome.spoken = "Could not remove account " + acct + ": " + e.what() +
                       ". Putting its data back failed too: " + undo_failure + ".";
      return outcome;
    }
    // The account is opened again from its folder, as it was.
    std::shared_ptr<Account> reopened;
    try {
      // Step 1 stopped the account, so it must be opened again to be usable.
      if (app.hooks().accounts) reopened = app.hooks().accounts->open(app, AccountOpening{number, false});
    } catch (const std::exception& again) {
      QLOG_WARNING(log, "Account {} could not be opened again: {}", number, again.what());
    }
    if (reopened)
      put_back(app, account, reopened);
    else
      outcome.spoken += " The account opens again at the next start.";
    return outcome;
  }

  // 3. Done: the account goes.
  {
    std::lock_guard lock(app.accounts_mutex);
    std::erase(app.accounts, account);
    if (app.current_account == account) {
      // The first remaining account becomes current, and current_changed is set so the caller can
      // see that it changed.
      app.current_account = app.accounts.empty() ? nullptr : app.accounts.front();
      outcome.current_changed = true;
    }
  }
  // count − 1, but never below 1, the same default that was read above.
  app.prefs->set("accounts", std::max(1, count - 1));
  std::error_code ec;
  fs::remove_all(aside, ec);
  // A failed delete only gives a warning; by now the account is already off the list and the count
  // has been lowered.
  if (ec) outcome.warning = "Warning: Could not delete account data: " + ec.message();
  try {
    ops.remove_secrets(aside_store);
  } catch (const std::exception& e) {
    outcome.warning = "Warning: Could not delete account data: " + std::string(e.what());
  }
  outcome.removed = true;
  outcome.spoken = "Account " + acct + " removed";
  QLOG_INFO(log, "Account {} removed; {} later accounts moved down", number, moved.size());
  return outcome;
}

}  // namespace quelto
