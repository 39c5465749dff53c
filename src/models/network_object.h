#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace quelto {

// The network's own object a record was made from (a Mastodon entity or a
// Bluesky view, as JSON). Every read of it goes through `member`, so its
// representation can change without touching the readers.
class NetworkObject {
 public:
  NetworkObject() = default;
  // Implicit, so builders can write `._platform_data = json_object`.
  NetworkObject(nlohmann::json value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)

  // Null in records the timeline cache rebuilt.
  bool is_null() const { return value_.is_null(); }
  // The member `name` of an object; nothing when absent or not an object.
  const nlohmann::json* member(std::string_view name) const;
  // The whole object, for the few that store or convert it as a whole.
  const nlohmann::json& json() const { return value_; }

  bool operator==(const NetworkObject& other) const { return value_ == other.value_; }

 private:
  nlohmann::json value_;
};

}  // namespace quelto
