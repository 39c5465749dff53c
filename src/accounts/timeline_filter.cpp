/*
 * Stores a timeline's local-filter settings and decides what they let through. Settings become a
 * JSON record of ten switches and a text, kept in the account preferences' `saved_filters` map
 * under a key made of the timeline type and its data. Reading one back turns any missing switch
 * on. should_show_status then tests a post's kind against the switches and, when a text is set,
 * looks for it in the post's text and its author's name and handle.
 */
#include "accounts/timeline_filter.h"

#include <algorithm>
#include <cctype>

#include "base/case_fold.h"
#include "platforms/mastodon/mastodon_models.h"

namespace quelto {

namespace {

constexpr const char* kSavedFilters = "saved_filters";

// Text made only of blanks gives an empty string, so whitespace-only filter text counts as no text
// at all.
std::string trim(std::string_view text) {
  const char* blanks = " \t\r\n\f\v";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

// A missing or non-boolean switch counts as on, so a partial record shows every kind it does not
// name.
bool switch_of(const ojson& record, const char* name) {
  auto it = record.find(name);
  if (it == record.end() || !it->is_boolean()) return true;
  return it->get<bool>();
}

// The search text is trimmed and case-folded, then looked for in the body, display name and
// handle, joined by spaces. For example, the text "Ann" matches a post whose author is shown as
// "ann smith", even when the body lacks it.
bool text_passes(const TimelineFilterSettings& settings, const std::string& body, const UserPtr& author) {
  std::string needle = fold_case(trim(settings.text));
  if (needle.empty()) return true;
  std::string haystack = body;
  haystack += ' ';
  if (author) haystack += author->display_name;
  haystack += ' ';
  if (author) haystack += author->acct;
  return fold_case(haystack).find(needle) != std::string::npos;
}

// A text value inside a record key: between single quotes, with a quote
// or a backslash escaped by a backslash.
void append_quoted(std::string& out, const std::string& text) {
  out += '\'';
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
}

// Strings are single-quoted, null is None, booleans are True/False and objects are written member
// by member; numbers and arrays come out as their JSON text. For example, {"id": "5", "x": true}
// becomes {'id': '5', 'x': True}.
void append_value(std::string& out, const ojson& value) {
  if (value.is_string()) {
    append_quoted(out, value.get<std::string>());
  } else if (value.is_null()) {
    out += "None";
  } else if (value.is_boolean()) {
    out += value.get<bool>() ? "True" : "False";
  } else if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [name, member] : value.items()) {
      if (!first) out += ", ";
      first = false;
      append_quoted(out, name);
      out += ": ";
      append_value(out, member);
    }
    out += '}';
  } else {
    out += value.dump();
  }
}

}  // namespace

ojson TimelineFilterSettings::to_json() const {
  ojson record = ojson::object();
  record["original"] = original;
  record["replies"] = replies;
  record["replies_to_me"] = replies_to_me;
  record["threads"] = threads;
  record["boosts"] = boosts;
  record["quotes"] = quotes;
  record["media"] = media;
  record["no_media"] = no_media;
  record["my_posts"] = my_posts;
  record["my_replies"] = my_replies;
  record["text"] = text;
  return record;
}

// A record that is not an object gives the default settings; the text is taken only when it is a
// string.
TimelineFilterSettings TimelineFilterSettings::from_json(const ojson& record) {
  TimelineFilterSettings settings;
  if (!record.is_object()) return settings;
  settings.original = switch_of(record, "original");
  settings.replies = switch_of(record, "replies");
  settings.replies_to_me = switch_of(record, "replies_to_me");
  settings.threads = switch_of(record, "threads");
  settings.boosts = switch_of(record, "boosts");
  settings.quotes = switch_of(record, "quotes");
  settings.media = switch_of(record, "media");
  settings.no_media = switch_of(record, "no_media");
  settings.my_posts = switch_of(record, "my_posts");
  settings.my_replies = switch_of(record, "my_replies");
  auto text = record.find("text");
  if (text != record.end() && text->is_string()) settings.text = text->get<std::string>();
  return settings;
}

StripHtmlFunction default_strip_html() {
  return [](std::string_view html) { return mastodon::strip_html(html); };
}

