/*
 * Fills the user's templates. Placeholders "$name$" are replaced with fields read from a
 * FieldValue, and "$text$" stands for a body prepared from text or stripped content. This file
 * also reads render settings from the configuration and formats dates for templates and renderers:
 * time only for today, date and time otherwise. It removes emoji for names and bodies and speaks
 * media attachments. template_to_string is the entry point. It walks the template word by word,
 * fills dotted paths and plain names, and inserts $text$ last.
 */
#include "app/templates.h"

#include <cstdio>
#include <ctime>

#include "models/html_text.h"

namespace quelto {

// Only string values are kept. The keys are user ids, as alias_for looks them up by the id's text;
// a value that is not an object gives no aliases.
Aliases aliases_from(const ojson& value) {
  Aliases out;
  if (!value.is_object()) return out;
  for (auto it = value.begin(); it != value.end(); ++it)
    if (it.value().is_string()) out.emplace(it.key(), it.value().get<std::string>());
  return out;
}

LocalClock LocalClock::now() {
  using namespace std::chrono;
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  LocalClock c;
  // tm_gmtoff is the local zone's offset east of UTC in seconds, taken once with today's date.
  c.utc_offset = seconds{local.tm_gmtoff};
  c.today = year_month_day{year{local.tm_year + 1900}, month{unsigned(local.tm_mon + 1)},
                           day{unsigned(local.tm_mday)}};
  return c;
}

RenderSettings RenderSettings::from(const Config& prefs) {
  // Each key falls back to the default of a fresh RenderSettings. cw_mode and
  // max_usernames_display use fixed defaults, and 0 turns mention collapsing off.
  RenderSettings s;
  s.post_template = prefs.get<std::string>("postTemplate", s.post_template);
  s.boost_template = prefs.get<std::string>("boostTemplate", s.boost_template);
  s.quote_template = prefs.get<std::string>("quoteTemplate", s.quote_template);
  s.notification_template = prefs.get<std::string>("notificationTemplate", s.notification_template);
  s.copy_template = prefs.get<std::string>("copyTemplate", s.copy_template);
  s.user_template = prefs.get<std::string>("userTemplate", s.user_template);
  s.demojify = prefs.get<bool>("demojify", s.demojify);
  s.demojify_post = prefs.get<bool>("demojify_post", s.demojify_post);
  s.include_media_descriptions = prefs.get<bool>("include_media_descriptions", s.include_media_descriptions);
  s.include_link_preview = prefs.get<bool>("include_link_preview", s.include_link_preview);
  s.use24_hour_time = prefs.get<bool>("use24HourTime", s.use24_hour_time);
  // A missing value counts as "hide"; so does one that is not text.
  s.cw_mode = prefs.get<std::string>("cw_mode", "hide");
  s.max_usernames_display = prefs.get<int>("max_usernames_display", 0);
  return s;
}

std::string parse_date(const std::optional<Timestamp>& time, bool use24_hour_time, const LocalClock& clock) {
  using namespace std::chrono;
  // No time gives an empty string, so templates show nothing for it.
  if (!time) return {};
  // The zone is dropped and the clock reading read as UTC, then moved by
  // the offset in effect today.
  auto local = time->clock + clock.utc_offset;
  auto day_point = floor<days>(local);
  year_month_day ymd{day_point};
  // Flooring to days gives local midnight, and the rest is seconds into the day. For example,
  // 45909 seconds gives 12:45:09.
  auto since_midnight = duration_cast<seconds>(local - day_point).count();
  int hour = int(since_midnight / 3600), minute = int(since_midnight / 60 % 60),
      second = int(since_midnight % 60);
  char clock_part[16];
  if (use24_hour_time) {
    std::snprintf(clock_part, sizeof clock_part, "%02d:%02d:%02d", hour, minute, second);
  } else {
    // On the 12-hour clock, hour 0 reads "12:05:09 AM" and hour 13 reads "01:05:09 PM".
    int h12 = hour % 12 == 0 ? 12 : hour % 12;
    std::snprintf(clock_part, sizeof clock_part, "%02d:%02d:%02d %s", h12, minute, second,
                  hour < 12 ? "AM" : "PM");
  }
  // Any other day adds month/day/year, two digits each for month and day and four for the year,
  // before the time.
  if (ymd == clock.today) return clock_part;
  char full[48];
  std::snprintf(full, sizeof full, "%02u/%02u/%04d, %s", unsigned(ymd.month()), unsigned(ymd.day()),
                int(ymd.year()), clock_part);
  return full;
}

std::string parse_date(const std::optional<Timestamp>& time, const RenderSettings& settings) {
  if (!time) return {};
  return parse_date(time, settings.use24_hour_time, settings.local_clock());
}

std::string parse_date_of(const Field& value, const RenderSettings& settings) {
  if (!value) return {};
  // Only a field holding a Timestamp is formatted; text or any other kind gives an empty string.
  if (auto t = std::get_if<Timestamp>(&value->storage()))
    return parse_date(std::optional<Timestamp>(*t), settings);
  return {};
}

namespace {

bool emoji_code_point(char32_t c) {
  // A code point counts as emoji when it falls in one of these ranges or equals one of these
  // points.
  return (c >= 0x1F300 && c <= 0x1F9FF) || (c >= 0x1FA00 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) ||
         (c >= 0x1F600 && c <= 0x1F64F) || (c >= 0x1F680 && c <= 0x1F6FF) || (c >= 0x1F1E0 && c <= 0x1F1FF) ||
         (c >= 0x2300 && c <= 0x23FF) || (c >= 0x2B50 && c <= 0x2B55) || (c >= 0xFE00 && c <= 0xFE0F) ||
         c == 0x200D || c == 0x3030 || c == 0x25AA || c == 0x25AB || c == 0x25B6 || c == 0x25C0 ||
         (c >= 0x25FB && c <= 0x25FE);
}

bool short_code_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// Example: "hi :wave: there" gives "hi  there", and the double blank stays. "::" and an unclosed
// ":abc" are kept, since a code needs at least one name character and a closing colon.
std::string demojify(std::string_view text) {
  // Short codes first, leftmost and without overlap, so "10:30:45" loses ":30:".
  std::string without_codes;
  without_codes.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ':') {
      std::size_t j = i + 1;
      while (j < text.size() && short_code_char(text[j])) ++j;
      if (j > i + 1 && j < text.size() && text[j] == ':') {
        i = j + 1;
        continue;
      }
    }
    without_codes += text[i++];
  }
  std::string out;
  out.reserve(without_codes.size());
  i = 0;
  while (i < without_codes.size()) {
    std::size_t start = i;
    // next_utf8 moves i past one code point, and the original bytes are copied, so kept text is
    // unchanged byte for byte.
    char32_t c = next_utf8(without_codes, i);
    if (!emoji_code_point(c)) out.append(without_codes, start, i - start);
  }
  return out;
}

