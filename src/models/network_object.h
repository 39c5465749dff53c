#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

namespace quelto {

// The network's own object a record was made from (a Mastodon entity or a
// Bluesky view, as JSON). Every read of it goes through `member`, so its
// representation can change without touching the readers.
//
// The object is immutable and shared: copies of a record share it, and the
// records built from parts of one answer (a post's author, its boosted or
// quoted post) can view those parts of the one tree (`child`, `view`)
// instead of each holding a copy.
class NetworkObject {
 public:
  NetworkObject() = default;
  // Implicit, so builders can write `.platform_data = json_object`.
  NetworkObject(nlohmann::json value)  // NOLINT(google-explicit-constructor)
      : root_(std::make_shared<const nlohmann::json>(std::move(value))), node_(root_.get()) {}

  // The member object `name` of this object, sharing its storage; a null
  // object when absent.
  NetworkObject child(std::string_view name) const;
  // A node inside this object's tree (such as a list entry reached through
  // `json()`), sharing its storage. `node` must belong to this tree.
  NetworkObject view(const nlohmann::json& node) const { return NetworkObject(root_, &node); }

  // Null in records the timeline cache rebuilt.
  bool is_null() const { return !node_ || node_->is_null(); }
  // The member `name` of an object; nothing when absent or not an object.
  const nlohmann::json* member(std::string_view name) const;
  // The whole object, for the few that store or convert it as a whole.
  const nlohmann::json& json() const;

  bool operator==(const NetworkObject& other) const { return json() == other.json(); }

 private:
  NetworkObject(std::shared_ptr<const nlohmann::json> root, const nlohmann::json* node)
      : root_(std::move(root)), node_(node) {}

  std::shared_ptr<const nlohmann::json> root_;
  const nlohmann::json* node_ = nullptr;
};

}  // namespace quelto
