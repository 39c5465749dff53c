#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_types.h"

namespace quelto {

using json = nlohmann::json;

// How deep JSON read from outside may nest. Anything deeper is dropped as it
// is read (a member or element whose value nests too deep reads as absent),
// so every later walk over the tree (copies, dumps, the converters, the
// cache) stays within a normal thread's stack. Real answers nest about a
// dozen levels; a Bluesky thread's parent chain a few more per post.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Parses a server's JSON answer; InvalidResponse when it is not JSON.
// Whole numbers stay exact 64-bit integers (never a double). A number too
// large for a double ("1e999") reads as null; containers deeper than
// kMaxJsonDepth are left out.
json parse_json(std::string_view text);
json parse_json(const HttpResponse& response);
// The same read for stored or optional text: nothing when it is not JSON.
std::optional<json> try_parse_json(std::string_view text);

// A double as a 64-bit integer, clamped into range (NaN gives 0).
std::int64_t clamp_to_int64(double value);
// A count read from any JSON number, clamped into 64 bits; `fallback` for
// anything that is not a number.
std::int64_t json_count(const json& value, std::int64_t fallback = 0);

// The member, or nullptr when `object` is not an object or lacks it.
const json* json_member(const json& object, std::string_view key);

// An id as text: a text unchanged, a whole number as its decimal digits,
// anything else (null, absent, a map) as the empty text.
std::string json_id_text(const json& value);

// Typed reads that never throw: a missing member, null or a value of
// another type gives `fallback`. `json_int` clamps a number beyond 64 bits.
std::string json_string(const json& object, std::string_view key, std::string fallback = {});
bool json_bool(const json& object, std::string_view key, bool fallback = false);
std::int64_t json_int(const json& object, std::string_view key, std::int64_t fallback = 0);

}  // namespace quelto
