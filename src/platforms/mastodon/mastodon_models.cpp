/*
 * Turns Mastodon JSON objects (posts, accounts, media, mentions, notifications) into the
 * platform-neutral records. Each public entry point packs its input into one PackedTree and hands
 * that tree down to the private converters. Each converter stores `tree.view(part)` of its own
 * object as `platform_data`. `status_from` recurses into a post's boost and quote, and calls
 * `user_from`, `media_from` and `mention_from` for its parts. The small member readers turn
 * absent, null or wrongly typed members into defaults, so only a few malformed shapes raise
 * InvalidResponse.
 */
#include "platforms/mastodon/mastodon_models.h"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>

#include "models/html_text.h"
#include "net/errors.h"
#include "net/json.h"

namespace quelto {
namespace {

using nlohmann::json;

// --- reading members ---------------------------------------------------------

const json* member(const json& object, std::string_view key) {
  return json_member(object, key);
}

// Any member that is not a text (a number, null, an object) gives the fallback. For example, a
// media object without "type" gets "unknown".
std::string text_or(const json& object, std::string_view key, std::string fallback = {}) {
  const json* m = member(object, key);
  if (!m || !m->is_string()) return fallback;
  return m->get_ref<const std::string&>();
}

// An absent "id" gives an empty text; a present one, text or number, goes through json_id_text.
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
  // Any other kind, such as a boolean or an object, also reads as absent.
  return std::nullopt;
}

// An id that may be absent, null, empty or a number.
std::optional<std::string> optional_id(const json& object, std::string_view key) {
  const json* m = member(object, key);
  if (!m || m->is_null()) return std::nullopt;
  std::string id = json_id_text(*m);
  // An empty id counts as absent, so `"in_reply_to_id": ""` gives no reply target.
  if (id.empty()) return std::nullopt;
  return id;
}

std::int64_t count_of(const json& object, std::string_view key) {
  // 0 is the default handed to json_int for a count that cannot be read.
  return json_int(object, key, 0);
}

bool flag_of(const json& object, std::string_view key) {
  return json_bool(object, key, false);
}

json passed_through(const json& object, std::string_view key) {
  const json* m = member(object, key);
  return m ? *m : json();
}

// Cut to microseconds. Used as `created_at` when a post or notification carries no readable time.
Timestamp now_utc() {
  return utc_timestamp(
      std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
}

// An empty text counts as blank, because the loop never runs. Each byte is passed to isspace as
// unsigned char, since a negative char there is undefined behaviour.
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

// Preference order: "_misskey_content", then source.content when source.mediaType is empty or
// "text/plain", then "text", then the stripped HTML. For example, a source with mediaType
// "text/markdown" is passed over and "text" is tried next. Blank texts are skipped at every step.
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

// An absent key gives an empty list. A present one that is not an array, null included, throws.
// Items that are not objects are dropped, so [{...}, 5] yields one record.
template <class T, class Convert>
std::vector<T> convert_list(const json& status, const PackedTree& tree, std::string_view key,
                            Convert convert) {
  std::vector<T> out;
  const json* list = member(status, key);
  if (!list) return out;
  if (!list->is_array()) throw InvalidResponse("A post's " + std::string(key) + " is not a list");
  out.reserve(list->size());
  for (const auto& item : *list) {
    if (item.is_object()) out.push_back(convert(item, tree));
  }
  return out;
}

}  // namespace

namespace mastodon {

// One reduction for every place that turns HTML into a line of text.
std::string decode_html_entities(std::string_view text) {
  return quelto::decode_html_entities(text);
}

std::string strip_html(std::string_view html) {
  return quelto::strip_html(html);
}

std::optional<Timestamp> parse_datetime(std::string_view text) {
  // An empty text gives nothing without calling parse_timestamp.
  if (text.empty()) return std::nullopt;
  return parse_timestamp(text);
}

std::optional<Timestamp> parse_datetime(const json& value) {
  // Null and numbers fall here, so a null "created_at" leaves the time unset.
  if (!value.is_string()) return std::nullopt;
  return parse_datetime(std::string_view(value.get_ref<const std::string&>()));
}

}  // namespace mastodon

namespace {

// The converters below read the parsed answer and give each record a view
// of the one packed copy of it: a post's author, its boost, its quote and
// their media share the top record's storage instead of each holding a copy.
UserPtr user_from(const json& user, const PackedTree& tree) {
  if (!user.is_object()) return nullptr;
  std::string acct = text_or(user, "acct");
  std::string display_name = text_or(user, "display_name");
  // An account with an empty display name shows its acct instead.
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
      .platform_data = tree.view(user),
      .platform = "mastodon",
  });
}

UniversalMedia media_from(const json& media, const PackedTree& tree) {
  return UniversalMedia{
      .id = id_of(media),
      .type = text_or(media, "type", "unknown"),
      .url = text_or(media, "url"),
      .preview_url = optional_text(media, "preview_url"),
      .description = optional_text(media, "description"),
      .platform_data = tree.view(media),
  };
}

