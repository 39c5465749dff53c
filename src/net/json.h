#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "net/http_types.h"

namespace quelto {

using json = nlohmann::json;

// Parses a server's JSON answer; InvalidResponse when it is not JSON.
// Whole numbers stay exact 64-bit integers (never a double).
json parse_json(std::string_view text);
json parse_json(const HttpResponse& response);

// The member, or nullptr when `object` is not an object or lacks it.
const json* json_member(const json& object, std::string_view key);

// An id as text: a text unchanged, a whole number as its decimal digits,
// anything else (null, absent, a map) as the empty text.
std::string json_id_text(const json& value);

// Typed reads that never throw: a missing member, null or a value of
// another type gives `fallback`.
std::string json_string(const json& object, std::string_view key, std::string fallback = {});
bool json_bool(const json& object, std::string_view key, bool fallback = false);
std::int64_t json_int(const json& object, std::string_view key, std::int64_t fallback = 0);

}  // namespace quelto
