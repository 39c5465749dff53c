#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quelto {

class Account;
class Application;

// The file and credential operations a removal is made of; tests put a
// failing one in to see the removal undo itself.
struct RemovalOps {
  std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)> rename_folder;
  std::function<void(const std::string& from, const std::string& to)> rename_secrets;
  std::function<void(const std::string& store)> remove_secrets;
  // The real ones: std::filesystem::rename and the credential store.
  static RemovalOps real();
};

struct RemovalOutcome {
  bool removed = false;
  // What the user is told: "Account <acct> removed", or why nothing changed.
  std::string spoken;
  // Said after a removal that went through but left something behind.
  std::string warning;
  // The removed account was the current one: the first account is current now.
  bool current_changed = false;
};

// Removes `account` and all its local data as one transaction, by folder
// number (never by list position):
// 1. its refresh thread, streams and workers are stopped and joined, its
//    timeline cache closed and its preference store made inert;
// 2. its folder and credential entries are put aside, then every later
//    account's folder, credential entries, preference store and open cache
//    move down one number (the open account object follows: its number,
//    folder, store name and cache file);
// 3. only then is the account taken out of the list, `accounts` lowered,
//    and the folder and entries put aside deleted.
// When a step of 2 fails, the steps already done are undone in reverse, the
// account is opened again from its folder, the count stays, and `spoken`
// says what happened.
RemovalOutcome remove_account(Application& app, const std::shared_ptr<Account>& account,
                              const RemovalOps& ops = RemovalOps::real());

}  // namespace quelto