UniversalMention mention_from(const json& mention, const PackedTree& tree) {
  return UniversalMention{
      .id = id_of(mention),
      .acct = text_or(mention, "acct"),
      .username = text_or(mention, "username"),
      .url = optional_text(mention, "url"),
      .platform_data = tree.view(mention),
  };
}

// `nesting` counts the posts this one sits inside: a boost or quote beyond
// kMaxPostNesting reads as absent.
StatusPtr status_from(const json& status, const PackedTree& tree, int nesting = 0) {
  // Null or non-object input gives null. Callers such as convert_list's users depend on this
  // rather than checking first.
  if (!status.is_object()) return nullptr;
  std::string content;
  // Absent content stays empty without a check. A text is taken. Null is accepted only when
  // _misskey_content, text or source.content supplies text, otherwise it throws. Any other kind (a
  // number, say) is left empty without an error.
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
  // When content stayed empty this comes from strip_html of an empty text, unless one of the other
  // text members is usable.
  std::string text = plain_text_of(status, content);

  StatusPtr reblog;
  StatusPtr quote;
  // The top post is nesting 0 and its boost or quote is 1. Once `nesting` reaches kMaxPostNesting,
  // that post's own boost and quote are not read at all, which bounds the recursion on deeply
  // nested answers.
  if (nesting < kMaxPostNesting) {
    if (const json* r = member(status, "reblog"); r && r->is_object())
      reblog = status_from(*r, tree, nesting + 1);
    if (const json* q = member(status, "quote"); q && q->is_object()) {
      const json* quoted = member(*q, "quoted_status");
      // A quote may wrap the post in "quoted_status" or be the post itself. If quoted_status is
      // missing or null, the quote object is converted as the post.
      quote = status_from(quoted && quoted->is_object() ? *quoted : *q, tree, nesting + 1);
    }
  }
  const json* created = member(status, "created_at");
  // An absent or unreadable time is replaced by now_utc below, so `created_at` is always set.
  std::optional<Timestamp> when = created ? mastodon::parse_datetime(*created) : std::nullopt;
  // An account that is present but not an object makes user_from return null.
  const json* account = member(status, "account");

  return std::make_shared<UniversalStatus>(UniversalStatus{
      .id = id_of(status),
      .account = account ? user_from(*account, tree) : nullptr,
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
      .media_attachments = convert_list<UniversalMedia>(status, tree, "media_attachments", media_from),
      .mentions = convert_list<UniversalMention>(status, tree, "mentions", mention_from),
      .url = optional_text(status, "url"),
      .visibility = optional_text(status, "visibility"),
      .spoiler_text = optional_text(status, "spoiler_text"),
      .card = passed_through(status, "card"),
      .poll = passed_through(status, "poll"),
      .pinned = flag_of(status, "pinned"),
      .quote_approval = passed_through(status, "quote_approval"),
      .platform_data = tree.view(status),
      .platform = "mastodon",
  });
}

}  // namespace

// Each public converter packs only its own input once; the records nested under it get views into
// that same tree.
UserPtr mastodon_user_to_universal(const json& user) {
  return user.is_object() ? user_from(user, PackedTree(user)) : nullptr;
}

UniversalMedia mastodon_media_to_universal(const json& media) {
  return media_from(media, PackedTree(media));
}

UniversalMention mastodon_mention_to_universal(const json& mention) {
  return mention_from(mention, PackedTree(mention));
}

StatusPtr mastodon_status_to_universal(const json& status) {
  return status.is_object() ? status_from(status, PackedTree(status)) : nullptr;
}

StatusPtr mastodon_status_to_universal(json&& status) {
  // Forwards to the const-reference form.
  return mastodon_status_to_universal(static_cast<const json&>(status));
}

// The notification's account and post are converted against this one tree. Unlike the other
// records, `platform_data` is `tree.root()` rather than a view.
NotificationPtr mastodon_notification_to_universal(const json& source) {
  if (!source.is_object()) return nullptr;
  // The nested records view parts of this one packed copy.
  const PackedTree tree(source);
  const json& notification = source;
  const json* created = member(notification, "created_at");
  std::optional<Timestamp> when = created ? mastodon::parse_datetime(*created) : std::nullopt;
  const json* account = member(notification, "account");
  const json* status = member(notification, "status");
  return std::make_shared<UniversalNotification>(UniversalNotification{
      .id = id_of(notification),
      .type = text_or(notification, "type", "unknown"),
      .account = account ? user_from(*account, tree) : nullptr,
      .created_at = when ? *when : now_utc(),
      .status = status && status->is_object() ? status_from(*status, tree) : nullptr,
      .platform_data = tree.root(),
      .platform = "mastodon",
  });
}

}  // namespace quelto
