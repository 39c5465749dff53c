#include "platforms/mastodon/mastodon_models.h"

#include <gumbo.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>

#include "net/errors.h"
#include "net/json.h"

namespace quelto {
namespace {

using nlohmann::json;

// --- reading members ---------------------------------------------------------

const json* member(const json& object, std::string_view key) {
  return json_member(object, key);
}

std::string text_or(const json& object, std::string_view key, std::string fallback = {}) {
  const json* m = member(object, key);
  if (!m || !m->is_string()) return fallback;
  return m->get_ref<const std::string&>();
}

std::string id_of(const json& object) {
  const json* m = member(object, "id");
  return m ? json_id_text(*m) : std::string();
}

// Absent or null: nothing; a text: itself; a number (an id): its digits.
std::optional<std::string> optional_text(const json& object, std::string_view key) {
  const json* m = member(object, key);
  if (!m || m->is_null()) return std::nullopt;
  if (m->is_string()) return m->get_ref<const std::string&>();
  if (m->is_number_integer()) return json_id_text(*m);
  return std::nullopt;
}

// An id that may be absent, null, empty or a number.
std::optional<std::string> optional_id(const json& object, std::string_view key) {
  const json* m = member(object, key);
  if (!m || m->is_null()) return std::nullopt;
  std::string id = json_id_text(*m);
  if (id.empty()) return std::nullopt;
  return id;
}

std::int64_t count_of(const json& object, std::string_view key) {
  return json_int(object, key, 0);
}

bool flag_of(const json& object, std::string_view key) {
  return json_bool(object, key, false);
}

json passed_through(const json& object, std::string_view key) {
  const json* m = member(object, key);
  return m ? *m : json();
}

Timestamp now_utc() {
  return utc_timestamp(
      std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
}

bool is_blank(std::string_view text) {
  for (unsigned char c : text) {
    if (!std::isspace(c)) return false;
  }
  return true;
}

// A text member that is a text and not blank.
const std::string* usable_text(const json& object, std::string_view key) {
  const json* m = member(object, key);
  if (!m || !m->is_string()) return nullptr;
  const std::string& text = m->get_ref<const std::string&>();
  return is_blank(text) ? nullptr : &text;
}

std::string plain_text_of(const json& status, const std::string& content) {
  if (const std::string* misskey = usable_text(status, "_misskey_content")) return *misskey;
  if (const json* source = member(status, "source"); source && source->is_object()) {
    std::string media_type = text_or(*source, "mediaType");
    if (media_type.empty() || media_type == "text/plain") {
      if (const std::string* text = usable_text(*source, "content")) return *text;
    }
  }
  if (const std::string* text = usable_text(status, "text")) return *text;
  return mastodon::strip_html(content);
}

template <class T, class Convert>
std::vector<T> convert_list(const json& status, std::string_view key, Convert convert) {
  std::vector<T> out;
  const json* list = member(status, key);
  if (!list) return out;
  if (!list->is_array()) throw InvalidResponse("A post's " + std::string(key) + " is not a list");
  out.reserve(list->size());
  for (const auto& item : *list) {
    if (item.is_object()) out.push_back(convert(item));
  }
  return out;
}

// --- HTML ----------------------------------------------------------------------

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// What HTML5 makes of a numeric reference.
std::uint32_t numeric_reference_value(std::uint64_t value) {
  static constexpr std::uint16_t windows_1252[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  if (value >= 0x80 && value <= 0x9F) return windows_1252[value - 0x80];
  return static_cast<std::uint32_t>(value);
}

// A named reference (with "&", and ";" when written) decoded through
// gumbo's HTML5 table; the text unchanged when it names nothing. Results
// are kept, since a few names recur.
std::string decode_named_reference(const std::string& reference) {
  static std::mutex mutex;
  static std::map<std::string, std::string> known;
  {
    std::lock_guard lock(mutex);
    if (auto it = known.find(reference); it != known.end()) return it->second;
  }
  std::string decoded = reference;
  // The reference holds only letters, digits, "&" and ";": nothing in it can
  // be read as markup.
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, reference.c_str(), reference.size());
  const GumboNode* body = nullptr;
  const GumboVector& root_children = output->root->v.element.children;
  for (unsigned i = 0; i < root_children.length; ++i) {
    auto* child = static_cast<const GumboNode*>(root_children.data[i]);
    if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY) body = child;
  }
  if (body) {
    std::string text;
    const GumboVector& children = body->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
      auto* child = static_cast<const GumboNode*>(children.data[i]);
      if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE) text += child->v.text.text;
    }
    decoded = text;
  }
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  std::lock_guard lock(mutex);
  if (known.size() < 4096) known.emplace(reference, decoded);
  return decoded;
}

