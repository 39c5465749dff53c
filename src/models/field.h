#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "models/timestamp.h"

namespace quelto {

struct UniversalStatus;
struct UniversalUser;
struct UniversalNotification;
struct UniversalMedia;
struct UniversalMention;
class FieldValue;

// A read by name gives this: nothing (absent) when no rule answers, else a
// value, which may itself be null. Absent and null differ: readers asking
// with a default take the default for absent and keep null.
using Field = std::optional<FieldValue>;

// Something other than a record that answers reads by name (the template
// views of the renderer, for instance).
class FieldSource {
 public:
  virtual ~FieldSource() = default;
  virtual Field read_field(std::string_view name) const = 0;
};

// The value of a field read by name. It borrows from the record it was read
// from (texts, network members, nested records), so it must not outlive it;
// use `to_json` for a copy that does.
class FieldValue {
 public:
  using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string_view, Timestamp,
                               const nlohmann::json*, const UniversalStatus*, const UniversalUser*,
                               const UniversalNotification*, const UniversalMedia*, const UniversalMention*,
                               const std::vector<UniversalMedia>*, const std::vector<UniversalMention>*,
                               const FieldSource*>;

  FieldValue() = default;  // null
  FieldValue(std::nullptr_t) {}
  FieldValue(bool v) : v_(v) {}
  FieldValue(std::int64_t v) : v_(v) {}
  FieldValue(int v) : v_(std::int64_t{v}) {}
  FieldValue(double v) : v_(v) {}
  FieldValue(std::string_view v) : v_(v) {}
  FieldValue(const std::string& v) : v_(std::string_view(v)) {}
  FieldValue(const char*) = delete;  // would dangle or mean a view of a temporary
  FieldValue(const Timestamp& v) : v_(v) {}
  // A JSON value; a JSON null reads as null.
  FieldValue(const nlohmann::json* v);
  // A JSON value decoded for this read (a member of a packed network
  // object), kept alive by the value and by every value read from it.
  FieldValue(std::shared_ptr<const nlohmann::json> v);
  // A nested record or list; a null pointer reads as null.
  FieldValue(const UniversalStatus* v) : v_(v) { null_if_empty(v); }
  FieldValue(const UniversalUser* v) : v_(v) { null_if_empty(v); }
  FieldValue(const UniversalNotification* v) : v_(v) { null_if_empty(v); }
  FieldValue(const UniversalMedia* v) : v_(v) { null_if_empty(v); }
  FieldValue(const UniversalMention* v) : v_(v) { null_if_empty(v); }
  FieldValue(const std::vector<UniversalMedia>* v) : v_(v) { null_if_empty(v); }
  FieldValue(const std::vector<UniversalMention>* v) : v_(v) { null_if_empty(v); }
  FieldValue(const FieldSource* v) : v_(v) { null_if_empty(v); }
  // An optional text: null when empty.
  static FieldValue from(const std::optional<std::string>& v) {
    return v ? FieldValue(std::string_view(*v)) : FieldValue();
  }

  const Storage& storage() const { return v_; }
  bool is_null() const { return std::holds_alternative<std::monostate>(v_); }

  // Typed reads. Each gives nothing when the value is of another kind, so a
  // server's odd JSON (a number where text was expected) reads as absent.
  std::optional<std::string_view> text() const;
  std::optional<bool> boolean() const;
  std::optional<std::int64_t> integer() const;
  // A time, or a JSON text that reads as one.
  std::optional<Timestamp> time() const;
  const nlohmann::json* json() const;
  const UniversalStatus* status() const;
  const UniversalUser* user() const;
  const UniversalNotification* notification() const;

  // The member `name` of this value: a record's read by name, a JSON
  // object's member; absent for anything else.
  Field read(std::string_view name) const;

  // The text form templates use: text unchanged, whole numbers in decimal,
  // booleans "True"/"False", null empty, times in their stored form, JSON
  // objects and lists as JSON text; records give their id.
  std::string to_text() const;
  // A copy as JSON (records as null, times in ISO form).
  nlohmann::json to_json() const;

 private:
  template <class P>
  void null_if_empty(P p) {
    if (!p) v_ = std::monostate{};
  }
  Storage v_;
  // What a JSON pointer in v_ points into, when this value owns it.
  std::shared_ptr<const nlohmann::json> owned_;
};

// Named extras of a record: the viewer flags and marks that other parts set
// after a backend built it (`favourited`, `_pinned`, `_instance_url`,
// `_display_cache`, ...). A small flat map; most records hold none or two.
class Extras {
 public:
  using Value = std::variant<nlohmann::json, Timestamp>;

  const Value* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  void set(std::string_view name, nlohmann::json value);
  void set(std::string_view name, Timestamp value);
  // True when something was removed.
  bool erase(std::string_view name);
  bool empty() const { return items_.empty(); }
  const std::vector<std::pair<std::string, Value>>& items() const { return items_; }

  // Typed reads; nothing when unset or of another kind.
  std::optional<std::string> get_text(std::string_view name) const;
  std::optional<bool> get_bool(std::string_view name) const;
  std::optional<Timestamp> get_time(std::string_view name) const;
  // Every text of a list mark (`_facet_links`); nothing when unset.
  std::optional<std::vector<std::string>> get_text_list(std::string_view name) const;

  // The extra as a field read (see FieldValue's lifetime rule).
  Field read(std::string_view name) const;

  bool operator==(const Extras&) const = default;

 private:
  std::vector<std::pair<std::string, Value>> items_;
};

// Names of the marks and flags, so a typo is a compile error.
namespace mark {
inline constexpr std::string_view kOriginalStatusId = "_original_status_id";
inline constexpr std::string_view kInstanceUrl = "_instance_url";
inline constexpr std::string_view kResolvedId = "_resolved_id";
inline constexpr std::string_view kPinned = "_pinned";
inline constexpr std::string_view kScheduled = "_scheduled";
inline constexpr std::string_view kScheduledId = "_scheduled_id";
inline constexpr std::string_view kScheduledAt = "_scheduled_at";
inline constexpr std::string_view kFacetLinks = "_facet_links";
inline constexpr std::string_view kDisplayCache = "_display_cache";
}  // namespace mark

// lower_snake_case to camelCase ("indexed_at" -> "indexedAt"), for reading
// AT Protocol objects by the names the rest of the program uses.
std::string snake_to_camel(std::string_view name);

// Reads member `name` of a network object: the member itself, else, for
// Bluesky, its camelCase spelling. Names beginning with "_" never read from
// the network object.
std::optional<nlohmann::json> read_network_member(const class NetworkObject& object,
                                                  std::string_view platform, std::string_view name);

}  // namespace quelto