bool should_show_status(const UniversalStatus& status, const std::optional<TimelineFilterSettings>& settings,
                        const std::string& my_id, const StripHtmlFunction& strip) {
  // With no settings, or settings equal to the default ones, every post shows without any test.
  if (!settings || *settings == TimelineFilterSettings{}) return true;
  const auto& s = *settings;
  // The kind tests look at the boosted post when there is one, but a boost is still judged by the
  // outer status.
  const UniversalStatus& content = target_status(status);

  const bool boost = status.reblog != nullptr;
  const bool quote = content.quote != nullptr;
  const bool media = !content.media_attachments.empty();
  const bool reply = content.in_reply_to_id.has_value();
  // A thread is a reply to the author's own post. A reply to me from someone else is both
  // reply_to_others and reply_to_me, so it hides when either the replies or the replies_to_me
  // switch is off.
  const bool thread = reply && content.account && content.in_reply_to_account_id &&
                      *content.in_reply_to_account_id == content.account->id;
  const bool reply_to_others = reply && !thread;
  const bool reply_to_me =
      reply && !my_id.empty() && content.in_reply_to_account_id && *content.in_reply_to_account_id == my_id;
  const bool original = !boost && !reply;
  const bool my_post = !my_id.empty() && content.account && content.account->id == my_id;
  const bool my_reply = reply && my_post;

  if (boost && !s.boosts) return false;
  if (quote && !s.quotes) return false;
  if (thread && !s.threads) return false;
  if (reply_to_others && !s.replies) return false;
  if (reply_to_me && !s.replies_to_me) return false;
  if (original && !s.original) return false;
  if (media && !s.media) return false;
  // A post without attachments needs no_media on, just as one with attachments needs media on.
  if (!media && !s.no_media) return false;
  if (my_post && !s.my_posts) return false;
  if (my_reply && !s.my_replies) return false;

  if (trim(s.text).empty()) return true;
  std::string body = content.text;
  // When the post has no plain text, the search runs over its HTML content with the tags stripped.
  if (body.empty() && strip) body = strip(content.content);
  return text_passes(s, body, content.account);
}

bool should_show_status(const UniversalNotification& notification,
                        const std::optional<TimelineFilterSettings>& settings, const std::string& my_id,
                        const StripHtmlFunction&) {
  if (!settings || *settings == TimelineFilterSettings{}) return true;
  const auto& s = *settings;
  // A notification shows only with original and no_media on, and its text is matched against the
  // acting account alone.
  if (!s.original || !s.no_media) return false;
  const bool my_post = !my_id.empty() && notification.account && notification.account->id == my_id;
  if (my_post && !s.my_posts) return false;
  return text_passes(s, {}, notification.account);
}

std::string get_timeline_filter_key(std::string_view type, const ojson& data) {
  std::string key(type);
  // A null or empty-string data gives the bare type. Otherwise, type "list" with data "42" gives
  // "list:42", and with data {"id": 7} gives "list:{'id': 7}".
  if (data.is_null() || (data.is_string() && data.get<std::string>().empty())) return key;
  key += ':';
  if (data.is_string())
    key += data.get<std::string>();
  else
    append_value(key, data);
  return key;
}

std::optional<TimelineFilterSettings> get_saved_filter(const Config& account_prefs, std::string_view type,
                                                       const ojson& data) {
  auto saved = account_prefs.find(kSavedFilters);
  if (!saved || !saved->is_object()) return std::nullopt;
  auto it = saved->find(get_timeline_filter_key(type, data));
  if (it == saved->end()) return std::nullopt;
  return TimelineFilterSettings::from_json(*it);
}

void save_filter_settings(Config& account_prefs, std::string_view type, const ojson& data,
                          const TimelineFilterSettings& settings) {
  // Creates the map when it is missing and overwrites any earlier settings under the same key.
  account_prefs.view_or_create(kSavedFilters).set(get_timeline_filter_key(type, data), settings.to_json());
}

void clear_filter_settings(Config& account_prefs, std::string_view type, const ojson& data) {
  auto saved = account_prefs.find(kSavedFilters);
  if (!saved || !saved->is_object()) return;
  std::string key = get_timeline_filter_key(type, data);
  // When nothing is saved under the key, the preferences are left untouched.
  if (!saved->contains(key)) return;
  account_prefs.view(kSavedFilters).erase(key);
}

}  // namespace quelto
