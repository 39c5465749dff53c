#include "net/json.h"

#include <cmath>
#include <cstdio>

#include "net/errors.h"

namespace quelto {

json parse_json(std::string_view text) {
  try {
    return json::parse(text.begin(), text.end());
  } catch (const json::parse_error& e) {
    throw InvalidResponse(std::string("The server's answer is not JSON: ") + e.what());
  }
}

json parse_json(const HttpResponse& response) {
  return parse_json(response.body);
}

const json* json_member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string json_id_text(const json& value) {
  switch (value.type()) {
    case json::value_t::string:
      return value.get_ref<const std::string&>();
    case json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case json::value_t::number_float: {
      // Only a server that already lost the digits sends this.
      double d = value.get<double>();
      if (!std::isfinite(d)) return {};
      char text[64];
      std::snprintf(text, sizeof text, "%.0f", d);
      return text;
    }
    default:
      return {};
  }
}

std::string json_string(const json& object, std::string_view key, std::string fallback) {
  const json* member = json_member(object, key);
  if (!member || !member->is_string()) return fallback;
  return member->get<std::string>();
}

bool json_bool(const json& object, std::string_view key, bool fallback) {
  const json* member = json_member(object, key);
  if (!member || !member->is_boolean()) return fallback;
  return member->get<bool>();
}

std::int64_t json_int(const json& object, std::string_view key, std::int64_t fallback) {
  const json* member = json_member(object, key);
  if (!member || !member->is_number()) return fallback;
  if (member->is_number_float()) return static_cast<std::int64_t>(member->get<double>());
  return member->get<std::int64_t>();
}

}  // namespace quelto
