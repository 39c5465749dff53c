/*
 * Converts Bluesky's JSON answers into the program's platform-neutral users, posts, media,
 * mentions and notifications. Every member lookup goes through get_attr, which tries the
 * snake_case name and then its camelCase form, so one reader serves both spellings. The typed
 * readers built on it fall back to empty text, zero or false. bluesky_post_to_universal is the
 * hub: it unwraps a feed entry, turns a repost into a status whose reblog is the inner post, and
 * otherwise gathers text, author, time, reply target, card, media, quote, mentions and links.
 * Notifications and quoted posts reuse it. Nothing is shared between calls; only a missing or
 * unreadable time reads the clock.
 */
#include "platforms/bluesky/models.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>

#include "models/field.h"

namespace quelto::bluesky {

namespace {

// Platform tag written into every user, status and notification built here.
constexpr std::string_view kPlatform = "bluesky";

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps std::tolower's argument in range for bytes above 127; only
  // single-byte letters change case.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// get_attr returns a member that is present but null as such, so both checks are needed to treat
// JSON null like a missing member.
bool present(const json* v) {
  return v != nullptr && !v->is_null();
}

// A member that holds something: not missing, not null, not an empty text,
// list or object.
bool non_empty(const json* v) {
  if (!present(v)) return false;
  if (v->is_string()) return !v->get_ref<const std::string&>().empty();
  if (v->is_object() || v->is_array()) return !v->empty();
  return true;
}

Timestamp now_utc() {
  // Fallback time for a missing or unreadable date: the current UTC time floored to microseconds,
  // with no zone.
  return Timestamp{std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()),
                   std::nullopt};
}

std::string handle_user_part(const std::string& handle) {
  auto dot = handle.find('.');
  // "alice.bsky.social" gives "alice"; a handle without a dot, including an empty one, is returned
  // whole.
  return dot == std::string::npos ? handle : handle.substr(0, dot);
}

std::string profile_url(std::string_view handle) {
  return std::string(kWebBaseUrl) + "/profile/" + std::string(handle);
}

// The user who reposted, from a repost reason. Its rules differ from a
// profile's: placeholders for a missing DID or handle, "no_user" for a
// handle without a dot.
UserPtr reposter_from_reason(const json* reason) {
  // A null reason also ends here, since get_attr gives null for a non-object; its missing "$type"
  // then leaves the marker's name part empty.
  const json* by = get_attr(reason, "by");
  if (!present(by)) {
    return std::make_shared<UniversalUser>(UniversalUser{
        .id = "unknown",
        .acct = "unknown",
        .username = "unknown",
        .display_name = "[NO_BY:" + type_name(reason) + "]",
        .platform = std::string(kPlatform),
    });
  }
  std::string did = get_text(by, "did");
  std::string handle = get_text(by, "handle");
  std::string display = get_text(by, "display_name");
  std::string username = "no_user";
  // "bob.example.com" gives "bob"; "bob" or an empty handle keeps "no_user".
  if (auto dot = handle.find('.'); !handle.empty() && dot != std::string::npos)
    username = handle.substr(0, dot);
  return std::make_shared<UniversalUser>(UniversalUser{
      .id = did.empty() ? "no_did" : did,
      .acct = handle.empty() ? "no_handle" : handle,
      .username = username,
      .display_name = !display.empty()  ? display
                      : !handle.empty() ? handle
                                        : "?",
      .avatar = get_optional_text(by, "avatar"),
      .url = handle.empty() ? std::nullopt : std::optional<std::string>(profile_url(handle)),
      .platform_data = *by,
      .platform = std::string(kPlatform),
  });
}

// The id appends ":repost" to the inner post's URI so it differs from the original post's id. The
// time is the reason's indexed_at, the moment of the repost, and the reblog is the inner post
// converted on its own.
StatusPtr convert_repost_entry(const json* entry, const json* inner, const json* reason, const json* raw) {
  auto status = std::make_shared<UniversalStatus>(UniversalStatus{
      .id = get_text(inner, "uri") + ":repost",
      .account = reposter_from_reason(reason),
      .content = "",
      .text = "",
      .created_at = parse_bluesky_datetime(get_attr(reason, "indexed_at")),
      .reblog = bluesky_post_to_universal(inner),
      .platform_data = raw ? *raw : *entry,
      .platform = std::string(kPlatform),
  });
  return status;
}

// The quoted post of an embed, if any.
StatusPtr quote_from_embed(const json* embed) {
  // type_has matches a case-insensitive substring, so any type name containing "record" passes,
  // including the recordWithMedia embed.
  if (!type_has(embed, "record")) return nullptr;
  const json* rec = get_attr(embed, "record");
  if (!present(rec)) return nullptr;
  // Tried in order: a record that is itself a post view with an author, then one whose value
  // carries the author, then the nested record of a quote with media. The first match wins.
  if (const json* author = get_attr(rec, "author"); present(author))
    return bluesky_post_to_universal(rec, author);
  const json* value = get_attr(rec, "value");
  if (non_empty(value)) {
    if (const json* author = get_attr(value, "author"); present(author))
      return bluesky_post_to_universal(value, author);
  }
  // A quote with media holds its quoted post one level deeper: the embed's
  // record is itself a quote view whose record is the embedded post.
  if (type_has(embed, "recordWithMedia")) {
    const json* inner = get_attr(rec, "record");
    if (const json* author = get_attr(inner, "author"); present(author))
      return bluesky_post_to_universal(inner, author);
  }
  return nullptr;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == lower(prefix);
}

}  // namespace

