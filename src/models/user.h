#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "models/field.h"
#include "models/field_table.h"
#include "models/network_object.h"
#include "models/timestamp.h"

namespace quelto {

// An account on a network. Built with designated initialisers in field
// order; `id`, `acct`, `username` and `display_name` are always given.
struct UniversalUser {
  std::string id{};            // Mastodon account id; Bluesky DID
  std::string acct{};          // handle without a leading "@"
  std::string username{};      // local name
  std::string display_name{};  // converters fall back to acct
  std::string note{};          // biography (HTML on Mastodon)
  std::optional<std::string> avatar{};
  std::optional<std::string> header{};
  std::int64_t followers_count = 0;
  std::int64_t following_count = 0;
  std::int64_t statuses_count = 0;
  std::optional<Timestamp> created_at{};  // nothing for a "basic" profile
  std::optional<std::string> url{};
  bool bot = false;
  bool locked = false;
  NetworkObject platform_data{};
  std::string platform{};  // "mastodon" or "bluesky"

  // Viewer flags and marks set after the record was built (`_instance_url`,
  // Bluesky's `viewer` once changed, ...).
  Extras extras{};

  // The declared fields by name, the one list both reads and writes by
  // name use.
  static const FieldTable<UniversalUser>& fields();
  // Declared field, else a set extra, else (names not beginning with "_")
  // the network object's member; absent otherwise.
  Field read_field(std::string_view name) const { return read_record_field(*this, name); }
  // Sets a declared field of simple type, or else an extra, by name.
  // False when the name is a declared field of another kind (the network
  // object) or the value is of the wrong kind for the field.
  bool set_field(std::string_view name, nlohmann::json value) {
    return write_record_field(*this, name, std::move(value));
  }

  // Users are the same user when id and network agree.
  bool operator==(const UniversalUser& other) const { return id == other.id && platform == other.platform; }
};

using UserPtr = std::shared_ptr<UniversalUser>;

// Null-safe comparison of two shared users by identity of the user.
inline bool same_user(const UserPtr& a, const UserPtr& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

}  // namespace quelto

template <>
struct std::hash<quelto::UniversalUser> {
  std::size_t operator()(const quelto::UniversalUser& user) const noexcept {
    std::size_t a = std::hash<std::string>{}(user.id);
    std::size_t b = std::hash<std::string>{}(user.platform);
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};
