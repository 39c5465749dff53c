/*
 * Turns recorded Mastodon JSON into the shared user, status and notification records using small
 * lenient readers. A missing or mistyped member becomes an empty string, zero, false, an empty
 * optional or a null JSON value instead of throwing. status_from_mastodon calls user_from_mastodon
 * for the author and calls itself for a reblog and a quote, and notification_from_mastodon builds
 * on both. Each record keeps its whole source object as platform_data and is marked with the
 * platform "mastodon".
 */
#include "support/fixture_records.h"

namespace quelto::test {

namespace {

// Accepts a string as is and an integer as its decimal text, so an id recorded as 42 or as "42"
// reads the same. Any other type, or a missing key, gives an empty string.
std::string text_of(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  return {};
}

// Only a missing key or an explicit null is empty. A present value of another type, such as a
// boolean, still yields text_of's result, which is then an empty string.
std::optional<std::string> optional_text(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return text_of(object, key);
}

// Anything but an integer counts as 0, including floats and numeric strings.
std::int64_t count_of(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// A missing or unparsable time becomes a default Timestamp rather than an empty optional. The
// user's created_at instead keeps the optional that parse_timestamp returns.
Timestamp time_of(const nlohmann::json& object, const char* key) {
  auto text = text_of(object, key);
  return parse_timestamp(text).value_or(Timestamp{});
}

// Returns a copy of the member, or a null JSON value when it is absent. A null iterates as nothing
// and is not an object, so the loops and nested converters below treat it as absent.
nlohmann::json member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nlohmann::json() : *it;
}

}  // namespace

UserPtr user_from_mastodon(const nlohmann::json& a) {
  // Anything that is not an object gives a null pointer, including the null that member returns
  // for a missing account.
  if (!a.is_object()) return nullptr;
  auto user = std::make_shared<UniversalUser>(UniversalUser{
      .id = text_of(a, "id"),
      .acct = text_of(a, "acct"),
      .username = text_of(a, "username"),
      .display_name = text_of(a, "display_name").empty() ? text_of(a, "acct") : text_of(a, "display_name"),
      .note = text_of(a, "note"),
      .avatar = optional_text(a, "avatar"),
      .header = optional_text(a, "header"),
      .followers_count = count_of(a, "followers_count"),
      .following_count = count_of(a, "following_count"),
      .statuses_count = count_of(a, "statuses_count"),
      .created_at = parse_timestamp(text_of(a, "created_at")),
      .url = optional_text(a, "url"),
      .bot = a.value("bot", false),
      .locked = a.value("locked", false),
      .platform_data = a,
      .platform = "mastodon",
  });
  return user;
}

StatusPtr status_from_mastodon(const nlohmann::json& s) {
  if (!s.is_object()) return nullptr;
  std::vector<UniversalMedia> media;
  for (const auto& m : member(s, "media_attachments")) {
    media.push_back(UniversalMedia{.id = text_of(m, "id"),
                                   .type = text_of(m, "type"),
                                   .url = text_of(m, "url"),
                                   .preview_url = optional_text(m, "preview_url"),
                                   .description = optional_text(m, "description"),
                                   .platform_data = m});
  }
  std::vector<UniversalMention> mentions;
  for (const auto& m : member(s, "mentions")) {
    mentions.push_back(UniversalMention{.id = text_of(m, "id"),
                                        .acct = text_of(m, "acct"),
                                        .username = text_of(m, "username"),
                                        .url = optional_text(m, "url"),
                                        .platform_data = m});
  }
  StatusPtr quote;
  auto q = member(s, "quote");
  // A quote object may wrap the quoted post in quoted_status. When that member is absent, the
  // quote object itself is read as the post.
  if (q.is_object()) quote = status_from_mastodon(q.contains("quoted_status") ? q["quoted_status"] : q);
  // reblog stays null unless the status carries a reblog object, because the recursive call
  // rejects the null that member returns. boosts_count is read from reblogs_count.
  return std::make_shared<UniversalStatus>(UniversalStatus{
      .id = text_of(s, "id"),
      .account = user_from_mastodon(member(s, "account")),
      .content = text_of(s, "content"),
      .text = "",
      .created_at = time_of(s, "created_at"),
      .favourites_count = count_of(s, "favourites_count"),
      .boosts_count = count_of(s, "reblogs_count"),
      .replies_count = count_of(s, "replies_count"),
      .in_reply_to_id = optional_text(s, "in_reply_to_id"),
      .in_reply_to_account_id = optional_text(s, "in_reply_to_account_id"),
      .reblog = status_from_mastodon(member(s, "reblog")),
      .quote = quote,
      .media_attachments = std::move(media),
      .mentions = std::move(mentions),
      .url = optional_text(s, "url"),
      .visibility = optional_text(s, "visibility"),
      .spoiler_text = optional_text(s, "spoiler_text"),
      .card = member(s, "card"),
      .poll = member(s, "poll"),
      .pinned = s.value("pinned", false),
      .quote_approval = member(s, "quote_approval"),
      .platform_data = s,
      .platform = "mastodon",
  });
}

// A notification without a status or account member gets a null pointer for that field.
NotificationPtr notification_from_mastodon(const nlohmann::json& n) {
  return std::make_shared<UniversalNotification>(UniversalNotification{
      .id = text_of(n, "id"),
      .type = text_of(n, "type"),
      .account = user_from_mastodon(member(n, "account")),
      .created_at = time_of(n, "created_at"),
      .status = status_from_mastodon(member(n, "status")),
      .platform_data = n,
      .platform = "mastodon",
  });
}

}  // namespace quelto::test
