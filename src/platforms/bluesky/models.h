#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/notification.h"
#include "models/status.h"
#include "models/timestamp.h"
#include "models/user.h"

// Turns the AT Protocol's answers for Bluesky (feed entries, post views,
// embedded posts, profiles, notifications, embeds, facets) into the
// program's platform-neutral records. No state, no network; only a missing
// time reads the clock.
namespace quelto::bluesky {

using json = nlohmann::json;

// Address of the public Bluesky web application, used for profile and
// post links.
inline constexpr std::string_view kWebBaseUrl = "https://bsky.app";

// The link card of a post.
struct Card {
  std::string url;
  std::string title;
  std::string description;
  std::optional<std::string> image;

  // {"url", "title", "description", "image"} as the status keeps it.
  json to_json() const;
};

// The record key: the text after the last "/"; empty for an empty URI.
std::string extract_rkey_from_uri(std::string_view uri);
// https://bsky.app/profile/HANDLE/post/RKEY
std::string get_web_url(std::string_view handle, std::string_view rkey);
// "indexed_at" -> "indexedAt"; a name without "_" stays as it is.
std::string to_camel_case(std::string_view name);

// A member of a JSON object by its snake_case name, else by its camelCase
// name; null when `object` is not an object or has neither (a member that
// is present and null is returned as such).
const json* get_attr(const json* object, std::string_view name);
// Typed reads through get_attr: the fallback for a missing or mistyped value.
std::string get_text(const json* object, std::string_view name, std::string fallback = {});
std::optional<std::string> get_optional_text(const json* object, std::string_view name);
long long get_count(const json* object, std::string_view name);
// The protocol type name ("$type"); empty when missing.
std::string type_name(const json* object);
// Whether `word` occurs in the type name, letter case ignored.
bool type_has(const json* object, std::string_view word);

// A Bluesky time as a UTC date-time without a zone. An offset is applied
// (converted to UTC); digits beyond microseconds are dropped; a missing,
// empty or unreadable text gives the current UTC time.
Timestamp parse_bluesky_datetime(const json* value);
Timestamp parse_bluesky_datetime(std::string_view text);

// A profile (any profile view); null for a missing one. `raw` is kept as the
// user's network object when given.
UserPtr bluesky_profile_to_universal(const json* profile, const json* raw = nullptr);
UniversalMedia bluesky_media_to_universal(const json& image);
std::vector<UniversalMention> extract_mentions_from_facets(const json* facets);
std::vector<std::string> extract_links_from_facets(const json* facets);
std::optional<Card> extract_card_from_embed(const json* embed);
std::vector<UniversalMedia> extract_media_from_embed(const json* embed);

// A feed entry, post view, embedded post or notification as a post; null
// for a missing input. `author` stands in when the post has none; `raw` is
// kept as the network object when given.
StatusPtr bluesky_post_to_universal(const json* post, const json* author = nullptr,
                                    const json* raw = nullptr);
NotificationPtr bluesky_notification_to_universal(const json* notification);

// The notification type for a Bluesky reason ("like" -> "favourite",
// "repost" -> "reblog", "reply"/"quote" -> "mention", missing -> "unknown").
std::string notification_type_for_reason(const json* reason);

}  // namespace quelto::bluesky
