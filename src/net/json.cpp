#include "net/json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "net/errors.h"

namespace quelto {
namespace {

// What one pass over the text finds before the library reads it: how deep
// it nests, and the numbers no double can hold ("1e999").
struct TextScan {
  std::size_t max_depth = 0;
  struct Span {
    std::size_t start, size;
  };
  std::vector<Span> unreadable_numbers;
};

bool number_char(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// True for a number token whose value is beyond a double (an infinity).
bool overflows_double(std::string_view token) {
  bool exponent = token.find_first_of("eE") != std::string_view::npos;
  // Fewer digits than this and no exponent always fit.
  if (!exponent && token.size() < 300) return false;
  std::string copy(token);
  char* end = nullptr;
  double value = std::strtod(copy.c_str(), &end);
  return end == copy.c_str() + copy.size() && !std::isfinite(value);
}

TextScan scan_text(std::string_view text) {
  TextScan scan;
  std::size_t depth = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == '"') {
      for (++i; i < n && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    if (c == '{' || c == '[') {
      scan.max_depth = std::max(scan.max_depth, ++depth);
    } else if (c == '}' || c == ']') {
      if (depth > 0) --depth;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t start = i;
      while (i < n && number_char(text[i])) ++i;
      if (overflows_double(text.substr(start, i - start)))
        scan.unreadable_numbers.push_back({start, i - start});
      continue;
    }
    ++i;
  }
  return scan;
}

// The text with every unreadable number written as null: that one value
// reads as absent and the rest of the answer stays.
std::string without_unreadable_numbers(std::string_view text, const TextScan& scan) {
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (const auto& span : scan.unreadable_numbers) {
    out.append(text.substr(done, span.start - done));
    out += "null";
    done = span.start + span.size;
  }
  out.append(text.substr(done));
  return out;
}

// Builds the tree without keeping anything nested deeper than `limit`: a
// container that would be deeper is skipped with everything inside it, and
// the member or element it was is left out. The library's own builder would
// keep it all, and every later recursive walk (a copy, a dump, a converter)
// would then run out of stack.
class DepthLimitedBuilder : public nlohmann::json_sax<json> {
 public:
  explicit DepthLimitedBuilder(std::size_t limit) : limit_(limit) {}

  json& result() { return root_; }

  bool null() override { return add(json(nullptr)); }
  bool boolean(bool value) override { return add(json(value)); }
  bool number_integer(number_integer_t value) override { return add(json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return add(json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return add(json(value)); }
  bool string(string_t& value) override { return add(json(std::move(value))); }
  bool binary(binary_t& value) override { return add(json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& value) override {
    if (skipping_ == 0) key_ = std::move(value);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    throw InvalidResponse(std::string("The server's answer is not JSON: ") + error.what());
  }

 private:
  json* place(json value) {
    if (path_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *path_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }

  bool add(json value) {
    if (skipping_ == 0) place(std::move(value));
    return true;
  }

  bool open(json container) {
    if (skipping_ > 0 || path_.size() >= limit_) {
      ++skipping_;
      return true;
    }
    path_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    if (skipping_ > 0) {
      --skipping_;
    } else if (!path_.empty()) {
      path_.pop_back();
    }
    return true;
  }

  std::size_t limit_;
  json root_;
  std::vector<json*> path_;
  std::string key_;
  std::size_t skipping_ = 0;
};

json parse_checked(std::string_view text) {
  TextScan scan = scan_text(text);
  std::string repaired;
  if (!scan.unreadable_numbers.empty()) {
    repaired = without_unreadable_numbers(text, scan);
    text = repaired;
  }
  try {
    if (scan.max_depth <= kMaxJsonDepth) return json::parse(text.begin(), text.end());
    DepthLimitedBuilder builder(kMaxJsonDepth);
    json::sax_parse(text.begin(), text.end(), &builder);
    return std::move(builder.result());
  } catch (const json::exception& e) {
    throw InvalidResponse(std::string("The server's answer is not JSON: ") + e.what());
  }
}

template <class Integer>
Integer clamped(double value) {
  if (std::isnan(value)) return 0;
  // The bounds as doubles: the upper one is one past the largest value.
  constexpr double kLow = static_cast<double>(std::numeric_limits<Integer>::min());
  constexpr double kHigh = static_cast<double>(std::numeric_limits<Integer>::max());
  if (value <= kLow) return std::numeric_limits<Integer>::min();
  if (value >= kHigh) return std::numeric_limits<Integer>::max();
  return static_cast<Integer>(value);
}

}  // namespace

json parse_json(std::string_view text) {
  return parse_checked(text);
}

json parse_json(const HttpResponse& response) {
  return parse_json(response.body);
}

std::optional<json> try_parse_json(std::string_view text) {
  try {
    return parse_checked(text);
  } catch (const InvalidResponse&) {
    return std::nullopt;
  }
}

std::int64_t clamp_to_int64(double value) {
  return clamped<std::int64_t>(value);
}

std::int64_t json_count(const json& value, std::int64_t fallback) {
  switch (value.type()) {
    case json::value_t::number_integer:
      return value.get<std::int64_t>();
    case json::value_t::number_unsigned: {
      auto big = value.get<std::uint64_t>();
      return big > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : std::int64_t(big);
    }
    case json::value_t::number_float:
      return clamp_to_int64(value.get<double>());
    default:
      return fallback;
  }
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
      char text[400];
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
  if (!member) return fallback;
  return json_count(*member, fallback);
}

}  // namespace quelto