bool ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_alnum(char c) {
  return ascii_alpha(c) || (c >= '0' && c <= '9');
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

// The tag between "<" and ">": what it leaves in the text.
enum class TagKind { blank, nothing };

TagKind tag_kind(std::string_view inside) {
  auto trim_right = [](std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
  };
  if (!inside.empty() && inside.front() == '/') {
    std::string_view name = trim_right(inside.substr(1));
    if (equals_ignoring_case(name, "p") || equals_ignoring_case(name, "div")) return TagKind::blank;
    return TagKind::nothing;
  }
  if (inside.size() >= 2 && equals_ignoring_case(inside.substr(0, 2), "br")) {
    std::string_view rest = trim_right(inside.substr(2));
    // "<br>", "<br/>", "<br />" (white space, then an optional slash).
    size_t i = 0;
    while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
    if (i < rest.size() && rest[i] == '/') ++i;
    if (i == rest.size()) return TagKind::blank;
  }
  return TagKind::nothing;
}

// Length of the UTF-8 white space at `s` (Unicode's White_Space, as a
// string split on white space sees it), or 0.
size_t white_space_length(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) return 1;
  if (c < 0xC2) return 0;
  auto byte = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  if (c == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2) {
    unsigned char b1 = byte(1), b2 = byte(2);
    if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
    if (b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
  }
  if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
  return 0;
}

}  // namespace

namespace mastodon {

std::string decode_html_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    i = amp;
    if (i + 1 < text.size() && text[i + 1] == '#') {
      size_t j = i + 2;
      bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
      if (hex) ++j;
      size_t digits_start = j;
      std::uint64_t value = 0;
      while (j < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[j]))
                                     : std::isdigit(static_cast<unsigned char>(text[j])))) {
        char c = text[j];
        int d = c <= '9' ? c - '0' : (std::tolower(c) - 'a' + 10);
        if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
        ++j;
      }
      if (j == digits_start) {  // "&#" with no digits stays as written
        out += '&';
        ++i;
        continue;
      }
      if (j < text.size() && text[j] == ';') ++j;
      append_utf8(out, numeric_reference_value(value));
      i = j;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && ascii_alnum(text[j])) ++j;
    if (j == i + 1 || !ascii_alpha(text[i + 1])) {
      out += '&';
      ++i;
      continue;
    }
    bool semicolon = j < text.size() && text[j] == ';';
    std::string_view name = text.substr(i + 1, j - i - 1);
    size_t end = semicolon ? j + 1 : j;
    // The ones every server writes, without a look-up.
    const char* quick = nullptr;
    if (semicolon) {
      if (name == "amp")
        quick = "&";
      else if (name == "lt")
        quick = "<";
      else if (name == "gt")
        quick = ">";
      else if (name == "quot")
        quick = "\"";
      else if (name == "apos")
        quick = "'";
      else if (name == "nbsp")
        quick = "\xC2\xA0";
    }
    if (quick) {
      out += quick;
    } else {
      out += decode_named_reference(std::string(text.substr(i, end - i)));
    }
    i = end;
  }
  return out;
}

std::string strip_html(std::string_view html) {
  // Tags first, so an escaped tag written in the text ("&lt;b&gt;") comes
  // out as literal brackets and stays.
  std::string untagged;
  untagged.reserve(html.size());
  size_t i = 0;
  while (i < html.size()) {
    size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) {
      untagged.append(html.substr(i));
      break;
    }
    untagged.append(html.substr(i, lt - i));
    size_t gt = html.find('>', lt + 1);
    if (gt == std::string_view::npos || gt == lt + 1) {
      untagged += '<';
      i = lt + 1;
      continue;
    }
    if (tag_kind(html.substr(lt + 1, gt - lt - 1)) == TagKind::blank) untagged += ' ';
    i = gt + 1;
  }
  std::string decoded =
      untagged.find('&') == std::string::npos ? std::move(untagged) : decode_html_entities(untagged);

  std::string out;
  out.reserve(decoded.size());
  bool pending_blank = false;
  for (size_t k = 0; k < decoded.size();) {
    if (size_t ws = white_space_length(decoded, k)) {
      pending_blank = !out.empty();
      k += ws;
      continue;
    }
    if (pending_blank) {
      out += ' ';
      pending_blank = false;
    }
    out += decoded[k++];
  }
  return out;
}

std::optional<Timestamp> parse_datetime(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return parse_timestamp(text);
}

std::optional<Timestamp> parse_datetime(const json& value) {
  if (!value.is_string()) return std::nullopt;
  return parse_datetime(std::string_view(value.get_ref<const std::string&>()));
}

}  // namespace mastodon

