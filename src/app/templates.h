#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/config.h"
#include "models/field.h"
#include "models/status.h"
#include "models/user.h"

namespace quelto {

// The names a user gave other users, by user id (an account's `aliases`).
using Aliases = std::map<std::string, std::string, std::less<>>;
// The aliases held in an account preference value (a map of id to name);
// entries that are not text are skipped.
Aliases aliases_from(const ojson& value);

// The local clock as parse_date needs it: the zone's offset from UTC now,
// and today's local date.
struct LocalClock {
  std::chrono::seconds utc_offset{0};
  std::chrono::year_month_day today{};

  // Read from the system (the offset that is in effect now).
  static LocalClock now();
};

// The preferences that rendering reads, taken from the global preferences
// once so rendering a timeline does not go back to the store per item.
struct RenderSettings {
  std::string post_template = "$account.display_name$ (@$account.acct$): $text$ $created_at$";
  std::string boost_template =
      "$account.display_name$ boosted $reblog.account.display_name$: $text$ $created_at$";
  std::string quote_template = "Quoting $account.display_name$ (@$account.acct$): $text$";
  std::string notification_template = "$account.display_name$ (@$account.acct$) $type$: $text$ $created_at$";
  std::string copy_template = "$account.display_name$ (@$account.acct$): $text$";
  std::string user_template =
      "$display_name$ (@$acct$): $followers_count$ followers, $following_count$ following, "
      "$statuses_count$ posts. Bio: $note$";
  bool demojify = false;
  bool demojify_post = false;
  bool include_media_descriptions = true;
  bool include_link_preview = true;
  bool use24_hour_time = false;
  std::string cw_mode = "hide";  // "hide", "show" or anything else (ignore)
  int max_usernames_display = 0;
  // A fixed clock (tests, benchmarks); the system's when unset.
  std::optional<LocalClock> clock{};

  // Missing or mistyped preferences keep the defaults above.
  static RenderSettings from(const Config& prefs);
  LocalClock local_clock() const { return clock ? *clock : LocalClock::now(); }
};

// The short local form of a time: "09:00:00 AM" today, else
// "03/01/2026, 09:00:00 AM" (24-hour clock with use24HourTime). The clock
// reading is taken as UTC and moved by the zone's offset of today. Nothing
// gives the empty text.
std::string parse_date(const std::optional<Timestamp>& time, const RenderSettings& settings);
std::string parse_date(const std::optional<Timestamp>& time, bool use24_hour_time, const LocalClock& clock);
inline std::string parse_date(const Timestamp& time, const RenderSettings& settings) {
  return parse_date(std::optional<Timestamp>(time), settings);
}
// The same for a value read by name: anything but a time gives "".
std::string parse_date_of(const Field& value, const RenderSettings& settings);

// The text without custom-emoji short codes (":name:") and emoji
// characters; blanks around them stay.
std::string demojify(std::string_view text);

// Fills a template from an item (a post or notification view, a post, a
// user). An empty template means the post template. Placeholders the item
// lacks stay as typed; a dotted path that ends in null becomes empty;
// `$text$` is filled last. Never throws.
std::string template_to_string(const FieldValue& item, std::string_view templ, const RenderSettings& settings,
                               const Aliases* aliases = nullptr);
inline std::string template_to_string(const UniversalStatus& item, std::string_view templ,
                                      const RenderSettings& settings, const Aliases* aliases = nullptr) {
  return template_to_string(FieldValue(&item), templ, settings, aliases);
}
inline std::string template_to_string(const UniversalUser& item, std::string_view templ,
                                      const RenderSettings& settings, const Aliases* aliases = nullptr) {
  return template_to_string(FieldValue(&item), templ, settings, aliases);
}

// " (Image) description: a cat" for each attachment (the clause templates
// and rendering append).
std::string media_clause(const std::vector<UniversalMedia>& media);
// The same for attachments held as JSON maps (`type`, `description`/`alt`).
std::string media_clause(const nlohmann::json& media);

}  // namespace quelto