json Card::to_json() const {
  // A missing image becomes JSON null rather than an absent key, so the card always has the same
  // four keys.
  return json{{"url", url},
              {"title", title},
              {"description", description},
              {"image", image ? json(*image) : json(nullptr)}};
}

std::string extract_rkey_from_uri(std::string_view uri) {
  if (uri.empty()) return {};
  auto slash = uri.rfind('/');
  return std::string(slash == std::string_view::npos ? uri : uri.substr(slash + 1));
}

std::string get_web_url(std::string_view handle, std::string_view rkey) {
  return profile_url(handle) + "/post/" + std::string(rkey);
}

// The first segment is kept as written; each later segment gets an upper-case first letter and a
// lower-cased rest. "display_name" gives "displayName" and "created_AT" gives "createdAt". Empty
// segments from "__" or a trailing "_" add nothing. The loop runs while start <= size so the last
// segment is still read.
std::string to_camel_case(std::string_view name) {
  std::string out;
  bool first = true;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('_', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (first) {
      out += part;
      first = false;
    } else if (!part.empty()) {
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
      out += lower(part.substr(1));
    }
    start = end + 1;
  }
  return out;
}

const json* get_attr(const json* object, std::string_view name) {
  if (!object || !object->is_object()) return nullptr;
  // The exact name wins, even when that member is null; the camelCase form is tried only when the
  // exact name is absent. For example, "indexed_at" finds "indexedAt".
  if (auto it = object->find(name); it != object->end()) return &*it;
  std::string camel = to_camel_case(name);
  if (auto it = object->find(camel); it != object->end()) return &*it;
  return nullptr;
}

