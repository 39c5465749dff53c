/*
 * Writes the per-timeline flag records as a JSON array of objects and reads such an array back.
 * Encoding writes all five members of each record. Decoding skips entries that are not objects and
 * reads each member through the two helpers below, so a hand-edited file still loads.
 */
#include "app/timeline_settings.h"

#include <nlohmann/json.hpp>

namespace quelto {

using json = nlohmann::ordered_json;

std::string encode_timeline_settings(const std::vector<TimelineSettings>& records) {
  json list = json::array();
  for (const auto& r : records)
    list.push_back(
        {{"account_id", r.account_id}, {"tl", r.tl}, {"mute", r.mute}, {"read", r.read}, {"hide", r.hide}});
  // Indents by one space per level and leaves non-ASCII text as it is. Invalid UTF-8 in an id or
  // name is replaced instead of throwing, so encoding does not fail on bad text.
  return list.dump(1, ' ', false, json::error_handler_t::replace);
}

namespace {

std::string text_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  // An id written as a number by hand is still that id.
  if (it->is_number()) return it->dump();
  return {};
}

bool flag_member(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

std::optional<std::vector<TimelineSettings>> decode_timeline_settings(const std::string& text) {
  // Passing false makes malformed text parse to a discarded value instead of throwing, and the
  // next line turns that into nothing.
  json list = json::parse(text, nullptr, false);
  if (list.is_discarded() || !list.is_array()) return std::nullopt;
  std::vector<TimelineSettings> records;
  for (const auto& item : list) {
    if (!item.is_object()) continue;
    records.push_back({text_member(item, "account_id"), text_member(item, "tl"), flag_member(item, "mute"),
                       flag_member(item, "read"), flag_member(item, "hide")});
  }
  return records;
}

}  // namespace quelto
