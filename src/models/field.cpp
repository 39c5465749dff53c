/*
 * Holds one value read from a record by name, either a plain value, borrowed JSON or a pointer to
 * a nested record or source, and answers typed reads that give nothing on a kind mismatch. read
 * goes one name deeper, into a JSON object's member or a record's own read_field, so a path is
 * followed one name at a time. to_text and to_json turn the final value into template text or an
 * independent copy. Extras keeps a record's named flags and marks in first-set order, and
 * read_network_member maps a name onto a network object's member.
 */
#include "models/field.h"

#include "models/network_object.h"
#include "models/notification.h"
#include "models/status.h"
#include "models/user.h"

namespace quelto {

FieldValue::FieldValue(const nlohmann::json* v) {
  // A JSON null and a null pointer both leave v_ as monostate, so they read as null rather than as
  // a JSON value.
  if (v && !v->is_null()) v_ = v;
}

FieldValue::FieldValue(std::shared_ptr<const nlohmann::json> v) {
  // v_ keeps only the raw pointer while owned_ keeps the decoded JSON alive. A JSON null is
  // neither stored nor owned.
  if (v && !v->is_null()) {
    v_ = v.get();
    owned_ = std::move(v);
  }
}

std::optional<std::string_view> FieldValue::text() const {
  if (auto s = std::get_if<std::string_view>(&v_)) return *s;
  if (auto j = std::get_if<const nlohmann::json*>(&v_)) {
    if ((*j)->is_string()) return std::string_view((*j)->get_ref<const std::string&>());
  }
  return std::nullopt;
}

std::optional<bool> FieldValue::boolean() const {
  if (auto b = std::get_if<bool>(&v_)) return *b;
  if (auto j = std::get_if<const nlohmann::json*>(&v_)) {
    if ((*j)->is_boolean()) return (*j)->get<bool>();
  }
  return std::nullopt;
}

std::optional<std::int64_t> FieldValue::integer() const {
  if (auto i = std::get_if<std::int64_t>(&v_)) return *i;
  if (auto j = std::get_if<const nlohmann::json*>(&v_)) {
    // Only integer JSON numbers count, so a JSON 3.0 parsed as a float reads as absent here.
    if ((*j)->is_number_integer()) return (*j)->get<std::int64_t>();
  }
  return std::nullopt;
}

std::optional<Timestamp> FieldValue::time() const {
  if (auto t = std::get_if<Timestamp>(&v_)) return *t;
  // A stored Timestamp comes back as is. Otherwise any text, whether a view or a JSON string, is
  // parsed, and text that does not parse reads as absent.
  if (auto s = text()) return parse_timestamp(*s);
  return std::nullopt;
}

const nlohmann::json* FieldValue::json() const {
  auto j = std::get_if<const nlohmann::json*>(&v_);
  return j ? *j : nullptr;
}

const UniversalStatus* FieldValue::status() const {
  auto p = std::get_if<const UniversalStatus*>(&v_);
  return p ? *p : nullptr;
}

const UniversalUser* FieldValue::user() const {
  auto p = std::get_if<const UniversalUser*>(&v_);
  return p ? *p : nullptr;
}

const UniversalNotification* FieldValue::notification() const {
  auto p = std::get_if<const UniversalNotification*>(&v_);
  return p ? *p : nullptr;
}

namespace {

struct ReadVisitor {
  std::string_view name;
  Field operator()(const nlohmann::json* j) const {
    if (!j->is_object()) return std::nullopt;
    auto it = j->find(name);
    if (it == j->end()) return std::nullopt;
    // A member whose value is JSON null is present, so this gives a null value, not absent. The
    // pointer borrows from the parent's JSON.
    return FieldValue(&*it);
  }
  Field operator()(const UniversalStatus* s) const { return s->read_field(name); }
  Field operator()(const UniversalUser* u) const { return u->read_field(name); }
  Field operator()(const UniversalNotification* n) const { return n->read_field(name); }
  Field operator()(const UniversalMedia* m) const { return m->read_field(name); }
  Field operator()(const UniversalMention* m) const { return m->read_field(name); }
  Field operator()(const FieldSource* s) const { return s->read_field(name); }
  Field operator()(const auto&) const { return std::nullopt; }
};

}  // namespace

Field FieldValue::read(std::string_view name) const {
  // For {"a":{"b":1}} held through owned_, reading "a" points inside that shared object and so
  // shares owned_ below. A member that is a record or a JSON null has no json() and takes no
  // owner.
  Field member = std::visit(ReadVisitor{name}, v_);
  // A member of an owned JSON value points into it: it keeps it alive too.
  if (member && owned_ && member->json()) member->owned_ = owned_;
  return member;
}

namespace {

// Booleans use "True"/"False" like TextVisitor, so a flag prints the same whether stored plainly
// or as JSON. Numbers, arrays and objects fall to dump: [1,2] gives "[1,2]".
std::string json_text(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
      return {};
    case nlohmann::json::value_t::string:
      return j.get_ref<const std::string&>();
    case nlohmann::json::value_t::boolean:
      return j.get<bool>() ? "True" : "False";
    default:
      return j.dump();
  }
}

struct TextVisitor {
  std::string operator()(std::monostate) const { return {}; }
  std::string operator()(bool b) const { return b ? "True" : "False"; }
  std::string operator()(std::int64_t i) const { return std::to_string(i); }
  std::string operator()(double d) const { return nlohmann::json(d).dump(); }
  std::string operator()(std::string_view s) const { return std::string(s); }
  std::string operator()(const Timestamp& t) const { return stored_time_text(t); }
  std::string operator()(const nlohmann::json* j) const { return json_text(*j); }
  std::string operator()(const UniversalStatus* s) const { return s->id; }
  std::string operator()(const UniversalUser* u) const { return u->id; }
  std::string operator()(const UniversalNotification* n) const { return n->id; }
  std::string operator()(const UniversalMedia* m) const { return m->id; }
  std::string operator()(const UniversalMention* m) const { return m->id; }
  std::string operator()(const auto&) const { return {}; }
};

struct JsonVisitor {
  nlohmann::json operator()(std::monostate) const { return nullptr; }
  nlohmann::json operator()(bool b) const { return b; }
  nlohmann::json operator()(std::int64_t i) const { return i; }
  nlohmann::json operator()(double d) const { return d; }
  nlohmann::json operator()(std::string_view s) const { return std::string(s); }
  nlohmann::json operator()(const Timestamp& t) const { return iso_time_text(t); }
  nlohmann::json operator()(const nlohmann::json* j) const { return *j; }
  nlohmann::json operator()(const auto&) const { return nullptr; }
};

}  // namespace