namespace {

std::string shown_kind(std::string_view kind) {
  // "image" gives "Image", "VIDEO" gives "Video", "gifv" gives "GIFV" and an empty kind gives
  // "Media".
  if (kind.empty()) kind = "media";
  if (kind == "gifv") return "GIFV";
  std::string out(kind);
  for (std::size_t k = 0; k < out.size(); ++k) {
    char& c = out[k];
    if (k == 0 && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (k > 0 && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

void append_media(std::string& out, std::string_view kind, std::string_view description) {
  out += " (";
  out += shown_kind(kind);
  // Gives " (Image) description: a cat" or " (Video) with no description".
  if (description.empty()) {
    out += ") with no description";
  } else {
    out += ") description: ";
    out += description;
  }
}

std::string_view json_text(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

}  // namespace

std::string media_clause(const std::vector<UniversalMedia>& media) {
  std::string out;
  for (const auto& m : media) {
    std::string_view description = m.description ? std::string_view(*m.description) : std::string_view();
    append_media(out, m.type, description);
  }
  return out;
}

std::string media_clause(const nlohmann::json& media) {
  std::string out;
  if (!media.is_array()) return out;
  for (const auto& m : media) {
    std::string_view description = json_text(m, "description");
    // JSON media read "description" first and then "alt"; a list that is not an array gives
    // nothing.
    if (description.empty()) description = json_text(m, "alt");
    append_media(out, json_text(m, "type"), description);
  }
  return out;
}

namespace {

void replace_everywhere(std::string& text, std::string_view from, std::string_view to) {
  // An empty pattern is a no-op. The output is built once, and the inserted text is never searched
  // again, so a replacement containing the pattern cannot loop.
  if (from.empty()) return;
  std::size_t pos = text.find(from);
  if (pos == std::string::npos) return;
  std::string out;
  out.reserve(text.size() + to.size());
  std::size_t copied = 0;
  while (pos != std::string::npos) {
    out.append(text, copied, pos - copied);
    out += to;
    copied = pos + from.size();
    pos = text.find(from, copied);
  }
  out.append(text, copied, std::string::npos);
  text = std::move(out);
}

std::optional<std::string_view> alias_for(const Aliases* aliases, const Field& id) {
  // No aliases, an empty map or no id all give no alias; the id is matched by its text form.
  if (!aliases || aliases->empty() || !id) return std::nullopt;
  auto it = aliases->find(id->to_text());
  if (it == aliases->end()) return std::nullopt;
  return std::string_view(it->second);
}

std::string text_of(const Field& f) {
  return f ? f->to_text() : std::string();
}

// The body that `$text$` stands for.
std::string prepare_body(const FieldValue& item, const RenderSettings& settings) {
  // A non-empty "text", such as a wrapper's rendered body, is used as is. Only when it is empty is
  // content read, from the boost if it is present and not null, else from the item. Media
  // descriptions are appended only in that case.
  std::string body = text_of(item.read("text"));
  bool from_content = false;
  Field reblog;
  if (body.empty()) {
    reblog = item.read("reblog");
    const FieldValue* source = (reblog && !reblog->is_null()) ? &*reblog : &item;
    Field content = source->read("content");
    body = strip_html(content ? content->to_text() : std::string());
    from_content = true;
  }
  if (settings.demojify_post) body = demojify(body);
  if (from_content && settings.include_media_descriptions) {
    const FieldValue* source = (reblog && !reblog->is_null()) ? &*reblog : &item;
    Field media = source->read("media_attachments");
    if (media) {
      // Media may be held as a pointer to the typed list or as JSON.
      if (auto list = std::get_if<const std::vector<UniversalMedia>*>(&media->storage()))
        body += media_clause(**list);
      else if (auto j = media->json())
        body += media_clause(*j);
    }
  }
  return body;
}

void fill_dotted(std::string& out, const FieldValue& item, std::string_view name,
                 const RenderSettings& settings, const Aliases* aliases) {
  // Each part of the path is read from the value before it, so "$account.display_name$" reads
  // account and then display_name. A null at any step empties the placeholder.
  std::string placeholder = "$" + std::string(name) + "$";
  FieldValue current = item;
  FieldValue parent = item;
  std::string_view last;
  bool ended_null = false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = name.find('.', start);
    std::string_view part =
        name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    parent = current;
    last = part;
    Field next = current.read(part);
    current = next ? *next : FieldValue();
    if (current.is_null()) {
      ended_null = true;
      break;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (ended_null) {
    replace_everywhere(out, placeholder, "");
    return;
  }
  std::string value;
  // For a final name part, the alias is looked up by the parent's id, and when demojify blanks the
  // name the parent's acct is used.
  if (last == "name" || last == "display_name") {
    if (auto alias = alias_for(aliases, parent.read("id"))) {
      value = std::string(*alias);
    } else if (settings.demojify) {
      value = demojify(current.to_text());
      if (trim_unicode(value).empty()) {
        Field acct = parent.read("acct");
        value = acct ? acct->to_text() : current.to_text();
      }
    } else {
      value = current.to_text();
    }
  } else if (last == "note") {
    value = strip_html(current.to_text());
  } else {
    value = current.to_text();
  }
  replace_everywhere(out, placeholder, value);
}

void fill_plain(std::string& out, const FieldValue& item, std::string_view name,
                const RenderSettings& settings, const Aliases* aliases) {
  Field value = item.read(name);
  if (!value) return;  // the item lacks it: the placeholder stays as typed
  std::string placeholder = "$" + std::string(name) + "$";
  // Unlike dotted paths, a missing field leaves the placeholder. Name fields prefer the item's
  // alias, then a demojified name with acct as the fallback.
  if (name == "name" || name == "display_name") {
    if (auto alias = alias_for(aliases, item.read("id"))) {
      replace_everywhere(out, placeholder, *alias);
      return;
    }
    if (settings.demojify) {
      std::string cleaned = demojify(value->to_text());
      if (trim_unicode(cleaned).empty()) cleaned = text_of(item.read("acct"));
      replace_everywhere(out, placeholder, cleaned);
      return;
    }
  }
  // Only a plain "created_at" is formatted as a date; "note" has its HTML stripped.
  if (name == "created_at") {
    replace_everywhere(out, placeholder, parse_date_of(value, settings));
  } else if (name == "note") {
    replace_everywhere(out, placeholder, strip_html(value->to_text()));
  } else {
    replace_everywhere(out, placeholder, value->to_text());
  }
}

}  // namespace

std::string template_to_string(const FieldValue& item, std::string_view templ, const RenderSettings& settings,
                               const Aliases* aliases) {
  // An empty template means the post template.
  if (templ.empty()) templ = settings.post_template;
  std::string out(templ);
  std::string body;
  bool has_text = templ.find("$text$") != std::string_view::npos;
  // The body is built first but inserted last. Other placeholders are already filled by then, so
  // "$name$" typed inside a post is never filled.
  if (has_text) body = prepare_body(item, settings);

  std::size_t word_start = 0;
  // Words split at blanks, and each word names at most one placeholder: the text between its first
  // and second '$', or to the word's end. For example, "($display_name$):" gives display_name. The
  // <= lets the last word be read.
  while (word_start <= templ.size()) {
    std::size_t word_end = templ.find(' ', word_start);
    if (word_end == std::string_view::npos) word_end = templ.size();
    std::string_view word = templ.substr(word_start, word_end - word_start);
    word_start = word_end + 1;
    std::size_t first = word.find('$');
    if (first == std::string_view::npos) continue;
    std::size_t second = word.find('$', first + 1);
    std::string_view name = word.substr(
        first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
    if (name == "text") continue;
    // A name that appears in several words is filled at its first word, and later calls find
    // nothing left to replace.
    try {
      if (name.find('.') != std::string_view::npos)
        fill_dotted(out, item, name, settings, aliases);
      else
        fill_plain(out, item, name, settings, aliases);
    } catch (const std::exception&) {
      // One placeholder that cannot be filled leaves the rest of the line alone.
    }
  }
  if (has_text) replace_everywhere(out, "$text$", body);
  return out;
}

}  // namespace quelto
