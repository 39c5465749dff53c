#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quelto {

// The network's own object a record was made from (a Mastodon entity or a
// Bluesky view). Every read of it goes through `member`, `child` or `json`,
// so its representation is this class's own business.
//
// It is kept packed: one buffer per answer, in a compact binary form of the
// JSON tree (tagged values; every list and object records its byte length,
// so a member is found by stepping over its siblings without reading them).
// A member is decoded into JSON only when it is read. A parsed JSON tree
// costs several times its text in memory; the packed form about its text.
//
// The object is immutable and shared: copies of a record share it, and the
// records built from parts of one answer (a post's author, its boosted or
// quoted post) view those parts of the one buffer (`PackedTree::view`,
// `child`) instead of each holding a copy.
class NetworkObject {
 public:
  NetworkObject() = default;
  // Packs `value`. Implicit, so builders can write `._platform_data = json`.
  NetworkObject(const nlohmann::json& value);  // NOLINT(google-explicit-constructor)

  // The member `name` of this object, sharing its storage; a null object
  // when absent.
  NetworkObject child(std::string_view name) const;

  // Null in records the timeline cache rebuilt.
  bool is_null() const;
  bool is_object() const;
  // The member `name` of an object, decoded; nothing when absent or when
  // this is not an object.
  std::optional<nlohmann::json> member(std::string_view name) const;
  bool has_member(std::string_view name) const;
  // The whole object, decoded, for the few that store or convert it whole.
  nlohmann::json json() const;
  // Bytes of the packed value (its share of the buffer).
  std::size_t packed_size() const;

  bool operator==(const NetworkObject& other) const;

 private:
  friend class PackedTree;
  NetworkObject(std::shared_ptr<const char[]> bytes, std::uint32_t offset)
      : bytes_(std::move(bytes)), offset_(offset) {}
  // Where the value of member `name` starts; nothing when absent.
  std::optional<std::uint32_t> find(std::string_view name) const;

  std::shared_ptr<const char[]> bytes_;
  std::uint32_t offset_ = 0;
};

// One answer packed once, for the converters: the record of the whole and
// the records of its parts each take a view of the one buffer.
class PackedTree {
 public:
  explicit PackedTree(const nlohmann::json& root);

  NetworkObject root() const { return NetworkObject(bytes_, 0); }
  // The packed form of `node`, an object or list inside the packed tree
  // (the very node, not an equal copy); a null object for anything else.
  NetworkObject view(const nlohmann::json& node) const;

 private:
  std::shared_ptr<const char[]> bytes_;
  // Every object and list of the tree with the offset of its packed form,
  // in the order they were packed.
  std::vector<std::pair<const nlohmann::json*, std::uint32_t>> nodes_;
};

}  // namespace quelto
