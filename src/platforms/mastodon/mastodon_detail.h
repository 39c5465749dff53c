#pragma once

// Small helpers shared by the parts of the Mastodon backend; not for use
// outside src/platforms/mastodon/.

#include <optional>
#include <string>
#include <string_view>

#include "net/http_types.h"
#include "net/json.h"
#include "platforms/base.h"
#include "platforms/mastodon/mastodon_client.h"

namespace quelto::mastodon_detail {

// "limit" first, then the caller's paging members.
inline QueryParams with_limit(int limit, const Options& paging) {
  QueryParams params{{"limit", std::to_string(limit)}};
  for (auto& item : to_query(paging)) params.push_back(std::move(item));
  return params;
}

// A member that is present and not null.
inline bool has_member(const Options& options, std::string_view key) {
  const nlohmann::json* m = json_member(options, key);
  return m && !m->is_null();
}

// The user-post options a timeline passes among its paging arguments
// ("filter", "include_pins"), taken out; the rest is returned.
inline Options take_user_post_options(const Options& paging, std::optional<std::string>& filter,
                                      bool& include_pins) {
  Options rest = paging.is_object() ? paging : Options::object();
  if (auto it = rest.find("filter"); it != rest.end()) {
    if (it->is_string()) filter = it->get<std::string>();
    rest.erase(it);
  }
  if (auto it = rest.find("include_pins"); it != rest.end()) {
    if (it->is_boolean()) include_pins = it->get<bool>();
    rest.erase(it);
  }
  return rest;
}

}  // namespace quelto::mastodon_detail
