#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quelto {

// The kept flags of one timeline, by the id of the account's signed-in user
// and the timeline's name as the timeline list shows it.
struct TimelineSettings {
  std::string account_id;
  std::string tl;
  bool mute = false;
  bool read = false;
  bool hide = false;

  bool operator==(const TimelineSettings&) const = default;
};

// The `timelinecache` file's text for a list of records (JSON).
std::string encode_timeline_settings(const std::vector<TimelineSettings>& records);
// The records of such a text, in order; nothing when it cannot be read.
// A member that is missing or of another type reads as its empty value.
std::optional<std::vector<TimelineSettings>> decode_timeline_settings(const std::string& text);

}  // namespace quelto
