#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "models/field.h"
#include "models/field_table.h"
#include "models/network_object.h"
#include "models/status.h"
#include "models/timestamp.h"
#include "models/user.h"

namespace quelto {

// A notification. `type` uses Mastodon's words ("follow", "favourite",
// "reblog", "mention", "poll", "update", "status", "follow_request",
// "admin.sign_up", "admin.report", "quote", or whatever else a server sends).
struct UniversalNotification {
  std::string id{};
  std::string type{};
  UserPtr account{};  // who caused it
  Timestamp created_at{};
  StatusPtr status{};  // the post it concerns, if any
  NetworkObject platform_data{};
  std::string platform{};

  Extras extras{};  // `_display_cache` and any mark set by name

  // The declared fields by name, the one list both reads and writes by
  // name use.
  static const FieldTable<UniversalNotification>& fields();
  // Declared field, else a set extra, else (names not beginning with "_")
  // the network object's member; absent otherwise.
  Field read_field(std::string_view name) const { return read_record_field(*this, name); }
  // Sets a declared field of simple type, or else an extra, by name. False
  // when the name is a declared field of another kind (a nested record) or
  // the value is of the wrong kind for the field.
  bool set_field(std::string_view name, nlohmann::json value) {
    return write_record_field(*this, name, std::move(value));
  }
  bool operator==(const UniversalNotification& other) const;
};

using NotificationPtr = std::shared_ptr<UniversalNotification>;

}  // namespace quelto
