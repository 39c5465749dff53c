#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "models/notification.h"
#include "models/status.h"
#include "models/user.h"

namespace quelto {

// The users an account has recently seen, newest first, so a handle typed
// or mentioned anywhere turns into a user without asking the server. Held
// in memory only: it starts empty each run.
//
// Backends fill it on loader threads while the GUI thread reads it; one
// lock guards both lists for the length of each operation.
class UserCache {
 public:
  static constexpr std::size_t kMaxCacheSize = 500;

  // The server look-up a name look-up falls back to (given the prepared
  // name); a null user when the server has none.
  using Lookup = std::function<UserPtr(const std::string& name)>;

  // The arguments say whose cache it is; none of them is kept.
  UserCache(const std::filesystem::path& config_folder = {}, std::string_view platform = {},
            std::string_view account_id = {});

  // Kept harmless: the cache is never written anywhere.
  bool load() { return true; }
  void save() {}

  // Puts the user first, dropping any older entry with the same id and the
  // oldest users beyond kMaxCacheSize. A null user is ignored.
  void add_user(const UserPtr& user);
  // The author, the boosted post's author, then the quoted post's author.
  void add_users_from_status(const UniversalStatus& status);
  void add_users_from_notification(const UniversalNotification& notification);

  // The user with that id, or null; a miss is remembered in unknown_users.
  UserPtr lookup_by_id(std::string_view user_id);
  // Leading "@" dropped, letter case ignored in every script; matches the whole handle or
  // its part before "@", most recently seen first. On a miss `lookup` (when
  // given) is asked without the lock held and its user is added.
  UserPtr lookup_by_name(std::string_view name, const Lookup& lookup = {});

  // A copy of the list, newest first.
  std::vector<UserPtr> get_all_users() const;
  std::size_t size() const;
  // Ids a look-up by id missed, oldest first, each once.
  std::vector<std::string> unknown_users() const;
  // Takes the missed ids out (the refresh thread fetches them).
  std::vector<std::string> take_unknown_users();
  void clear();

 private:
  void add_user_locked(const UserPtr& user);

  mutable std::mutex mutex_;
  std::vector<UserPtr> users_;
  std::vector<std::string> unknown_users_;
};

// "@@Ann" -> "ann": the form look-ups by name compare (leading "@" dropped,
// case folded).
std::string prepare_user_name(std::string_view name);

}  // namespace quelto
