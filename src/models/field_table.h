#pragma once

// The declared fields of a record, each read and written by name through one
// entry, so that the names a record answers and the names it can be set by
// never part company. A field's kind decides both directions: a text reads as
// text and takes a JSON text, a nested record reads as that record and cannot
// be set by name.

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/field.h"
#include "models/network_object.h"
#include "models/timestamp.h"

namespace quelto {

template <class Record>
struct FieldEntry {
  std::string_view name;
  Field (*read)(const Record&);
  // Null for a field that is not set by name (nested records and lists, the
  // network object). Gives false, leaving the field as it was, for a value
  // of the wrong kind.
  bool (*write)(Record&, nlohmann::json&&);
};

template <class Record>
class FieldTable {
 public:
  constexpr explicit FieldTable(std::span<const FieldEntry<Record>> entries) : entries_(entries) {}

  std::span<const FieldEntry<Record>> entries() const { return entries_; }
  const FieldEntry<Record>* find(std::string_view name) const {
    for (const auto& entry : entries_)
      if (entry.name == name) return &entry;
    return nullptr;
  }

 private:
  std::span<const FieldEntry<Record>> entries_;
};

namespace field_detail {

inline Field read_value(const std::string& v) {
  return FieldValue(v);
}
inline Field read_value(const std::optional<std::string>& v) {
  return FieldValue::from(v);
}
inline Field read_value(std::int64_t v) {
  return FieldValue(v);
}
inline Field read_value(bool v) {
  return FieldValue(v);
}
inline Field read_value(const Timestamp& v) {
  return FieldValue(v);
}
inline Field read_value(const std::optional<Timestamp>& v) {
  return v ? FieldValue(*v) : FieldValue();
}
inline Field read_value(const nlohmann::json& v) {
  return FieldValue(&v);
}
inline Field read_value(const NetworkObject& v) {
  return FieldValue(std::make_shared<const nlohmann::json>(v.json()));
}
// Nested records and lists of them: shared pointers and vectors.
template <class T>
Field read_value(const std::shared_ptr<T>& v) {
  return FieldValue(static_cast<const T*>(v.get()));
}
template <class T>
Field read_value(const std::vector<T>& v) {
  return FieldValue(&v);
}

inline bool assign(std::string& field, nlohmann::json&& value) {
  if (!value.is_string()) return false;
  field = std::move(value.get_ref<std::string&>());
  return true;
}

inline bool assign(std::optional<std::string>& field, nlohmann::json&& value) {
  if (value.is_null()) {
    field.reset();
    return true;
  }
  if (!value.is_string()) return false;
  field = std::move(value.get_ref<std::string&>());
  return true;
}

inline bool assign(std::int64_t& field, nlohmann::json&& value) {
  if (!value.is_number_integer()) return false;
  field = value.get<std::int64_t>();
  return true;
}

inline bool assign(bool& field, nlohmann::json&& value) {
  if (!value.is_boolean()) return false;
  field = value.get<bool>();
  return true;
}

// Times are set from their ISO text.
inline bool assign(Timestamp& field, nlohmann::json&& value) {
  if (!value.is_string()) return false;
  auto parsed = parse_timestamp(value.get_ref<const std::string&>());
  if (!parsed) return false;
  field = *parsed;
  return true;
}

inline bool assign(std::optional<Timestamp>& field, nlohmann::json&& value) {
  if (value.is_null()) {
    field.reset();
    return true;
  }
  Timestamp parsed;
  if (!assign(parsed, std::move(value))) return false;
  field = parsed;
  return true;
}

// A network member kept as it came (a card, a poll): any JSON will do.
inline bool assign(nlohmann::json& field, nlohmann::json&& value) {
  field = std::move(value);
  return true;
}

template <class T>
concept SettableByName = requires(T& field, nlohmann::json&& value) {
  { assign(field, std::move(value)) } -> std::same_as<bool>;
};

template <class Member>
struct MemberOf;
template <class Record, class T>
struct MemberOf<T Record::*> {
  using RecordType = Record;
  using Type = T;
};

}  // namespace field_detail

// The table entry of the declared field `Member`, known by `name`.
template <auto Member>
constexpr auto declared_field(std::string_view name) {
  using Record = typename field_detail::MemberOf<decltype(Member)>::RecordType;
  using Type = typename field_detail::MemberOf<decltype(Member)>::Type;
  FieldEntry<Record> entry{
      name, [](const Record& record) { return field_detail::read_value(record.*Member); }, nullptr};
  if constexpr (field_detail::SettableByName<Type>)
    entry.write = [](Record& record, nlohmann::json&& value) {
      return field_detail::assign(record.*Member, std::move(value));
    };
  return entry;
}

// The name a declared field is known by in templates, lookups and the
// cache: its member's name, except the network object, the network's name
// and the notification mark, which records and stored files have always
// called `_platform_data`, `_platform` and `_notification_id`.
constexpr std::string_view stored_field_name(std::string_view member) {
  if (member == "platform_data") return "_platform_data";
  if (member == "platform") return "_platform";
  if (member == "notification_id") return "_notification_id";
  return member;
}

// The table entries of the listed declared fields of `Record`, each known
// by its member's stored name (so the two cannot differ), in the order given:
//   QUELTO_FIELD_ENTRIES(UniversalMention, id, acct, username, url, platform_data)
// gives a std::array of five entries. The helper macros below only walk the
// list (up to 64 names).
#define QUELTO_FIELD_ENTRIES(Record, ...) \
  std::to_array<::quelto::FieldEntry<Record>>({QUELTO_FIELD_EXPAND(QUELTO_FIELD_EACH(Record, __VA_ARGS__))})
#define QUELTO_FIELD_EACH(Record, member, ...)                                    \
  ::quelto::declared_field<&Record::member>(::quelto::stored_field_name(#member)) \
      __VA_OPT__(, QUELTO_FIELD_AGAIN QUELTO_FIELD_PARENS(Record, __VA_ARGS__))
#define QUELTO_FIELD_AGAIN() QUELTO_FIELD_EACH
#define QUELTO_FIELD_PARENS ()
#define QUELTO_FIELD_EXPAND(...) \
  QUELTO_FIELD_EXPAND_16(QUELTO_FIELD_EXPAND_16(QUELTO_FIELD_EXPAND_16(QUELTO_FIELD_EXPAND_16(__VA_ARGS__))))
#define QUELTO_FIELD_EXPAND_16(...) \
  QUELTO_FIELD_EXPAND_4(QUELTO_FIELD_EXPAND_4(QUELTO_FIELD_EXPAND_4(QUELTO_FIELD_EXPAND_4(__VA_ARGS__))))
#define QUELTO_FIELD_EXPAND_4(...) \
  QUELTO_FIELD_EXPAND_1(QUELTO_FIELD_EXPAND_1(QUELTO_FIELD_EXPAND_1(QUELTO_FIELD_EXPAND_1(__VA_ARGS__))))
#define QUELTO_FIELD_EXPAND_1(...) __VA_ARGS__

// The read by name of a record without fallbacks (media, mentions): the
// declared field, else absent.
template <class Record>
Field read_declared_field(const Record& record, std::string_view name) {
  auto entry = Record::fields().find(name);
  return entry ? entry->read(record) : std::nullopt;
}

// The read by name of a record with extras and a network object: the declared
// field, else a flag or mark set on the record, else the network object's
// member (names not beginning with "_"); absent otherwise.
template <class Record>
Field read_record_field(const Record& record, std::string_view name) {
  if (auto entry = Record::fields().find(name)) return entry->read(record);
  if (auto extra = record.extras.read(name)) return extra;
  if (auto member = read_network_member(record.platform_data, record.platform, name))
    return FieldValue(std::make_shared<const nlohmann::json>(std::move(*member)));
  return std::nullopt;
}

// The write by name of such a record: the declared field when it can be set
// by name, else a flag or mark. False for a value of the wrong kind and for a
// declared field that is not set by name.
template <class Record>
bool write_record_field(Record& record, std::string_view name, nlohmann::json&& value) {
  if (auto entry = Record::fields().find(name)) return entry->write && entry->write(record, std::move(value));
  record.extras.set(name, std::move(value));
  return true;
}

}  // namespace quelto
