// The Mastodon backend's operations that change something on the server
// (posting, quoting, editing, actions on posts and users, lists) and its
// discovery reads.

#include <algorithm>

#include "base/logging.h"
#include "net/errors.h"
#include "net/json.h"
#include "platforms/mastodon/mastodon_account.h"
#include "platforms/mastodon/mastodon_detail.h"
#include "platforms/mastodon/mastodon_models.h"

namespace quelto {
namespace {

using nlohmann::json;

// A text option that is present and not empty.
std::optional<std::string> text_option(const Options& options, std::string_view key) {
  // json_member gives a pointer or null, and a value that is not a string is treated as absent
  // rather than converted, so {"language": 5} and {"language": ""} both yield nothing.
  const json* member = json_member(options, key);
  if (!member || !member->is_string() || member->get_ref<const std::string&>().empty()) return std::nullopt;
  return member->get<std::string>();
}

// True when the server took the request; a server failure is a plain no.
template <class Call>
bool accepted(Call&& call) {
  // Only RequestError is caught; any other exception thrown by the call still reaches the caller.
  try {
    call();
    return true;
  } catch (const RequestError&) {
    return false;
  }
}

// Only an answer that names the quoted post shows the quote was attached.
// Servers name it in different members: Mastodon in `quote` (the quote
// with its state and the post or its id), Fedibird and the Pleroma family
// in `quote_id` or `quoted_status_id` as well. A server that does not know
// the parameter publishes the post without it, and Mastodon then answers
// `"quote": null`, so a member counts only when it holds something.
bool carries_quote(const json& answer) {
  // The keys are tried in this order and the first one holding something decides; for example
  // {"quote": null, "quote_id": "7"} is accepted on the second key.
  for (const char* key : {"quote", "quote_id", "quoted_status_id"}) {
    const json* member = json_member(answer, key);
    if (!member || member->is_null()) continue;
    // An empty string, object or array counts as nothing. nlohmann::json reports a number or
    // boolean as never empty, so "quote_id": 0 counts as a quote.
    if (member->is_string() ? member->get_ref<const std::string&>().empty() : member->empty()) continue;
    return true;
  }
  return false;
}

// Strips every leading '#', not just one: "##rust" gives "rust", and "###" gives an empty string,
// which the hashtag calls refuse without asking the server.
std::string without_leading_hashes(const std::string& hashtag) {
  size_t start = hashtag.find_first_not_of('#');
  return start == std::string::npos ? std::string() : hashtag.substr(start);
}

std::vector<UserPtr> users_of(const json& list) {
  // Elements the user converter returns null for are dropped, so the result may be shorter than
  // the answer.
  if (!list.is_array()) throw InvalidResponse("The server's answer is not a list of users");
  std::vector<UserPtr> users;
  for (const auto& item : list) {
    if (UserPtr user = mastodon_user_to_universal(item)) users.push_back(std::move(user));
  }
  return users;
}

// kEmpty is a function-local static so the returned reference stays valid after return; a missing
// member and a member of another type both yield it.
const json& array_or_empty(const json& object, std::string_view key) {
  static const json kEmpty = json::array();
  const json* member = json_member(object, key);
  return member && member->is_array() ? *member : kEmpty;
}

// The flat description of a server from its answer to either version of
// the instance call.
ojson instance_map(const json& answer) {
  if (!answer.is_object()) throw InvalidResponse("The server's description could not be read");
  ojson info = ojson::object();
  // The newer answer names the server in "domain", the older in "uri"; "uri" is used only when
  // "domain" is missing or empty.
  std::string domain = json_string(answer, "domain");
  info["domain"] = domain.empty() ? json_string(answer, "uri") : domain;
  for (const char* key : {"title", "description", "version", "source_url"})
    info[key] = json_string(answer, key);
  // Copied as given, or an empty array when missing or not an array.
  info["languages"] = ojson(array_or_empty(answer, "languages"));

  ojson rules = ojson::array();
  for (const auto& rule : array_or_empty(answer, "rules")) {
    std::string text;
    // A rule may be an object with a "text" member or a plain string; any other shape is kept as
    // its JSON text, and rules whose text ends up empty are dropped.
    if (const json* t = json_member(rule, "text")) {
      text = t->is_string() ? t->get<std::string>() : t->dump();
    } else {
      text = rule.is_string() ? rule.get<std::string>() : rule.dump();
    }
    if (!text.empty()) rules.push_back(std::move(text));
  }
  info["rules"] = std::move(rules);

  // The newer answer nests email and account under "contact", the older keeps "email" and
  // "contact_account" at the top; a missing account becomes a null value.
  if (const json* contact = json_member(answer, "contact"); contact && contact->is_object()) {
    info["contact_email"] = json_string(*contact, "email");
    const json* account = json_member(*contact, "account");
    info["contact_account"] = account ? ojson(*account) : ojson();
  } else {
    info["contact_email"] = json_string(answer, "email");
    const json* account = json_member(answer, "contact_account");
    info["contact_account"] = account ? ojson(*account) : ojson();
  }

  ojson stats = ojson::object();
  // "active_month" comes from the newer answer's usage and the three counts from the older one's
  // stats; sections that are absent leave `stats` an empty object.
  if (const json* usage = json_member(answer, "usage")) {
    if (const json* users = json_member(*usage, "users"); users && users->is_object()) {
      stats["active_month"] = json_int(*users, "active_month");
    }
  }
  if (const json* counts = json_member(answer, "stats"); counts && counts->is_object()) {
    for (const char* key : {"user_count", "status_count", "domain_count"})
      stats[key] = json_int(*counts, key);
  }
  info["stats"] = std::move(stats);

  ojson registrations = ojson::object();
  // `registrations` stays an empty object when the member is missing or neither an object nor a
  // boolean.
  if (const json* reg = json_member(answer, "registrations")) {
    if (reg->is_object()) {
      registrations["enabled"] = json_bool(*reg, "enabled");
      registrations["approval_required"] = json_bool(*reg, "approval_required");
    } else if (reg->is_boolean()) {
      // The first version says yes or no and keeps approval beside it.
      registrations["enabled"] = reg->get<bool>();
      registrations["approval_required"] = json_bool(answer, "approval_required");
    }
  }
  info["registrations"] = std::move(registrations);

  ojson configuration = ojson::object();
  if (const json* config = json_member(answer, "configuration"); config && config->is_object()) {
    // A section is returned only when it is an object, so a malformed section is skipped rather
    // than read.
    auto section = [&](std::string_view name) -> const json* {
      const json* s = json_member(*config, name);
      return s && s->is_object() ? s : nullptr;
    };
    if (const json* s = section("statuses")) {
      for (const char* key : {"max_characters", "max_media_attachments", "characters_reserved_per_url"})
        configuration[key] = json_int(*s, key);
    }
    if (const json* s = section("media_attachments")) {
      configuration["supported_mime_types"] = ojson(array_or_empty(*s, "supported_mime_types"));
      for (const char* key : {"image_size_limit", "video_size_limit", "image_matrix_limit",
                              "video_matrix_limit", "video_frame_rate_limit"})
        configuration[key] = json_int(*s, key);
    }
    if (const json* s = section("polls")) {
      configuration["poll_max_options"] = json_int(*s, "max_options");
      configuration["poll_max_characters_per_option"] = json_int(*s, "max_characters_per_option");
      configuration["poll_min_expiration"] = json_int(*s, "min_expiration");
      configuration["poll_max_expiration"] = json_int(*s, "max_expiration");
    }
    if (const json* s = section("accounts")) {
      configuration["max_pinned_statuses"] = json_int(*s, "max_pinned_statuses");
      configuration["max_featured_tags"] = json_int(*s, "max_featured_tags");
    }
    if (const json* s = section("translation")) {
      configuration["translation_enabled"] = json_bool(*s, "enabled");
    }
  }
  info["configuration"] = std::move(configuration);
  return info;
}

}  // namespace

// --- posting ---

StatusPtr MastodonAccount::post(const std::string& text, const std::optional<std::string>& reply_to_id,
                                const std::optional<std::string>& visibility,
                                const std::optional<std::string>& spoiler_text, const Options& options) {
  json params = json::object();
  params["status"] = text;
  // Visibility is always sent: the caller's choice, else default_visibility.
  params["visibility"] = visibility.value_or(default_visibility);
  if (spoiler_text && !spoiler_text->empty()) params["spoiler_text"] = *spoiler_text;
  if (reply_to_id && !reply_to_id->empty()) params["in_reply_to_id"] = *reply_to_id;
  // Language is sent only as a non-empty string; any other value under "language" is dropped,
  // because the loop below skips that key.
  if (auto language = text_option(options, "language")) params["language"] = *language;
  if (options.is_object()) {
    for (const auto& [key, value] : options.items()) {
      // The named arguments above win over an option of the same name.
      if (value.is_null() || key == "language" || params.contains(key)) continue;
      params[key] = value;
    }
  }
  return mastodon_status_to_universal(api->status_post(params));
}

StatusPtr MastodonAccount::quote(const UniversalStatus& status, const std::string& text,
                                 const std::optional<std::string>& visibility, const Options& options) {
  // Visibility and language are shared by every form and by the plain post; no other member of
  // `options` is sent by quote.
  const std::string chosen_visibility = visibility.value_or(default_visibility);
  const std::optional<std::string> language = text_option(options, "language");
  auto params_with = [&](json params) {
    params["status"] = text;
    params["visibility"] = chosen_visibility;
    if (language) params["language"] = *language;
    return params;
  };

  // Another server's id means nothing here, or worse names an unrelated
  // post of this server: such a post is named by id only once found here.
  const bool read_elsewhere = status.extras.get_text(mark::kInstanceUrl).has_value();
  std::optional<std::string> quoted_id;
  // find_home_id may find nothing, and then only the address form (if any) and the plain post
  // remain.
  if (read_elsewhere) {
    quoted_id = find_home_id(status);
  } else {
    auto original = status.extras.get_text(mark::kOriginalStatusId);
    // A mention's own id is the notification's, so its post is named by `_original_status_id` when
    // that is set.
    quoted_id = original && !original->empty() ? *original : status.id;
  }
  std::optional<std::string> address;
  if (status.url && !status.url->empty()) address = *status.url;
  // An acct containing '@' belongs to another server; only then is the address form tried.
  const bool remote = status.account && status.account->acct.find('@') != std::string::npos;

  // Forms are tried in order: quoted_status_id, quote_id, quote_url. A post of this server with id
  // "42" and an acct without '@' gives just the first two.
  std::vector<json> forms;
  if (quoted_id && !quoted_id->empty()) {
    forms.push_back(params_with({{"quoted_status_id", *quoted_id}}));
    forms.push_back(params_with({{"quote_id", *quoted_id}}));
  }
  if (remote && address) forms.push_back(params_with({{"quote_url", *address}}));

  for (const auto& form : forms) {
    json answer;
    try {
      answer = api->status_post(form);
    } catch (const std::exception& e) {
      QLOG_DEBUG(get_logger("api"), "A quote form was refused: {}", e.what());
      continue;
    }
    if (carries_quote(answer)) return mastodon_status_to_universal(std::move(answer));
    // An answer that is not an object, or has no id, gives an empty text: nothing was published to
    // withdraw, so the next form is tried.
    std::string published = json_id_text(answer.is_object() ? answer.value("id", json()) : json());
    if (published.empty()) continue;
    // The server published the text without the quote. Take it back so the
    // text appears once, with the quote or the address.
    try {
      api->status_delete(published);
    } catch (const std::exception& e) {
      QLOG_WARNING(get_logger("api"), "A post published without its quote could not be withdrawn: {}",
                   e.what());
      // When the withdrawal fails, the quoteless post stays published and is returned rather than
      // publishing the text a second time.
      return mastodon_status_to_universal(std::move(answer));
    }
  }

  std::string link;
  if (address) {
    link = *address;
  } else {
    // The link takes the form base, "/@", acct, "/", id, with the base normalized from the post's
    // own server for a post read elsewhere, else this client's base address.
    std::string base = read_elsewhere ? normalize_instance_url(*status.extras.get_text(mark::kInstanceUrl))
                                      : api->base_url();
    // A post read elsewhere keeps its own id, since the base is its own server; a local one uses
    // quoted_id, which for a mention is the original post's id.
    std::string id = read_elsewhere || !quoted_id ? status.id : *quoted_id;
    link = base + "/@" + (status.account ? status.account->acct : std::string()) + "/" + id;
  }
  json plain = params_with(json::object());
  // Nothing here is caught, so a failure of the plain post reaches the caller.
  plain["status"] = text + "\n\n" + link;
  return mastodon_status_to_universal(api->status_post(plain));
}

StatusPtr MastodonAccount::edit(const std::string& status_id, const std::string& text,
                                const std::optional<std::string>&,
                                const std::optional<std::string>& spoiler_text,
                                const std::optional<std::vector<std::string>>& media_ids,
                                const std::optional<std::string>&, const Options& options) {
  // The visibility and language arguments are unnamed and never read, so an edit cannot change
  // either.
  json params = json::object();
  params["status"] = text;
  if (spoiler_text && !spoiler_text->empty()) params["spoiler_text"] = *spoiler_text;
  // An empty media list is treated like none and not sent.
  if (media_ids && !media_ids->empty()) params["media_ids"] = *media_ids;
  // Further members (`poll`, `sensitive`) as given; the named ones win, and
  // visibility and language are not the edit's to change.
  if (options.is_object()) {
    for (const auto& [key, value] : options.items()) {
      if (value.is_null() || params.contains(key) || key == "visibility" || key == "language") continue;
      params[key] = value;
    }
  }
  return mastodon_status_to_universal(api->status_update(status_id, params));
}

// --- actions ---

bool MastodonAccount::boost(const std::string& status_id) {
  // Each action below wraps one client call in `accepted`, turning a RequestError into false.
  return accepted([&] { api->status_reblog(status_id); });
}
bool MastodonAccount::unboost(const std::string& status_id) {
  return accepted([&] { api->status_unreblog(status_id); });
}
bool MastodonAccount::favourite(const std::string& status_id) {
  return accepted([&] { api->status_favourite(status_id); });
}
bool MastodonAccount::unfavourite(const std::string& status_id) {
  return accepted([&] { api->status_unfavourite(status_id); });
}
bool MastodonAccount::bookmark(const std::string& status_id) {
  return accepted([&] { api->status_bookmark(status_id); });
}
bool MastodonAccount::unbookmark(const std::string& status_id) {
  return accepted([&] { api->status_unbookmark(status_id); });
}
bool MastodonAccount::pin_status(const std::string& status_id) {
  return accepted([&] { api->status_pin(status_id); });
}
bool MastodonAccount::unpin_status(const std::string& status_id) {
  return accepted([&] { api->status_unpin(status_id); });
}
bool MastodonAccount::delete_status(const std::string& status_id) {
  return accepted([&] { api->status_delete(status_id); });
}
bool MastodonAccount::mute_conversation(const std::string& status_id) {
  // Not wrapped in `accepted`: a failure throws past this line and true is returned only after the
  // call came back.
  api->status_mute(status_id);
  return true;
}
bool MastodonAccount::unmute_conversation(const std::string& status_id) {
  api->status_unmute(status_id);
  return true;
}
bool MastodonAccount::follow(const std::string& user_id) {
  return accepted([&] { api->account_follow(user_id); });
}
bool MastodonAccount::unfollow(const std::string& user_id) {
  return accepted([&] { api->account_unfollow(user_id); });
}
bool MastodonAccount::block(const std::string& user_id) {
  return accepted([&] { api->account_block(user_id); });
}
bool MastodonAccount::unblock(const std::string& user_id) {
  return accepted([&] { api->account_unblock(user_id); });
}
bool MastodonAccount::mute(const std::string& user_id) {
  // Duration 0 means no end, and notifications are muted too.
  return mute(user_id, 0, true);
}
bool MastodonAccount::mute(const std::string& user_id, int duration, bool notifications) {
  // mute(id, 3600, false) sends notifications=false and duration=3600; a duration of 0 or less
  // sends no duration at all.
  QueryParams form{{"notifications", notifications ? "true" : "false"}};
  if (duration > 0) form.emplace_back("duration", std::to_string(duration));
  return accepted([&] { api->account_mute(user_id, form); });
}
bool MastodonAccount::unmute(const std::string& user_id) {
  return accepted([&] { api->account_unmute(user_id); });
}
bool MastodonAccount::accept_follow_request(const std::string& user_id) {
  return accepted([&] { api->follow_request_authorize(user_id); });
}
bool MastodonAccount::reject_follow_request(const std::string& user_id) {
  return accepted([&] { api->follow_request_reject(user_id); });
}
bool MastodonAccount::follow_hashtag(const std::string& hashtag) {
  std::string name = without_leading_hashes(hashtag);
  // A tag that is empty after stripping is refused without a request.
  if (name.empty()) return false;
  return accepted([&] { api->tag_follow(name); });
}
bool MastodonAccount::unfollow_hashtag(const std::string& hashtag) {
  std::string name = without_leading_hashes(hashtag);
  if (name.empty()) return false;
  return accepted([&] { api->tag_unfollow(name); });
}

// --- users and lists ---

std::vector<UserPtr> MastodonAccount::read_users_by_pages(
    MastodonPage (MastodonClient::*read)(const std::string&, const QueryParams&), const std::string& user_id,
    int limit, int max_pages) {
  std::vector<UserPtr> users;
  auto take = [&](const MastodonPage& page) {
    for (UserPtr& user : users_of(page.items)) {
      // Users are added to user_cache as each page is taken, so a later failing page still leaves
      // the earlier pages' users cached even though the result is empty.
      user_cache->add_user(user);
      users.push_back(std::move(user));
    }
  };
  MastodonPage last;
  try {
    // A failure of the first page gives an empty list, with nothing cached.
    last = ((*api).*read)(user_id, {{"limit", std::to_string(limit)}});
    take(last);
  } catch (const RequestError&) {
    return {};
  }
  // `pages` counts non-empty pages read. With max_pages 3 and full pages of 80, three pages are
  // read: the first sets pages to 1, the loop raises it to 2 and then 3 and stops, 240 users in
  // all. A max_pages of 0 or 1 reads only the first page.
  int pages = last.items.empty() ? 0 : 1;
  while (!last.items.empty() && pages < max_pages) {
    std::optional<MastodonPage> next;
    try {
      next = api->next_page(last);
      if (next) take(*next);
    } catch (const RequestError& e) {
      // A list cut short would pass for the whole one, and the relationship
      // lists built on it would name people wrongly (a follower on the lost
      // page would read as not following back): nothing rather than part.
      QLOG_DEBUG(get_logger("api"), "A later page of users failed: {}", e.what());
      return {};
    }
    // No next page, or an empty one, ends the walk with what has been gathered.
    if (!next || next->items.empty()) break;
    ++pages;
    last = std::move(*next);
  }
  return users;
}

std::vector<UserPtr> MastodonAccount::get_followers(const std::string& user_id, int limit, int max_pages) {
  return read_users_by_pages(&MastodonClient::account_followers, user_id, limit, max_pages);
}

std::vector<UserPtr> MastodonAccount::get_following(const std::string& user_id, int limit, int max_pages) {
  return read_users_by_pages(&MastodonClient::account_following, user_id, limit, max_pages);
}

std::vector<json> MastodonAccount::get_lists() {
  try {
    json answer = api->lists();
    // An answer that is not an array gives an empty list; null elements are dropped and the rest
    // moved out of the answer.
    if (!answer.is_array()) return {};
    std::vector<json> lists;
    for (auto& item : answer) {
      if (!item.is_null()) lists.push_back(std::move(item));
    }
    return lists;
  } catch (const RequestError&) {
    return {};
  }
}

std::vector<UserPtr> MastodonAccount::get_list_members(const std::string& list_id) {
  try {
    // Only the page returned by the first request is read; its next link is not followed.
    return users_of(api->list_accounts(list_id).items);
  } catch (const RequestError&) {
    return {};
  }
}

bool MastodonAccount::add_to_list(const std::string& list_id, const std::string& user_id) {
  // The user id is sent as a one-element list.
  return accepted([&] { api->list_accounts_add(list_id, {user_id}); });
}

bool MastodonAccount::remove_from_list(const std::string& list_id, const std::string& user_id) {
  return accepted([&] { api->list_accounts_delete(list_id, {user_id}); });
}

// --- discovery ---

std::vector<UserPtr> MastodonAccount::get_directory(int limit, const std::string& order, bool local) {
  try {
    // A limit above 80 is sent as 80; order and local are passed as given.
    return users_of(api->directory({{"limit", std::to_string(std::min(limit, 80))},
                                    {"order", order},
                                    {"local", local ? "true" : "false"}}));
  } catch (const RequestError&) {
    return {};
  }
}

std::vector<StatusPtr> MastodonAccount::get_trending_statuses(int limit) {
  try {
    // A limit above 40 is sent as 40.
    return convert_statuses(api->trending_statuses({{"limit", std::to_string(std::min(limit, 40))}}));
  } catch (const RequestError&) {
    return {};
  }
}

std::vector<ojson> MastodonAccount::get_trending_tags(int limit) {
  try {
    json answer = api->trending_tags({{"limit", std::to_string(std::min(limit, 20))}});
    std::vector<ojson> tags;
    // A non-array answer gives an empty list; elements that are not objects are skipped.
    if (!answer.is_array()) return tags;
    for (const auto& tag : answer) {
      if (!tag.is_object()) continue;
      tags.push_back(ojson{{"name", json_string(tag, "name")},
                           {"url", json_string(tag, "url")},
                           {"history", ojson(array_or_empty(tag, "history"))}});
    }
    return tags;
  } catch (const RequestError&) {
    return {};
  }
}

std::vector<ojson> MastodonAccount::get_trending_links(int limit) {
  try {
    json answer = api->trending_links({{"limit", std::to_string(std::min(limit, 20))}});
    std::vector<ojson> links;
    if (!answer.is_array()) return links;
    for (const auto& link : answer) {
      if (!link.is_object()) continue;
      ojson entry = ojson::object();
      // Each missing member becomes whatever json_string gives for it, so every entry has all five
      // keys.
      for (const char* key : {"title", "url", "description", "author_name", "provider_name"})
        entry[key] = json_string(link, key);
      links.push_back(std::move(entry));
    }
    return links;
  } catch (const RequestError&) {
    return {};
  }
}

std::vector<ojson> MastodonAccount::get_followed_hashtags(int limit) {
  try {
    // A limit above 200 is sent as 200, and only the first page is read.
    MastodonPage page = api->followed_tags({{"limit", std::to_string(std::min(limit, 200))}});
    std::vector<ojson> tags;
    for (const auto& tag : page.items) {
      if (!tag.is_object()) continue;
      tags.push_back(ojson{{"name", json_string(tag, "name")},
                           {"url", json_string(tag, "url")},
                           {"following", json_bool(tag, "following", true)}});
    }
    return tags;
  } catch (const RequestError&) {
    return {};
  }
}

ojson MastodonAccount::get_instance_info(const std::optional<std::string>& instance_url) {
  try {
    // A non-empty address reads another server through its unauthenticated client; otherwise this
    // account's signed-in client is used.
    std::shared_ptr<MastodonClient> client =
        instance_url && !instance_url->empty() ? get_or_create_remote_api(*instance_url) : api;
    json answer;
    try {
      answer = client->instance_v2();
      // A newer answer that is not an object is treated as a failure, so the older call is asked;
      // a failure of that one goes to the outer catch.
      if (!answer.is_object()) throw InvalidResponse("The server's description could not be read");
    } catch (const std::exception& e) {
      QLOG_DEBUG(get_logger("api"), "The newer server description failed, asking the older one: {}",
                 e.what());
      answer = client->instance_v1();
    }
    return instance_map(answer);
  } catch (const std::exception& e) {
    // Every failure, including creating the remote client and instance_map's InvalidResponse,
    // becomes {"error": message}.
    return ojson{{"error", e.what()}};
  }
}

void MastodonAccount::close() {
  // The pointer is taken out before close() runs, so timeline_cache is already null then; a second
  // call finds null and does nothing.
  std::shared_ptr<ClosableCache> cache = std::move(timeline_cache);
  timeline_cache = nullptr;
  if (cache) cache->close();
}

}  // namespace quelto
