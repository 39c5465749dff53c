/*
 * Keeps a bounded, newest-first list of shared users and a list of ids that look-ups missed, both
 * behind one mutex. Adding goes through add_user_locked, which the public adders call with the
 * lock held, so a user appears once per id and at most kMaxCacheSize stay. Name look-ups fold case
 * on both sides and may fall back to a caller's server call made outside the lock. Missed ids pile
 * up in order until take_unknown_users empties the list.
 */
#include "models/user_cache.h"

#include <algorithm>

#include "base/case_fold.h"

namespace quelto {

namespace {

// `wanted` is already prepared (no "@", folded); only `acct` is folded here. "Ann@host" folds to
// "ann@host": "ann@host" matches whole, "ann" matches the part before the first "@".
bool name_matches(const std::string& acct, const std::string& wanted) {
  std::string lowered = fold_case(acct);
  if (lowered == wanted) return true;
  auto at = lowered.find('@');
  return at != std::string::npos && std::string_view(lowered).substr(0, at) == wanted;
}

}  // namespace

// Every leading "@" goes, not just one, so "@@Ann" and "@Ann" reach the same key.
std::string prepare_user_name(std::string_view name) {
  while (!name.empty() && name.front() == '@') name.remove_prefix(1);
  return fold_case(name);
}

UserCache::UserCache(const std::filesystem::path&, std::string_view, std::string_view) {}

// Callers hold mutex_. Identity here is the id alone; the new pointer replaces the old one and
// goes to the front, and truncation drops from the back, the least recently added.
void UserCache::add_user_locked(const UserPtr& user) {
  if (!user) return;
  std::erase_if(users_, [&](const UserPtr& u) { return u->id == user->id; });
  users_.insert(users_.begin(), user);
  if (users_.size() > kMaxCacheSize) users_.resize(kMaxCacheSize);
}

void UserCache::add_user(const UserPtr& user) {
  std::lock_guard lock(mutex_);
  add_user_locked(user);
}

void UserCache::add_users_from_status(const UniversalStatus& status) {
  std::lock_guard lock(mutex_);
  add_user_locked(status.account);
  if (status.reblog) add_user_locked(status.reblog->account);
  if (status.quote) add_user_locked(status.quote->account);
}

// The lock is released before add_users_from_status because that method takes the same
// non-recursive mutex; holding it would deadlock.
void UserCache::add_users_from_notification(const UniversalNotification& notification) {
  {
    std::lock_guard lock(mutex_);
    add_user_locked(notification.account);
  }
  if (notification.status) add_users_from_status(*notification.status);
}

UserPtr UserCache::lookup_by_id(std::string_view user_id) {
  std::lock_guard lock(mutex_);
  for (const auto& user : users_)
    if (user->id == user_id) return user;
  // Linear search keeps each id once and in first-miss order; a later hit does not remove it.
  if (std::find(unknown_users_.begin(), unknown_users_.end(), user_id) == unknown_users_.end())
    unknown_users_.emplace_back(user_id);
  return nullptr;
}

UserPtr UserCache::lookup_by_name(std::string_view name, const Lookup& lookup) {
  std::string wanted = prepare_user_name(name);
  {
    std::lock_guard lock(mutex_);
    for (const auto& user : users_)
      if (name_matches(user->acct, wanted)) return user;
  }
  if (!lookup) return nullptr;
  // The server may be slow: never hold the lock across it.
  UserPtr found = lookup(wanted);
  if (found) add_user(found);
  return found;
}

std::vector<UserPtr> UserCache::get_all_users() const {
  std::lock_guard lock(mutex_);
  return users_;
}

std::size_t UserCache::size() const {
  std::lock_guard lock(mutex_);
  return users_.size();
}

std::vector<std::string> UserCache::unknown_users() const {
  std::lock_guard lock(mutex_);
  return unknown_users_;
}

// Leaves the list empty, so an id still missing is recorded again at its next miss.
std::vector<std::string> UserCache::take_unknown_users() {
  std::lock_guard lock(mutex_);
  return std::exchange(unknown_users_, {});
}

void UserCache::clear() {
  std::lock_guard lock(mutex_);
  users_.clear();
  unknown_users_.clear();
}

}  // namespace quelto