std::string FieldValue::to_text() const {
  return std::visit(TextVisitor{}, v_);
}

nlohmann::json FieldValue::to_json() const {
  return std::visit(JsonVisitor{}, v_);
}

const Extras::Value* Extras::find(std::string_view name) const {
  for (const auto& [key, value] : items_)
    if (key == name) return &value;
  return nullptr;
}

// Replacing in place keeps the name at its first position, so items() stays in first-set order,
// which the defaulted operator== also compares.
void Extras::set(std::string_view name, nlohmann::json value) {
  for (auto& [key, stored] : items_) {
    if (key == name) {
      stored = std::move(value);
      return;
    }
  }
  items_.emplace_back(std::string(name), std::move(value));
}

void Extras::set(std::string_view name, Timestamp value) {
  for (auto& [key, stored] : items_) {
    if (key == name) {
      stored = value;
      return;
    }
  }
  items_.emplace_back(std::string(name), value);
}

bool Extras::erase(std::string_view name) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->first == name) {
      items_.erase(it);
      return true;
    }
  }
  return false;
}

std::optional<std::string> Extras::get_text(std::string_view name) const {
  auto v = find(name);
  if (!v) return std::nullopt;
  auto j = std::get_if<nlohmann::json>(v);
  if (!j || !j->is_string()) return std::nullopt;
  return j->get<std::string>();
}

std::optional<bool> Extras::get_bool(std::string_view name) const {
  auto v = find(name);
  if (!v) return std::nullopt;
  auto j = std::get_if<nlohmann::json>(v);
  if (!j || !j->is_boolean()) return std::nullopt;
  return j->get<bool>();
}

std::optional<Timestamp> Extras::get_time(std::string_view name) const {
  auto v = find(name);
  if (!v) return std::nullopt;
  if (auto t = std::get_if<Timestamp>(v)) return *t;
  auto j = std::get_if<nlohmann::json>(v);
  if (j && j->is_string()) return parse_timestamp(j->get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<std::vector<std::string>> Extras::get_text_list(std::string_view name) const {
  auto v = find(name);
  if (!v) return std::nullopt;
  auto j = std::get_if<nlohmann::json>(v);
  // Non-text items are skipped, not failed: ["a", 1, "b"] gives {"a", "b"}, and an empty array
  // gives an empty list rather than absent.
  if (!j || !j->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : *j)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

Field Extras::read(std::string_view name) const {
  auto v = find(name);
  if (!v) return std::nullopt;
  // A Timestamp is copied, but a JSON extra is borrowed by pointer. The result must not outlive
  // this Extras or a later set or erase that may move or replace it.
  if (auto t = std::get_if<Timestamp>(v)) return FieldValue(*t);
  return FieldValue(&std::get<nlohmann::json>(*v));
}

// Underscores are dropped and raise the next lowercase ASCII letter, but leading ones are kept
// because out is still empty. So "_foo_bar" gives "_fooBar", "a__b" gives "aB", "x_1" gives "x1",
// and a trailing "_" vanishes.
std::string snake_to_camel(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  bool upper = false;
  for (char c : name) {
    if (c == '_' && !out.empty()) {
      upper = true;
      continue;
    }
    if (upper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    upper = false;
    out += c;
  }
  return out;
}

std::optional<nlohmann::json> read_network_member(const NetworkObject& object, std::string_view platform,
                                                  std::string_view name) {
  if (name.empty() || name.front() == '_') return std::nullopt;
  if (auto found = object.member(name)) return found;
  // The exact name is tried first, so a member already spelled that way wins. Only for "bluesky",
  // and only when there is an underscore to convert, is "indexed_at" retried as "indexedAt".
  if (platform == "bluesky" && name.find('_') != std::string_view::npos)
    return object.member(snake_to_camel(name));
  return std::nullopt;
}

}  // namespace quelto