std::string get_text(const json* object, std::string_view name, std::string fallback) {
  const json* v = get_attr(object, name);
  // A missing member, a null or any non-string value, such as a number, gives the fallback.
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

std::optional<std::string> get_optional_text(const json* object, std::string_view name) {
  const json* v = get_attr(object, name);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

long long get_count(const json* object, std::string_view name) {
  const json* v = get_attr(object, name);
  // Integers are read as they are. Floating values are truncated toward zero (12.9 gives 12), and
  // anything else, including a numeric string, gives 0.
  if (v && v->is_number_integer()) return v->get<long long>();
  if (v && v->is_number()) return static_cast<long long>(v->get<double>());
  return 0;
}

std::string type_name(const json* object) {
  return get_text(object, "$type");
}

bool type_has(const json* object, std::string_view word) {
  std::string type = type_name(object);
  // An object with no "$type" never matches, not even an empty word.
  return !type.empty() && lower(type).find(lower(word)) != std::string::npos;
}

Timestamp parse_bluesky_datetime(std::string_view text) {
  // Both an empty text and one parse_timestamp rejects fall back to now; an offset is folded into
  // UTC by utc().
  if (text.empty()) return now_utc();
  auto parsed = parse_timestamp(text);
  if (!parsed) return now_utc();
  return Timestamp{parsed->utc(), std::nullopt};
}

Timestamp parse_bluesky_datetime(const json* value) {
  // A number or other non-string time also falls back to now.
  if (!value || !value->is_string()) return now_utc();
  return parse_bluesky_datetime(value->get_ref<const std::string&>());
}

UserPtr bluesky_profile_to_universal(const json* profile, const json* raw) {
  if (!present(profile)) return nullptr;
  std::string handle = get_text(profile, "handle");
  std::string display = get_text(profile, "display_name");
  std::optional<Timestamp> created;
  // Unlike posts, a profile without a creation time gets nullopt rather than the current time.
  if (std::string c = get_text(profile, "created_at"); !c.empty()) created = parse_bluesky_datetime(c);
  return std::make_shared<UniversalUser>(UniversalUser{
      .id = get_text(profile, "did"),
      .acct = handle,
      .username = handle_user_part(handle),
      .display_name = display.empty() ? handle : display,
      .note = get_text(profile, "description"),
      .avatar = get_optional_text(profile, "avatar"),
      .header = get_optional_text(profile, "banner"),
      .followers_count = get_count(profile, "followers_count"),
      .following_count = get_count(profile, "follows_count"),
      .statuses_count = get_count(profile, "posts_count"),
      .created_at = created,
      .url = profile_url(handle),
      .platform_data = raw ? *raw : *profile,
      .platform = std::string(kPlatform),
  });
}

UniversalMedia bluesky_media_to_universal(const json& image) {
  std::string id = get_text(&image, "cid");
  std::string fullsize = get_text(&image, "fullsize");
  // Without a cid the id is the hash of the full-size URL. std::hash need only give the same value
  // within one run of the program, so such ids are not comparable across runs.
  if (id.empty()) id = std::to_string(std::hash<std::string>{}(fullsize));
  return UniversalMedia{
      .id = id,
      .type = "image",
      .url = fullsize,
      .preview_url = get_optional_text(&image, "thumb"),
      .description = get_optional_text(&image, "alt"),
      .platform_data = image,
  };
}

std::vector<UniversalMention> extract_mentions_from_facets(const json* facets) {
  std::vector<UniversalMention> out;
  if (!facets || !facets->is_array()) return out;
  for (const json& facet : *facets) {
    const json* features = get_attr(&facet, "features");
    if (!features || !features->is_array()) continue;
    for (const json& feature : *features) {
      if (!type_has(&feature, "mention")) continue;
      std::string did = get_text(&feature, "did");
      // The mention feature's DID fills id, acct and username alike. A mention without a DID is
      // still kept, with empty fields.
      out.push_back(UniversalMention{.id = did, .acct = did, .username = did, .platform_data = feature});
    }
  }
  return out;
}

std::vector<std::string> extract_links_from_facets(const json* facets) {
  std::vector<std::string> out;
  if (!facets || !facets->is_array()) return out;
  for (const json& facet : *facets) {
    const json* features = get_attr(&facet, "features");
    if (!features || !features->is_array()) continue;
    for (const json& feature : *features) {
      if (!type_has(&feature, "link")) continue;
      std::string uri = get_text(&feature, "uri");
      // Links are deduplicated in first-seen order, and empty URIs are skipped.
      if (!uri.empty() && std::find(out.begin(), out.end(), uri) == out.end()) out.push_back(uri);
    }
  }
  return out;
}

std::optional<Card> extract_card_from_embed(const json* embed) {
  if (!present(embed)) return std::nullopt;
  // An external link card is taken first; a quote with media is searched one level down through
  // its media part. Embeds of images, video or a plain record give no card.
  if (type_has(embed, "external")) {
    const json* external = get_attr(embed, "external");
    if (present(external)) {
      return Card{get_text(external, "uri"), get_text(external, "title"), get_text(external, "description"),
                  get_optional_text(external, "thumb")};
    }
  }
  if (type_has(embed, "recordWithMedia")) {
    const json* media = get_attr(embed, "media");
    if (present(media)) return extract_card_from_embed(media);
  }
  return std::nullopt;
}

std::vector<UniversalMedia> extract_media_from_embed(const json* embed) {
  std::vector<UniversalMedia> out;
  if (!present(embed)) return out;
  // Each branch returns, so images are checked before video and a quote with media only when
  // neither matches.
  if (type_has(embed, "images")) {
    const json* images = get_attr(embed, "images");
    if (images && images->is_array()) {
      for (const json& image : *images) out.push_back(bluesky_media_to_universal(image));
    }
    return out;
  }
  if (type_has(embed, "video")) {
    std::string url = get_text(embed, "playlist");
    // The streaming playlist is preferred over a plain url.
    if (url.empty()) url = get_text(embed, "url");
    out.push_back(UniversalMedia{
        .id = get_text(embed, "cid"),
        .type = "video",
        .url = url,
        .preview_url = get_optional_text(embed, "thumbnail"),
        .description = get_optional_text(embed, "alt"),
        .platform_data = *embed,
    });
    return out;
  }
  if (type_has(embed, "recordWithMedia")) {
    const json* media = get_attr(embed, "media");
    if (present(media)) return extract_media_from_embed(media);
  }
  return out;
}

StatusPtr bluesky_post_to_universal(const json* input, const json* author_arg, const json* raw) {
  if (!present(input)) return nullptr;

  const json* view = input;
  const json* reply_context = nullptr;
  // A feed entry wraps the post view under "post" and may add a reason and a reply context;
  // without that wrapper the input is itself the view.
  if (const json* inner = get_attr(input, "post"); present(inner) && inner->is_object()) {
    const json* reason = get_attr(input, "reason");
    if (present(reason) && type_has(reason, "repost")) return convert_repost_entry(input, inner, reason, raw);
    view = inner;
    reply_context = get_attr(input, "reply");
  }

  // Post views hold their record under "record", embedded posts under "value", and some inputs
  // carry text directly, so text and time are sought in that order.
  const json* record = get_attr(view, "record");
  const json* value = get_attr(view, "value");
  std::string uri = get_text(view, "uri");
  std::string rkey = extract_rkey_from_uri(uri);

  std::string text = get_text(record, "text");
  if (text.empty()) text = get_text(value, "text");
  if (text.empty()) text = get_text(view, "text");

  const json* author_obj = get_attr(view, "author");
  // The view's own author takes precedence; the caller's author is used only when the view has
  // none.
  if (!present(author_obj)) author_obj = author_arg;
  UserPtr author = bluesky_profile_to_universal(author_obj);

  std::string created = get_text(record, "created_at");
  if (created.empty()) created = get_text(value, "created_at");
  // With no creation time anywhere, indexed_at is used, and failing that parse_bluesky_datetime
  // gives the current time.
  if (created.empty()) created = get_text(view, "indexed_at");

  std::optional<std::string> in_reply_to;
  // The record's reply.parent.uri is the first source. The feed entry's reply context fills in
  // only when that is missing and the context's parent has an author.
  if (const json* reply = get_attr(record, "reply"); present(reply)) {
    if (const json* parent = get_attr(reply, "parent"); present(parent)) {
      if (const json* puri = get_attr(parent, "uri"); puri && puri->is_string())
        in_reply_to = puri->get<std::string>();
    }
  }
  std::string reply_to_handle;
  if (present(reply_context)) {
    const json* parent = get_attr(reply_context, "parent");
    if (const json* pauthor = get_attr(parent, "author"); present(pauthor)) {
      reply_to_handle = get_text(pauthor, "handle");
      if (!in_reply_to || in_reply_to->empty()) {
        std::string puri = get_text(parent, "uri");
        if (!puri.empty()) in_reply_to = puri;
      }
    }
  }
  // Replies to another account get the parent's handle prepended unless the text already starts
  // with it (case ignored). With handle "bob.bsky.social" and text "hi", the content becomes
  // "@bob.bsky.social hi". Replies to oneself and empty texts are left as they are.
  if (!reply_to_handle.empty() && !text.empty()) {
    bool already = starts_with_ci(text, "@" + reply_to_handle);
    bool to_self = author && lower(author->acct) == lower(reply_to_handle);
    if (!already && !to_self) text = "@" + reply_to_handle + " " + text;
  }

  const json* embed = get_attr(view, "embed");
  std::optional<Card> card = extract_card_from_embed(embed);
  const json* facets = get_attr(record, "facets");
  std::vector<std::string> links = extract_links_from_facets(facets);

  std::optional<std::string> url;
  // A web link needs both the author's handle and a record key; otherwise url stays empty.
  if (author && !author->acct.empty() && !rkey.empty()) url = get_web_url(author->acct, rkey);

  auto status = std::make_shared<UniversalStatus>(UniversalStatus{
      .id = uri,
      .account = author,
      .content = text,
      .text = text,
      .created_at = parse_bluesky_datetime(created),
      .favourites_count = get_count(view, "like_count"),
      .boosts_count = get_count(view, "repost_count"),
      .replies_count = get_count(view, "reply_count"),
      .in_reply_to_id = in_reply_to,
      .quote = quote_from_embed(embed),
      .media_attachments = extract_media_from_embed(embed),
      .mentions = extract_mentions_from_facets(facets),
      .url = url,
      .card = card ? card->to_json() : json(nullptr),
      .platform_data = raw ? *raw : *view,
      .platform = std::string(kPlatform),
  });
  // The extras entry is written only when at least one link facet was found.
  if (!links.empty()) status->extras.set(mark::kFacetLinks, json(links));
  return status;
}

std::string notification_type_for_reason(const json* reason) {
  if (!reason || !reason->is_string()) return "unknown";
  const std::string& r = reason->get_ref<const std::string&>();
  if (r == "like") return "favourite";
  if (r == "repost") return "reblog";
  if (r == "reply" || r == "quote") return "mention";
  // Other reasons pass through unchanged, so "follow" stays "follow".
  return r;
}

NotificationPtr bluesky_notification_to_universal(const json* notification) {
  if (!present(notification)) return nullptr;
  const json* reason = get_attr(notification, "reason");
  std::string reason_text = reason && reason->is_string() ? reason->get<std::string>() : std::string();
  const json* author = get_attr(notification, "author");
  StatusPtr status;
  // Only mentions, replies and quotes that carry a record get a status; likes, reposts and follows
  // have none. A reason that is not a string gives empty text and so no status.
  if (present(get_attr(notification, "record")) &&
      (reason_text == "mention" || reason_text == "reply" || reason_text == "quote")) {
    // The notification serves as both the post and its raw data, so its URI becomes the status id
    // and the whole notification its platform data.
    status = bluesky_post_to_universal(notification, author, notification);
  }
  return std::make_shared<UniversalNotification>(UniversalNotification{
      .id = get_text(notification, "uri"),
      .type = notification_type_for_reason(reason),
      .account = bluesky_profile_to_universal(author),
      .created_at = parse_bluesky_datetime(get_attr(notification, "indexed_at")),
      .status = status,
      .platform_data = *notification,
      .platform = std::string(kPlatform),
  });
}

}  // namespace quelto::bluesky
