/*
 * Setters for the records' by-name writes: each stores the JSON value only when it has the field's
 * kind, and otherwise returns false and leaves the field untouched.
 */
#pragma once

// Helpers shared by the records' by-name setters.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quelto::detail {

inline bool assign(std::string& field, const nlohmann::json& value) {
  if (!value.is_string()) return false;
  field = value.get<std::string>();
  return true;
}

inline bool assign(std::optional<std::string>& field, const nlohmann::json& value) {
  // For an optional text, JSON null clears it; any other non-text value is refused.
  if (value.is_null()) {
    field.reset();
    return true;
  }
  if (!value.is_string()) return false;
  field = value.get<std::string>();
  return true;
}

inline bool assign(std::int64_t& field, const nlohmann::json& value) {
  if (!value.is_number_integer()) return false;
  field = value.get<std::int64_t>();
  return true;
}

inline bool assign(bool& field, const nlohmann::json& value) {
  if (!value.is_boolean()) return false;
  field = value.get<bool>();
  return true;
}

}  // namespace quelto::detail
