/*
 * Maps each TimelineType to the name it is stored and printed under, and back, through one table
 * that both functions search from the start. The two directions agree only while every enumerator
 * appears in the table exactly once with a distinct name.
 */
#include "accounts/timeline_type.h"

#include <array>
#include <utility>

namespace quelto {

namespace {

// The 18 entries cover every enumerator of TimelineType. A type left out here would get an empty
// name and could never be parsed back, so a new enumerator needs its row here as well.
constexpr std::array<std::pair<TimelineType, std::string_view>, 18> kNames{{
    {TimelineType::home, "home"},
    {TimelineType::notifications, "notifications"},
    {TimelineType::mentions, "mentions"},
    {TimelineType::conversations, "conversations"},
    {TimelineType::conversation, "conversation"},
    {TimelineType::user, "user"},
    {TimelineType::list, "list"},
    {TimelineType::search, "search"},
    {TimelineType::feed, "feed"},
    {TimelineType::local, "local"},
    {TimelineType::federated, "federated"},
    {TimelineType::favourites, "favourites"},
    {TimelineType::bookmarks, "bookmarks"},
    {TimelineType::instance, "instance"},
    {TimelineType::remote_user, "remote_user"},
    {TimelineType::pinned, "pinned"},
    {TimelineType::scheduled, "scheduled"},
    {TimelineType::quotes, "quotes"},
}};

}  // namespace

// The match is exact and case-sensitive: "home" gives TimelineType::home, while "Home" or " home"
// gives nothing.
std::optional<TimelineType> parse_timeline_type(std::string_view name) {
  for (const auto& [type, text] : kNames)
    if (text == name) return type;
  return std::nullopt;
}

std::string_view timeline_type_name(TimelineType type) {
  for (const auto& [known, text] : kNames)
    if (known == type) return text;
  // An empty view is returned only for a value that has no row in the table.
  return {};
}

}  // namespace quelto
