#pragma once

#include <optional>
#include <string_view>

namespace quelto {

// What a timeline shows. Stored text (saved timelines, the timeline cache,
// log lines) names it with timeline_type_name; everything else compares the
// value itself.
enum class TimelineType {
  home,
  notifications,
  mentions,
  conversations,
  conversation,
  user,
  list,
  search,
  feed,
  local,
  federated,
  favourites,
  bookmarks,
  instance,
  remote_user,
  pinned,
  scheduled,
  quotes,
};

// The type a stored name stands for; nothing for a name no type has.
std::optional<TimelineType> parse_timeline_type(std::string_view name);
// The name a type is stored and printed under.
std::string_view timeline_type_name(TimelineType type);

}  // namespace quelto
