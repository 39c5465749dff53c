#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/config.h"
#include "models/notification.h"
#include "models/status.h"

namespace quelto {

// What a timeline's local filter lets through: kinds of post, and a text
// that a shown item must contain. Every switch is on and the text empty
// unless a stored record says otherwise, so an empty record hides nothing.
struct TimelineFilterSettings {
  bool original = true;       // neither boosts nor replies
  bool replies = true;        // replies that are not self-replies
  bool replies_to_me = true;  // replies to the signed-in user
  bool threads = true;        // self-replies
  bool boosts = true;
  bool quotes = true;
  bool media = true;     // posts with attachments
  bool no_media = true;  // posts without
  bool my_posts = true;
  bool my_replies = true;
  std::string text;  // matched without regard to case

  bool operator==(const TimelineFilterSettings&) const = default;

  // All eleven entries, in the order the filter dialog writes them.
  ojson to_json() const;
  // A missing or mistyped switch reads as on, a missing text as empty.
  static TimelineFilterSettings from_json(const ojson& record);
};

// Removes markup from a post's content for the text test.
using StripHtmlFunction = std::function<std::string(std::string_view)>;
StripHtmlFunction default_strip_html();

// Whether an item passes the filter. `my_id` is the signed-in user's id
// (empty when unknown: no item is then "mine"). No settings: shown.
bool should_show_status(const UniversalStatus& status, const std::optional<TimelineFilterSettings>& settings,
                        const std::string& my_id, const StripHtmlFunction& strip = default_strip_html());
// A notification has no post fields of its own: it counts as an original
// post without media, and the text test sees only who caused it.
bool should_show_status(const UniversalNotification& notification,
                        const std::optional<TimelineFilterSettings>& settings, const std::string& my_id,
                        const StripHtmlFunction& strip = default_strip_html());

// The key under which a timeline's filter is saved in the account's
// `saved_filters`: the type alone for no data or an empty text, else
// "type:data" with a record written as {'name': 'value', ...} in its
// own order. The same key is built at save and at restore.
std::string get_timeline_filter_key(std::string_view type, const ojson& data);

// The saved filter of a timeline, when there is one.
std::optional<TimelineFilterSettings> get_saved_filter(const Config& account_prefs, std::string_view type,
                                                       const ojson& data);
// Stores `settings` under the timeline's key, making `saved_filters` when
// the account has none.
void save_filter_settings(Config& account_prefs, std::string_view type, const ojson& data,
                          const TimelineFilterSettings& settings);
// Removes the timeline's key; nothing when it was not saved.
void clear_filter_settings(Config& account_prefs, std::string_view type, const ojson& data);

}  // namespace quelto
