/*
 * Converts users, posts and notifications to cache rows, one column per field, and back again.
 * Writing flattens linked users and posts to their ids, and media, mentions, cards and polls to
 * JSON text. Reading fetches linked users and posts through the caller's lookup functions, so the
 * rows they name must already be readable. A column that is missing or does not decode gives the
 * field's empty value or a default instead of failing the whole row.
 */
#include "cache/serialization.h"

#include <chrono>
#include <cstdio>
#include <iostream>

namespace quelto::serialization {

using nlohmann::json;

// Each name is a column that user_to_row sets and row_to_user reads; a leading underscore marks a
// value kept in the user's extras rather than in one of its fields.
const std::vector<std::string_view> kUserColumns = {"id",
                                                    "acct",
                                                    "username",
                                                    "display_name",
                                                    "note",
                                                    "avatar",
                                                    "header",
                                                    "followers_count",
                                                    "following_count",
                                                    "statuses_count",
                                                    "created_at",
                                                    "url",
                                                    "bot",
                                                    "locked",
                                                    "platform",
                                                    "_instance_url"};

// The columns of status_to_row and row_to_status; the four JSON columns hold compact text, and
// reblog_id and quote_id hold only the linked post's id.
const std::vector<std::string_view> kStatusColumns = {"id",
                                                      "account_id",
                                                      "content",
                                                      "text",
                                                      "created_at",
                                                      "favourites_count",
                                                      "boosts_count",
                                                      "replies_count",
                                                      "in_reply_to_id",
                                                      "reblog_id",
                                                      "quote_id",
                                                      "url",
                                                      "visibility",
                                                      "spoiler_text",
                                                      "pinned",
                                                      "platform",
                                                      "media_attachments_json",
                                                      "mentions_json",
                                                      "card_json",
                                                      "poll_json",
                                                      "_notification_id",
                                                      "_original_status_id",
                                                      "_instance_url"};

// The columns of notification_to_row, where the user and the post are stored by id only.
const std::vector<std::string_view> kNotificationColumns = {"id",         "type",      "account_id",
                                                            "created_at", "status_id", "platform"};

namespace {

// An absent optional becomes SQL NULL rather than empty text, so reading it back gives nullopt
// again.
SqlValue optional_text(const std::optional<std::string>& value) {
  return value ? SqlValue(*value) : SqlValue(nullptr);
}

// Booleans are stored as the integers 1 and 0; reading treats any nonzero value as true.
SqlValue flag(bool value) {
  return std::int64_t{value ? 1 : 0};
}

// A column that row.text gives no value for reads as the empty string.
std::string text_or_empty(const Row& row, std::string_view column) {
  return row.text(column).value_or(std::string());
}

// A mark column: set only when it holds text that is not empty.
std::optional<std::string> mark_column(const Row& row, std::string_view column) {
  auto value = row.text(column);
  // Empty text counts as unset, so a blank mark never lands in the extras.
  if (value && value->empty()) return std::nullopt;
  return value;
}

// The current time (as a UTC instant with its zone), for posts whose stored
// time is missing.
Timestamp now_utc() {
  return utc_timestamp(
      std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
}

std::optional<json> decode_json(const Row& row, std::string_view column) {
  auto text = row.text(column);
  if (!text) return std::nullopt;
  // With exceptions off, malformed text gives a discarded value instead of throwing, and that
  // becomes nullopt.
  json value = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// Text that is not valid UTF-8 (a server's odd bytes) is written with
// replacement characters rather than losing the whole column.
std::string dump_json(const json& value) {
  // An indent of -1 gives compact one-line output, and non-ASCII characters stay unescaped.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The text of a JSON column; throws for a value JSON cannot hold.
SqlValue encode_json(const json& value) {
  // The check runs before dumping, so a value of a type JSON cannot hold is refused with an
  // exception that status_to_row catches.
  if (!is_json_serializable(value)) throw std::invalid_argument("value cannot be written as JSON");
  return dump_json(value);
}

}  // namespace

// Formats the date, a T and the time to whole seconds, then six fraction digits only when the
// fraction is not zero, then the offset as a sign and hours:minutes when there is one; with no
// time the column is NULL.
SqlValue datetime_to_str(const std::optional<Timestamp>& time) {
  if (!time) return nullptr;
  using namespace std::chrono;
  // Flooring to whole days also works for instants before the epoch, leaving a non-negative time
  // of day for hh_mm_ss.
  auto days = floor<std::chrono::days>(time->clock);
  year_month_day ymd{days};
  hh_mm_ss hms{time->clock - days};
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", int(ymd.year()),
                        unsigned(ymd.month()), unsigned(ymd.day()), int(hms.hours().count()),
                        int(hms.minutes().count()), int(hms.seconds().count()));
  std::string out(buf, std::size_t(n));
  if (auto micros = hms.subseconds().count(); micros != 0) {
    std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(micros));
    out += buf;
  }
  if (time->offset) {
    // The offset counts minutes: -90 gives the sign '-', then 90 / 60 = 1 and 90 % 60 = 30,
    // printed as -01:30.
    auto total = time->offset->count();
    char sign = total < 0 ? '-' : '+';
    if (total < 0) total = -total;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, int(total / 60), int(total % 60));
    out += buf;
  }
  return out;
}

// A null pointer for a missing column and any value that is not text give nullopt; text is left to
// parse_timestamp.
std::optional<Timestamp> str_to_datetime(const SqlValue* value) {
  if (!value) return std::nullopt;
  auto* text = std::get_if<std::string>(value);
  if (!text) return std::nullopt;
  return parse_timestamp(*text);
}

// --- users ------------------------------------------------------------------

Row user_to_row(const UniversalUser& user) {
  Row row;
  row.set("id", user.id);
  row.set("acct", user.acct);
  row.set("username", user.username);
  row.set("display_name", user.display_name);
  row.set("note", user.note);
  row.set("avatar", optional_text(user.avatar));
  row.set("header", optional_text(user.header));
  row.set("followers_count", user.followers_count);
  row.set("following_count", user.following_count);
  row.set("statuses_count", user.statuses_count);
  row.set("created_at", datetime_to_str(user.created_at));
  row.set("url", optional_text(user.url));
  row.set("bot", flag(user.bot));
  row.set("locked", flag(user.locked));
  row.set("platform", user.platform);
  // The instance URL comes from the user's extras mark, and is NULL when the mark is absent.
  row.set("_instance_url", optional_text(user.extras.get_text(mark::kInstanceUrl)));
  return row;
}

UserPtr row_to_user(const Row& row) {
  // Text fields default to empty strings and counts to 0, so a partly filled row still gives a
  // user.
  auto user = std::make_shared<UniversalUser>(UniversalUser{
      .id = text_or_empty(row, "id"),
      .acct = text_or_empty(row, "acct"),
      .username = text_or_empty(row, "username"),
      .display_name = text_or_empty(row, "display_name"),
      .note = text_or_empty(row, "note"),
      .avatar = row.text("avatar"),
      .header = row.text("header"),
      .followers_count = row.integer("followers_count").value_or(0),
      .following_count = row.integer("following_count").value_or(0),
      .statuses_count = row.integer("statuses_count").value_or(0),
      .created_at = str_to_datetime(row.find("created_at")),
      .url = row.text("url"),
      .bot = row.integer("bot").value_or(0) != 0,
      .locked = row.integer("locked").value_or(0) != 0,
      .platform_data = {},
      .platform = text_or_empty(row, "platform"),
  });
  // Only an instance URL that is not blank is put back into the extras.
  if (auto instance = mark_column(row, "_instance_url")) user->extras.set(mark::kInstanceUrl, *instance);
  return user;
}

// --- media and mentions -----------------------------------------------------

json media_to_dict(const UniversalMedia& media) {
  json object = json::object();
  object["id"] = media.id;
  object["type"] = media.type;
  object["url"] = media.url;
  // An absent optional is written as JSON null, which json_optional_text reads back as nullopt
  // because null is not a string.
  object["preview_url"] = media.preview_url ? json(*media.preview_url) : json();
  object["description"] = media.description ? json(*media.description) : json();
  return object;
}

namespace {

// Accepts an id sent as a string or as an integer: 42 becomes the text "42", while an id of
// another type, or none, drops the entry.
std::optional<std::string> json_id(const json& object) {
  auto it = object.find("id");
  if (it == object.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  return std::nullopt;
}

// A key that is absent or holds a non-string value gives the fallback.
std::string json_text(const json& object, const char* key, std::string fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::optional<std::string> json_optional_text(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<UniversalMedia> dict_to_media(const json& object) {
  // An entry that is not an object, or lacks a usable id, gives nullopt, and row_to_status skips
  // it instead of failing the whole list.
  if (!object.is_object()) return std::nullopt;
  auto id = json_id(object);
  if (!id) return std::nullopt;
  // A missing type defaults to "image" and a missing url to the empty string.
  return UniversalMedia{.id = *id,
                        .type = json_text(object, "type", "image"),
                        .url = json_text(object, "url", ""),
                        .preview_url = json_optional_text(object, "preview_url"),
                        .description = json_optional_text(object, "description"),
                        .platform_data = {}};
}

json mention_to_dict(const UniversalMention& mention) {
  json object = json::object();
  object["id"] = mention.id;
  object["acct"] = mention.acct;
  object["username"] = mention.username;
  object["url"] = mention.url ? json(*mention.url) : json();
  return object;
}

std::optional<UniversalMention> dict_to_mention(const json& object) {
  if (!object.is_object()) return std::nullopt;
  auto id = json_id(object);
  if (!id) return std::nullopt;
  return UniversalMention{.id = *id,
                          .acct = json_text(object, "acct", ""),
                          .username = json_text(object, "username", ""),
                          .url = json_optional_text(object, "url"),
                          .platform_data = {}};
}

// Walks the value recursively: each scalar type passes, as does an array or object made only of
// them, while the remaining types, such as binary and discarded values, fail.
bool is_json_serializable(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::string:
    case json::value_t::boolean:
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return true;
    case json::value_t::array:
      for (const auto& element : value)
        if (!is_json_serializable(element)) return false;
      return true;
    case json::value_t::object:
      // The keys of a JSON object are always strings, so only the values need checking.
      for (const auto& [key, element] : value.items())
        if (!is_json_serializable(element)) return false;
      return true;
    default:
      return false;
  }
}

// --- posts ------------------------------------------------------------------

Row status_to_row(const UniversalStatus& status) {
  Row row;
  row.set("id", status.id);
  // The author is stored by id only, and row_to_status fetches it back through its user lookup.
  row.set("account_id", status.account ? SqlValue(status.account->id) : SqlValue(nullptr));
  row.set("content", status.content);
  row.set("text", status.text);
  row.set("created_at", datetime_to_str(status.created_at));
  row.set("favourites_count", status.favourites_count);
  row.set("boosts_count", status.boosts_count);
  row.set("replies_count", status.replies_count);
  row.set("in_reply_to_id", optional_text(status.in_reply_to_id));
  // Boosted and quoted posts are stored by id, so they need rows of their own for the lookup in
  // row_to_status to find them.
  row.set("reblog_id", status.reblog ? SqlValue(status.reblog->id) : SqlValue(nullptr));
  row.set("quote_id", status.quote ? SqlValue(status.quote->id) : SqlValue(nullptr));
  row.set("url", optional_text(status.url));
  row.set("visibility", optional_text(status.visibility));
  row.set("spoiler_text", optional_text(status.spoiler_text));
  row.set("pinned", flag(status.pinned));
  row.set("platform", status.platform);

  // An empty list is written as NULL rather than "[]"; reading either back gives an empty list.
  SqlValue media = nullptr;
  if (!status.media_attachments.empty()) {
    json list = json::array();
    for (const auto& m : status.media_attachments) list.push_back(media_to_dict(m));
    media = dump_json(list);
  }
  row.set("media_attachments_json", std::move(media));

  SqlValue mentions = nullptr;
  if (!status.mentions.empty()) {
    json list = json::array();
    for (const auto& m : status.mentions) list.push_back(mention_to_dict(m));
    mentions = dump_json(list);
  }
  row.set("mentions_json", std::move(mentions));

  // Card and poll each in a guard of their own, so that one that cannot be
  // written leaves only its column empty.
  SqlValue card = nullptr;
  if (!status.card.is_null()) {
    try {
      card = encode_json(status.card);
    } catch (const std::exception&) {
      card = nullptr;  // silently: a card is only a preview
    }
  }
  row.set("card_json", std::move(card));

  SqlValue poll = nullptr;
  if (!status.poll.is_null()) {
    try {
      poll = encode_json(status.poll);
    } catch (const std::exception& e) {
      // A poll that cannot be written is reported on standard output, and its column is left NULL.
      std::cout << "[CACHE] Failed to serialize poll: " << e.what() << std::endl;
      poll = nullptr;
    }
  }
  row.set("poll_json", std::move(poll));

  // The notification id is a field of the post, while the other two marks come from its extras.
  row.set("_notification_id", optional_text(status.notification_id));
  row.set("_original_status_id", optional_text(status.extras.get_text(mark::kOriginalStatusId)));
  row.set("_instance_url", optional_text(status.extras.get_text(mark::kInstanceUrl)));
  return row;
}

StatusPtr row_to_status(const Row& row, const UserLookup& get_user, const StatusLookup& get_status) {
  UserPtr account;
  // An empty lookup function or an empty id leaves the author null without calling the lookup.
  if (auto account_id = row.text("account_id"); account_id && !account_id->empty() && get_user)
    account = get_user(*account_id);

  // Each JSON column on its own: one that does not decode gives its empty
  // value and the rest of the post still loads.
  std::vector<UniversalMedia> media;
  if (auto list = decode_json(row, "media_attachments_json"); list && list->is_array()) {
    for (const auto& entry : *list)
      if (auto m = dict_to_media(entry)) media.push_back(std::move(*m));
  }
  std::vector<UniversalMention> mentions;
  if (auto list = decode_json(row, "mentions_json"); list && list->is_array()) {
    for (const auto& entry : *list)
      if (auto m = dict_to_mention(entry)) mentions.push_back(std::move(*m));
  }
  json card;
  // Only a JSON object is kept as the card or the poll; any other decoded value leaves it null.
  if (auto value = decode_json(row, "card_json"); value && value->is_object()) card = std::move(*value);
  json poll;
  if (auto value = decode_json(row, "poll_json"); value && value->is_object()) poll = std::move(*value);

  StatusPtr reblog, quote;
  // Linked posts are resolved only when a lookup is given, and each takes whatever the lookup
  // returns, which may be null.
  if (get_status) {
    if (auto id = row.text("reblog_id"); id && !id->empty()) reblog = get_status(*id);
    if (auto id = row.text("quote_id"); id && !id->empty()) quote = get_status(*id);
  }

  // A post without a readable time gets the current time, unlike a user, whose created_at stays
  // optional.
  auto created = str_to_datetime(row.find("created_at"));
  // The replied-to author's id, the quote approval and the platform data have no column, so they
  // are always empty after reading.
  auto status = std::make_shared<UniversalStatus>(UniversalStatus{
      .id = text_or_empty(row, "id"),
      .account = std::move(account),
      .content = text_or_empty(row, "content"),
      .text = text_or_empty(row, "text"),
      .created_at = created ? *created : now_utc(),
      .favourites_count = row.integer("favourites_count").value_or(0),
      .boosts_count = row.integer("boosts_count").value_or(0),
      .replies_count = row.integer("replies_count").value_or(0),
      .in_reply_to_id = row.text("in_reply_to_id"),
      .in_reply_to_account_id = std::nullopt,
      .reblog = std::move(reblog),
      .quote = std::move(quote),
      .media_attachments = std::move(media),
      .mentions = std::move(mentions),
      .url = row.text("url"),
      .visibility = row.text("visibility"),
      .spoiler_text = row.text("spoiler_text"),
      .card = std::move(card),
      .poll = std::move(poll),
      .pinned = row.integer("pinned").value_or(0) != 0,
      .quote_approval = {},
      .platform_data = {},
      .platform = text_or_empty(row, "platform"),
      .notification_id = mark_column(row, "_notification_id"),
  });
  // Blank marks are skipped, matching the NULL that status_to_row writes when a mark is absent.
  if (auto original = mark_column(row, "_original_status_id"))
    status->extras.set(mark::kOriginalStatusId, *original);
  if (auto instance = mark_column(row, "_instance_url")) status->extras.set(mark::kInstanceUrl, *instance);
  return status;
}

// --- notifications ----------------------------------------------------------

Row notification_to_row(const UniversalNotification& notification) {
  Row row;
  row.set("id", notification.id);
  row.set("type", notification.type);
  // As with posts, the user and the post are stored by id and read back through the lookups.
  row.set("account_id", notification.account ? SqlValue(notification.account->id) : SqlValue(nullptr));
  row.set("created_at", datetime_to_str(notification.created_at));
  row.set("status_id", notification.status ? SqlValue(notification.status->id) : SqlValue(nullptr));
  row.set("platform", notification.platform);
  return row;
}

// Takes the account and the post through the lookups, skipping an empty id or a missing lookup,
// and uses the current time when created_at does not read.
NotificationPtr row_to_notification(const Row& row, const UserLookup& get_user,
                                    const StatusLookup& get_status) {
  UserPtr account;
  if (auto id = row.text("account_id"); id && !id->empty() && get_user) account = get_user(*id);
  StatusPtr status;
  if (auto id = row.text("status_id"); id && !id->empty() && get_status) status = get_status(*id);
  auto created = str_to_datetime(row.find("created_at"));
  return std::make_shared<UniversalNotification>(UniversalNotification{
      .id = text_or_empty(row, "id"),
      .type = text_or_empty(row, "type"),
      .account = std::move(account),
      .created_at = created ? *created : now_utc(),
      .status = std::move(status),
      .platform_data = {},
      .platform = text_or_empty(row, "platform"),
  });
}

}  // namespace quelto::serialization