UserPtr mastodon_user_to_universal(const json& user) {
  if (!user.is_object()) return nullptr;
  std::string acct = text_or(user, "acct");
  std::string display_name = text_or(user, "display_name");
  if (display_name.empty()) display_name = acct;
  const json* created = member(user, "created_at");
  return std::make_shared<UniversalUser>(UniversalUser{
      .id = id_of(user),
      .acct = std::move(acct),
      .username = text_or(user, "username"),
      .display_name = std::move(display_name),
      .note = text_or(user, "note"),
      .avatar = optional_text(user, "avatar"),
      .header = optional_text(user, "header"),
      .followers_count = count_of(user, "followers_count"),
      .following_count = count_of(user, "following_count"),
      .statuses_count = count_of(user, "statuses_count"),
      .created_at = created ? mastodon::parse_datetime(*created) : std::nullopt,
      .url = optional_text(user, "url"),
      .bot = flag_of(user, "bot"),
      .locked = flag_of(user, "locked"),
      ._platform_data = user,
      ._platform = "mastodon",
  });
}

UniversalMedia mastodon_media_to_universal(const json& media) {
  return UniversalMedia{
      .id = id_of(media),
      .type = text_or(media, "type", "unknown"),
      .url = text_or(media, "url"),
      .preview_url = optional_text(media, "preview_url"),
      .description = optional_text(media, "description"),
      ._platform_data = media,
  };
}

UniversalMention mastodon_mention_to_universal(const json& mention) {
  return UniversalMention{
      .id = id_of(mention),
      .acct = text_or(mention, "acct"),
      .username = text_or(mention, "username"),
      .url = optional_text(mention, "url"),
      ._platform_data = mention,
  };
}

namespace {

// Builds the post from `status`; `owned`, when given, is the same object,
// moved into `_platform_data` at the end instead of copied.
StatusPtr convert_status(const json& status, json* owned) {
  if (!status.is_object()) return nullptr;
  std::string content;
  if (const json* c = member(status, "content")) {
    if (c->is_string()) {
      content = c->get_ref<const std::string&>();
    } else if (c->is_null() && !usable_text(status, "_misskey_content") && !usable_text(status, "text")) {
      const json* source = member(status, "source");
      if (!source || !source->is_object() || !usable_text(*source, "content")) {
        throw InvalidResponse("A post without any text");
      }
    }
  }
  std::string text = plain_text_of(status, content);

  StatusPtr reblog;
  if (const json* r = member(status, "reblog"); r && r->is_object())
    reblog = mastodon_status_to_universal(*r);
  StatusPtr quote;
  if (const json* q = member(status, "quote"); q && q->is_object()) {
    const json* quoted = member(*q, "quoted_status");
    quote = mastodon_status_to_universal(quoted && quoted->is_object() ? *quoted : *q);
  }
  const json* created = member(status, "created_at");
  std::optional<Timestamp> when = created ? mastodon::parse_datetime(*created) : std::nullopt;
  const json* account = member(status, "account");

  return std::make_shared<UniversalStatus>(UniversalStatus{
      .id = id_of(status),
      .account = account ? mastodon_user_to_universal(*account) : nullptr,
      .content = std::move(content),
      .text = std::move(text),
      .created_at = when ? *when : now_utc(),
      .favourites_count = count_of(status, "favourites_count"),
      .boosts_count = count_of(status, "reblogs_count"),
      .replies_count = count_of(status, "replies_count"),
      .in_reply_to_id = optional_id(status, "in_reply_to_id"),
      .in_reply_to_account_id = optional_id(status, "in_reply_to_account_id"),
      .reblog = std::move(reblog),
      .quote = std::move(quote),
      .media_attachments =
          convert_list<UniversalMedia>(status, "media_attachments", mastodon_media_to_universal),
      .mentions = convert_list<UniversalMention>(status, "mentions", mastodon_mention_to_universal),
      .url = optional_text(status, "url"),
      .visibility = optional_text(status, "visibility"),
      .spoiler_text = optional_text(status, "spoiler_text"),
      .card = passed_through(status, "card"),
      .poll = passed_through(status, "poll"),
      .pinned = flag_of(status, "pinned"),
      .quote_approval = passed_through(status, "quote_approval"),
      ._platform_data = owned ? std::move(*owned) : status,
      ._platform = "mastodon",
  });
}

}  // namespace

StatusPtr mastodon_status_to_universal(const json& status) {
  return convert_status(status, nullptr);
}

StatusPtr mastodon_status_to_universal(json&& status) {
  return convert_status(status, &status);
}

NotificationPtr mastodon_notification_to_universal(const json& notification) {
  if (!notification.is_object()) return nullptr;
  const json* created = member(notification, "created_at");
  std::optional<Timestamp> when = created ? mastodon::parse_datetime(*created) : std::nullopt;
  const json* account = member(notification, "account");
  const json* status = member(notification, "status");
  return std::make_shared<UniversalNotification>(UniversalNotification{
      .id = id_of(notification),
      .type = text_or(notification, "type", "unknown"),
      .account = account ? mastodon_user_to_universal(*account) : nullptr,
      .created_at = when ? *when : now_utc(),
      .status = status && status->is_object() ? mastodon_status_to_universal(*status) : nullptr,
      ._platform_data = notification,
      ._platform = "mastodon",
  });
}

}  // namespace quelto
