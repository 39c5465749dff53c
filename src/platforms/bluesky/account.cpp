/*
 * Implements the Bluesky backend of the platform account interface over an XRPC client. Reads
 * query App View endpoints, convert posts, profiles and notifications into the platform-neutral
 * records, and add the users they carry to the account's user cache. Paged reads share one cursor
 * table, keyed per timeline. Each answer refreshes it, and a later call with max_id or cursor
 * reuses it; a mutex guards the table because operations run on the callers' threads. Most
 * operations run inside reported, which turns protocol errors, time-outs and refusals into a
 * report and an empty result. Writes create, put or delete records in the signed-in user's
 * repository, reading a post first where its CID is needed.
 */
#include "platforms/bluesky/account.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>
#include <set>
#include <utility>

#include "base/logging.h"
#include "net/json.h"
#include "platforms/registry.h"

namespace quelto::bluesky {

using nlohmann::json;

// Only quote posts are claimed. Every other flag keeps its false default, so supports_feature
// answers false for polls, lists, editing and the rest.
const PlatformCapabilities BlueskyAccount::kCapabilities{
    .platform_name = "bluesky",
    .supports_quote_posts = true,
};

namespace {

// Names this platform to the user cache and in the platform field of locally built statuses.
constexpr std::string_view kPlatform = "bluesky";
// Feed entries for reposts carry ids ending in this suffix, and operations that need the
// underlying post URI strip it first.
constexpr std::string_view kRepostSuffix = ":repost";

// Lower-cases byte by byte in ASCII. The unsigned char cast keeps tolower defined for bytes above
// 127, which pass through unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Clamps the limit into 1..kMaxPage before it is sent. A limit of zero or below asks for one item,
// and a limit above the maximum asks for kMaxPage.
std::string page_limit(int limit) {
  return std::to_string(std::clamp(limit, 1, BlueskyAccount::kMaxPage));
}

// Reads an option as text: a string as given, an integer in decimal. Anything else, a missing
// name, or an Options value that is not an object gives empty text, which callers treat as absent.
std::string option_text(const Options& options, const char* name) {
  if (!options.is_object()) return {};
  auto it = options.find(name);
  if (it == options.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  return {};
}

// Only a real JSON boolean counts. A missing name, a string "true" or a number gives nullopt, and
// the caller picks its own default.
std::optional<bool> option_bool(const Options& options, const char* name) {
  if (!options.is_object()) return std::nullopt;
  auto it = options.find(name);
  if (it == options.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// The first `count` characters (code points) of UTF-8 text.
std::string utf8_prefix(const std::string& text, size_t count) {
  // i is the byte index and seen the count of code points passed. Each step moves past a lead byte
  // and then any continuation bytes (10xxxxxx). For example, "héllo" with count 2 stops at byte 3,
  // just after the two-byte é, giving "hé".
  size_t i = 0, seen = 0;
  while (i < text.size() && seen < count) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++seen;
  }
  // Text with fewer than count characters comes back whole.
  return text.substr(0, i);
}

// The suffix is stripped only when something precedes it, so an id that is exactly ":repost" is
// kept as it is.
std::string strip_repost_suffix(std::string id) {
  if (id.size() > kRepostSuffix.size() && id.ends_with(kRepostSuffix))
    id.resize(id.size() - kRepostSuffix.size());
  return id;
}

// Returns null both for a missing member and for one that is not an array, so callers need only
// one check.
const json* array_member(const json& object, const char* name) {
  const json* v = get_attr(&object, name);
  return v && v->is_array() ? v : nullptr;
}

bool is_record_not_found(const XrpcError& e) {
  // The PDS answers a read of a missing record with 400 "RecordNotFound"
  // (older servers: InvalidRequest "Could not locate record").
  return e.error() == "RecordNotFound" ||
         (e.status() == 400 && lower(e.message()).find("could not locate record") != std::string::npos);
}

// Runs `body`; a protocol error, a time-out or one of our own refusals is
// reported under `name` and gives `empty`. Other failures pass.
template <class T, class Report, class Body>
T reported(const Report& report, std::string_view name, T empty, Body&& body) {
  try {
    return body();
  } catch (const XrpcError& e) {
    report(e, name);
  } catch (const XrpcTimeout& e) {
    report(e, name);
  } catch (const XrpcRefused& e) {
    report(e, name);
  }
  // Reached only after the report has run, so a caught failure always leaves a report behind the
  // empty value.
  return empty;
}

// "@" followed by a run of word characters (letters, digits and "_" of any
// script), dots and hyphens.
std::vector<std::string> at_runs(const std::string& text) {
  // Compiled once, on the first call, and kept for the process; the static initializer runs once
  // even if several threads call at the same time. PCRE2_UCP makes \w match letters and digits of
  // every script. A failed compile leaves null, and every call then returns an empty list.
  static pcre2_code* re = [] {
    int code = 0;
    PCRE2_SIZE offset = 0;
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(R"(@([\w.\-]+))"), PCRE2_ZERO_TERMINATED,
                         PCRE2_UTF | PCRE2_UCP, &code, &offset, nullptr);
  }();
  std::vector<std::string> out;
  if (!re) return out;
  // The match data is sized from the pattern, so its ovector holds the whole match and group 1.
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(re, nullptr);
  PCRE2_SIZE start = 0;
  // The condition start <= size lets the search also be tried at the very end of the text. Group
  // 1, the ovector range ov[2]..ov[3], is the text after "@".
  while (start <= text.size()) {
    int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0, md, nullptr);
    if (rc < 0) break;
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    out.emplace_back(text.substr(ov[2], ov[3] - ov[2]));
    // Resumes at the end of the match. If a match ended where it began, stepping one byte on keeps
    // the loop from finding it again.
    start = ov[1] > start ? ov[1] : start + 1;
  }
  pcre2_match_data_free(md);
  return out;
}

// Flattens a feed generator view into the record the feed lists use. with_id adds the URI as "id";
// with_uri_and_likes adds it as "uri" together with the like count. Name, description and creator
// handle are set in every case.
json feed_record(const json& generator, bool with_id, bool with_uri_and_likes) {
  json record = json::object();
  std::string uri = get_text(&generator, "uri");
  if (with_id) record["id"] = uri;
  if (with_uri_and_likes) record["uri"] = uri;
  record["name"] = get_text(&generator, "display_name");
  record["description"] = get_text(&generator, "description");
  record["creator"] = get_text(get_attr(&generator, "creator"), "handle");
  if (with_uri_and_likes) record["likes"] = get_count(&generator, "like_count");
  return record;
}

}  // namespace

BlueskyAccount::BlueskyAccount(Application* app, int index, std::shared_ptr<XrpcClient> client,
                               const json& profile, std::filesystem::path confpath,
                               std::optional<Config> prefs, ErrorReporter report)
    : PlatformAccount(app, index),
      client_(std::move(client)),
      confpath_(std::move(confpath)),
      prefs_(std::move(prefs)),
      report_(std::move(report)) {
  // me_ comes from the profile the caller signed in with. When that profile does not convert, me_
  // stays null and later code falls back to the client's handle and DID.
  me_ = bluesky_profile_to_universal(&profile);
  max_chars_ = kMaxChars;
  // The user cache is keyed by config path, platform and the user's id (empty without a profile).
  // It is loaded here, before any read can add to it.
  user_cache = std::make_shared<UserCache>(confpath_, kPlatform, me_ ? me_->id : std::string());
  user_cache->load();
}

BlueskyAccount::~BlueskyAccount() = default;

// Adds the four optional operations this backend implements to the base's fixed set. Names such as
// "edit" or "get_timeline_marker" still answer false, and calling them throws
// UnsupportedOperation.
bool BlueskyAccount::has_operation(std::string_view name) const {
  static const std::set<std::string, std::less<>> kOwn{"quote", "pin_status", "unpin_status",
                                                       "lookup_user_by_name"};
  return kOwn.contains(name) || PlatformAccount::has_operation(name);
}

// A reporter given at construction receives every failure. Without one, the failure is only logged
// under the "api" logger, with the operation name.
void BlueskyAccount::report_error(const std::exception& e, std::string_view name) const {
  if (report_) {
    report_(e, name);
    return;
  }
  QLOG_ERROR(get_logger("api"), "API error in {}: {}", name, e.what());
}

// Wraps a plain sentence in a runtime_error so it travels the same reporting path as caught
// exceptions.
void BlueskyAccount::report_text(const std::string& message, std::string_view name) const {
  report_error(std::runtime_error(message), name);
}

// --- paging ------------------------------------------------------------------

std::optional<std::string> BlueskyAccount::cursor_for(const std::string& key, const Options& paging) const {
  // An explicit cursor wins. Without one, the presence of max_id (its value is unused) asks for
  // the next older page, using the cursor stored under key. With neither, no cursor is sent and
  // the server starts at the newest page.
  if (std::string given = option_text(paging, "cursor"); !given.empty()) return given;
  if (option_text(paging, "max_id").empty()) return std::nullopt;
  std::lock_guard lock(cursor_mutex_);
  auto it = cursors_.find(key);
  if (it == cursors_.end()) return std::nullopt;
  return it->second;
}

// An answer without a cursor leaves the stored one untouched, so a later max_id request repeats
// the last cursor that was returned.
void BlueskyAccount::remember_cursor(const std::string& key, const json& answer) {
  std::string cursor = get_text(&answer, "cursor");
  if (cursor.empty()) return;
  std::lock_guard lock(cursor_mutex_);
  cursors_[key] = cursor;
}

// The same locked look-up as the end of cursor_for, without the paging rules.
std::optional<std::string> BlueskyAccount::stored_cursor(const std::string& key) const {
  std::lock_guard lock(cursor_mutex_);
  auto it = cursors_.find(key);
  if (it == cursors_.end()) return std::nullopt;
  return it->second;
}

std::vector<StatusPtr> BlueskyAccount::feed_page(const char* nsid, QueryParams params, const std::string& key,
                                                 const Options& paging, int limit, const char* list_member) {
  // The limit and cursor are appended to the caller's own parameters, such as the actor or feed
  // URI.
  params.emplace_back("limit", page_limit(limit));
  if (auto cursor = cursor_for(key, paging)) params.emplace_back("cursor", *cursor);
  json answer = client_->query(nsid, params);
  // The cursor is stored before conversion, so it is kept even if the list turns out empty.
  remember_cursor(key, answer);
  const json* items = array_member(answer, list_member);
  // searchPosts answers under "posts", while feed endpoints answer under "feed". Both paths
  // currently end in convert_feed_posts.
  return std::string_view(list_member) == "posts" ? convert_posts(items) : convert_feed_posts(items);
}

// --- conversion --------------------------------------------------------------

std::vector<StatusPtr> BlueskyAccount::convert_feed_posts(const json* entries) {
  // Entries that do not convert are dropped. Each kept status feeds its users into the user cache
  // before the list is returned.
  std::vector<StatusPtr> out;
  if (!entries || !entries->is_array()) return out;
  for (const json& entry : *entries) {
    if (auto status = bluesky_post_to_universal(&entry)) {
      user_cache->add_users_from_status(*status);
      out.push_back(std::move(status));
    }
  }
  return out;
}

std::vector<StatusPtr> BlueskyAccount::convert_posts(const json* posts) {
  return convert_feed_posts(posts);
}

// Profiles that do not convert are dropped. Each kept user is added to the cache, newer data
// replacing older as the cache decides.
std::vector<UserPtr> BlueskyAccount::convert_profiles(const json* profiles) {
  std::vector<UserPtr> out;
  if (!profiles || !profiles->is_array()) return out;
  for (const json& profile : *profiles) {
    if (auto user = bluesky_profile_to_universal(&profile)) {
      user_cache->add_user(user);
      out.push_back(std::move(user));
    }
  }
  return out;
}

// --- reads -------------------------------------------------------------------

std::vector<StatusPtr> BlueskyAccount::get_home_timeline(int limit, const Options& paging) {
  // Unlike the other reads, this catches every exception, so any failure ends in a report and an
  // empty list instead of propagating.
  try {
    return feed_page("app.bsky.feed.getTimeline", {}, "home", paging, limit, "feed");
  } catch (const std::exception& e) {
    if (is_protocol_or_timeout(e)) {
      report_error(e, "home timeline");
    } else if (std::string text = e.what(); lower(text).find("validation error") != std::string::npos) {
      report_text("API response parsing error (try refreshing): " + utf8_prefix(text, 100), "home timeline");
    } else {
      report_error(e, "home timeline");
    }
    return {};
  }
}

std::vector<StatusPtr> BlueskyAccount::get_mentions(int limit, const Options& paging) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  // Mentions are read from listNotifications, keeping reasons mention, reply and quote. Each kept
  // notification costs one getPosts call for its post.
  return reported(report, "mentions", std::vector<StatusPtr>{}, [&] {
    QueryParams params{{"limit", page_limit(limit)}};
    if (auto cursor = cursor_for("mentions", paging)) params.emplace_back("cursor", *cursor);
    json answer = client_->query("app.bsky.notification.listNotifications", params);
    // Mentions keep their own cursor key, separate from "notifications", though both page the same
    // endpoint. Paging one list does not move the other.
    remember_cursor("mentions", answer);
    std::vector<StatusPtr> out;
    const json* notifications = array_member(answer, "notifications");
    if (!notifications) return out;
    for (const json& n : *notifications) {
      std::string reason = get_text(&n, "reason");
      std::string uri = get_text(&n, "uri");
      if ((reason != "mention" && reason != "reply" && reason != "quote") || uri.empty()) continue;
      try {
        json posts = get_posts({uri});
        const json* list = array_member(posts, "posts");
        if (!list || list->empty()) continue;
        if (auto status = bluesky_post_to_universal(&(*list)[0])) {
          // The notification's URI is also kept as notification_id on the status.
          status->notification_id = uri;
          user_cache->add_users_from_status(*status);
          out.push_back(std::move(status));
        }
      } catch (const XrpcFailure&) {
        // One mention that cannot be read is left out; the others still count.
      }
    }
    return out;
  });
}

std::vector<NotificationPtr> BlueskyAccount::get_notifications(int limit, const Options& paging) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "notifications", std::vector<NotificationPtr>{}, [&] {
    QueryParams params{{"limit", page_limit(limit)}};
    if (auto cursor = cursor_for("notifications", paging)) params.emplace_back("cursor", *cursor);
    json answer = client_->query("app.bsky.notification.listNotifications", params);
    remember_cursor("notifications", answer);
    std::vector<NotificationPtr> out;
    const json* notifications = array_member(answer, "notifications");
    if (!notifications) return out;

    // The liked and reposted posts, fetched together in runs.
    std::vector<std::string> subjects;
    // First pass: gathers the subject URIs of likes and reposts, the posts those notifications are
    // about.
    for (const json& n : *notifications) {
      std::string reason = get_text(&n, "reason");
      if (reason == "like" || reason == "repost") {
        if (std::string subject = get_text(&n, "reason_subject"); !subject.empty())
          subjects.push_back(subject);
      }
    }
    std::map<std::string, StatusPtr> posts_by_uri;
    // Subjects are fetched kPostsPerLookup at a time, and repeats within one run are dropped, so
    // three likes of one post cost one URI in that request. A subject that repeats in a later run
    // is fetched again.
    for (size_t start = 0; start < subjects.size(); start += kPostsPerLookup) {
      std::vector<std::string> run;
      for (size_t i = start; i < std::min(subjects.size(), start + kPostsPerLookup); ++i) {
        if (std::find(run.begin(), run.end(), subjects[i]) == run.end()) run.push_back(subjects[i]);
      }
      try {
        json posts = get_posts(run);
        if (const json* list = array_member(posts, "posts")) {
          for (const json& p : *list) {
            // Posts are indexed by their converted id, which the second pass looks up by the
            // notification's reason_subject.
            if (auto status = bluesky_post_to_universal(&p)) posts_by_uri[status->id] = status;
          }
        }
      } catch (const XrpcFailure&) {
        // Those notifications stay without their post.
      }
    }

    // Mention notifications are dropped unless the mentions_in_notifications preference is true.
    // Without preferences they are dropped too, since they already appear in get_mentions.
    bool keep_mentions = prefs_ ? prefs_->get<bool>("mentions_in_notifications", false) : false;
    for (const json& n : *notifications) {
      auto notification = bluesky_notification_to_universal(&n);
      if (!notification) continue;
      if (notification->type == "mention" && !keep_mentions) continue;
      std::string reason = get_text(&n, "reason");
      // A like or repost gets the fetched post only when the conversion left its status empty. A
      // subject whose run failed to fetch leaves the notification without a post.
      if (!notification->status && (reason == "like" || reason == "repost")) {
        auto it = posts_by_uri.find(get_text(&n, "reason_subject"));
        if (it != posts_by_uri.end()) notification->status = it->second;
      }
      user_cache->add_users_from_notification(*notification);
      out.push_back(std::move(notification));
    }
    return out;
  });
}

// Always empty for this network.
std::vector<json> BlueskyAccount::get_conversations(int, const Options&) {
  return {};
}

std::vector<StatusPtr> BlueskyAccount::get_favourites(int limit, const Options& paging) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "favourites", std::vector<StatusPtr>{}, [&] {
    // Likes are read for the signed-in user's id, or for the client's DID when the profile did not
    // convert.
    return feed_page("app.bsky.feed.getActorLikes", {{"actor", me_ ? me_->id : client_->did()}}, "favourites",
                     paging, limit, "feed");
  });
}

std::vector<StatusPtr> BlueskyAccount::get_user_statuses(const std::string& user_id, int limit,
                                                         const Options& paging) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "user statuses", std::vector<StatusPtr>{}, [&] {
    // Each user pages under their own cursor key; for example, user id "example.test" pages under
    // "user_example.test".
    const std::string key = "user_" + user_id;
    QueryParams params{{"actor", user_id}, {"limit", page_limit(limit)}};
    if (std::string filter = option_text(paging, "filter"); !filter.empty())
      params.emplace_back("filter", filter);
    auto cursor = cursor_for(key, paging);
    if (cursor) params.emplace_back("cursor", *cursor);
    json answer;
    // Pinned posts are requested only on the first page (no cursor) and unless include_pins is
    // explicitly false. Later pages therefore never repeat them.
    if (!cursor && option_bool(paging, "include_pins").value_or(true)) {
      QueryParams with_pins = params;
      with_pins.emplace_back("includePins", "true");
      // A failure of the retry without includePins leaves through reported like any other read
      // failure.
      try {
        answer = client_->query("app.bsky.feed.getAuthorFeed", with_pins);
      } catch (const XrpcFailure&) {
        // A server that does not know includePins: ask once more without it.
        answer = client_->query("app.bsky.feed.getAuthorFeed", params);
      }
    } else {
      answer = client_->query("app.bsky.feed.getAuthorFeed", params);
    }
    // The cursor is stored under the user's key whichever of the calls answered.
    remember_cursor(key, answer);
    return convert_feed_posts(array_member(answer, "feed"));
  });
}

// Always empty: lists are not read as timelines on this network.
std::vector<StatusPtr> BlueskyAccount::get_list_timeline(const std::string&, int, const Options&) {
  return {};
}

std::vector<StatusPtr> BlueskyAccount::get_feed_timeline(const std::string& feed_uri, int limit,
                                                         const Options& paging) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "feed", std::vector<StatusPtr>{}, [&] {
    // Each custom feed pages under "feed_" plus its URI, so several feeds keep separate cursors.
    return feed_page("app.bsky.feed.getFeed", {{"feed", feed_uri}}, "feed_" + feed_uri, paging, limit,
                     "feed");
  });
}

std::vector<StatusPtr> BlueskyAccount::search_statuses(const std::string& query, int limit,
                                                       const Options& paging) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "search", std::vector<StatusPtr>{}, [&] {
    // Search pages under "search_" plus the query. A new query starts fresh, while the same query
    // with max_id continues where the last answer stopped.
    return feed_page("app.bsky.feed.searchPosts", {{"q", query}}, "search_" + query, paging, limit, "posts");
  });
}

json BlueskyAccount::get_posts(const std::vector<std::string>& uris) {
  QueryParams params;
  // Repeats the uris parameter once per URI. Callers in this file pass one URI or a run of at most
  // kPostsPerLookup.
  for (const auto& uri : uris) params.emplace_back("uris", uri);
  return client_->query("app.bsky.feed.getPosts", params);
}

// Takes only the first post of the answer. A missing or empty list gives nothing, while a failed
// query throws to the caller.
std::optional<json> BlueskyAccount::first_post(const std::string& uri) {
  json answer = get_posts({uri});
  const json* list = array_member(answer, "posts");
  if (!list || list->empty()) return std::nullopt;
  return (*list)[0];
}

StatusPtr BlueskyAccount::get_status(const std::string& status_id) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "get status", StatusPtr{}, [&]() -> StatusPtr {
    // The status id is used directly as the post URI.
    auto post = first_post(status_id);
    return post ? bluesky_post_to_universal(&*post) : nullptr;
  });
}

StatusContext BlueskyAccount::get_status_context(const std::string& status_id) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "thread context", StatusContext{}, [&] {
    json answer = client_->query("app.bsky.feed.getPostThread", {{"uri", status_id}});
    StatusContext context;
    const json* thread = get_attr(&answer, "thread");
    // Climbs the parent chain, inserting each ancestor at the front, so the list ends oldest first
    // with the direct parent last. A node without a post is skipped, but the climb continues.
    for (const json* node = get_attr(thread, "parent"); node && node->is_object();
         node = get_attr(node, "parent")) {
      if (const json* post = get_attr(node, "post"); post && post->is_object()) {
        if (auto status = bluesky_post_to_universal(post))
          context.ancestors.insert(context.ancestors.begin(), status);
      }
    }
    // Depth first, in the server's order; a reply without a post (blocked,
    // deleted) hides its whole branch.
    std::function<void(const json*)> walk = [&](const json* node) {
      const json* replies = get_attr(node, "replies");
      if (!replies || !replies->is_array()) return;
      for (const json& reply : *replies) {
        const json* post = get_attr(&reply, "post");
        if (!post || !post->is_object()) continue;
        if (auto status = bluesky_post_to_universal(post)) context.descendants.push_back(status);
        walk(&reply);
      }
    };
    // The walk starts at the thread node itself, so the requested post is in neither list.
    walk(thread);
    return context;
  });
}

std::vector<UserPtr> BlueskyAccount::user_pages(const char* nsid, const char* member,
                                                const std::string& user_id, int limit, int max_pages) {
  std::vector<UserPtr> out;
  std::optional<std::string> cursor;
  // At least one page is read even when max_pages is zero or negative. The limit applies to each
  // page, not the total, so max_pages 3 can return three full pages.
  for (int page = 0; page < std::max(1, max_pages); ++page) {
    QueryParams params{{"actor", user_id}, {"limit", page_limit(limit)}};
    if (cursor) params.emplace_back("cursor", *cursor);
    json answer = client_->query(nsid, params);
    auto users = convert_profiles(array_member(answer, member));
    out.insert(out.end(), users.begin(), users.end());
    std::string next = get_text(&answer, "cursor");
    // A page without a cursor is the last one, and the loop stops before max_pages.
    if (next.empty()) break;
    cursor = next;
  }
  return out;
}

std::vector<UserPtr> BlueskyAccount::get_followers(const std::string& user_id, int limit, int max_pages) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "followers", std::vector<UserPtr>{}, [&] {
    return user_pages("app.bsky.graph.getFollowers", "followers", user_id, limit, max_pages);
  });
}

std::vector<UserPtr> BlueskyAccount::get_following(const std::string& user_id, int limit, int max_pages) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "following", std::vector<UserPtr>{}, [&] {
    // getFollows answers under "follows", not "following".
    return user_pages("app.bsky.graph.getFollows", "follows", user_id, limit, max_pages);
  });
}

// --- posting -----------------------------------------------------------------

json BlueskyAccount::build_reply_ref(const std::string& reply_to_uri) {
  // Any exception here gives null, which post passes on to send_post as its reply reference.
  try {
    json answer = client_->query("app.bsky.feed.getPostThread", {{"uri", reply_to_uri}});
    const json* thread = get_attr(&answer, "thread");
    const json* parent = get_attr(thread, "post");
    if (!parent || !parent->is_object()) return nullptr;
    StrongRef parent_ref{get_text(parent, "uri"), get_text(parent, "cid")};
    // The root starts as the answered post itself, which holds when that post begins the thread.
    StrongRef root = parent_ref;
    // Each ancestor that carries a URI or CID overwrites the root, so the topmost ancestor
    // returned ends as the root.
    for (const json* node = get_attr(thread, "parent"); node && node->is_object();
         node = get_attr(node, "parent")) {
      const json* post = get_attr(node, "post");
      if (!post || !post->is_object()) continue;
      if (std::string uri = get_text(post, "uri"); !uri.empty()) root.uri = uri;
      if (std::string cid = get_text(post, "cid"); !cid.empty()) root.cid = cid;
    }
    // The answered post's own record names its thread's root exactly, also
    // when the thread is deeper than the ancestors the server returns.
    const json* own_root = get_attr(get_attr(get_attr(parent, "record"), "reply"), "root");
    // Used only when both URI and CID are present; otherwise the root from the walk stays.
    if (std::string uri = get_text(own_root, "uri"), cid = get_text(own_root, "cid");
        !uri.empty() && !cid.empty()) {
      root = StrongRef{uri, cid};
    }
    return json{{"root", root.to_json()}, {"parent", parent_ref.to_json()}};
  } catch (const std::exception& e) {
    std::cout << "Error building reply ref: " << e.what() << std::endl;
    return nullptr;
  }
}

// Builds a status locally from the sent text for when the new post cannot be read back. The author
// comes from the signed-in profile or, lacking one, from the client's handle and DID. Visibility
// is always public.
StatusPtr BlueskyAccount::minimal_status(const std::string& uri, const std::string& text) const {
  std::string handle = me_ ? me_->acct : client_->handle();
  std::string display = me_ && !me_->display_name.empty() ? me_->display_name : handle;
  auto account = std::make_shared<UniversalUser>(UniversalUser{
      .id = me_ ? me_->id : client_->did(),
      .acct = handle,
      .username = handle,
      .display_name = display,
  });
  std::vector<UniversalMention> mentions;
  // Each "@" run becomes a mention whose username is the part before the first dot. For example,
  // "@news.example.test" gives acct "news.example.test" and username "news".
  for (const auto& run : at_runs(text)) {
    auto dot = run.find('.');
    mentions.push_back(UniversalMention{
        .id = run, .acct = run, .username = dot == std::string::npos ? run : run.substr(0, dot)});
  }
  // created_at is the current time floored to microseconds, in UTC text form.
  return std::make_shared<UniversalStatus>(UniversalStatus{
      .id = uri,
      .account = account,
      .content = text,
      .text = text,
      .created_at =
          utc_timestamp(std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now())),
      .mentions = std::move(mentions),
      .url = uri,
      .visibility = "public",
      .platform = std::string(kPlatform),
  });
}

// Visibility and spoiler text are ignored. Unlike most operations, every failure is reported and
// then rethrown, so the caller sees it as well.
StatusPtr BlueskyAccount::post(const std::string& text, const std::optional<std::string>& reply_to_id,
                               const std::optional<std::string>&, const std::optional<std::string>&,
                               const Options& options) {
  try {
    json reply = nullptr;
    // A reply to a repost entry answers the reposted post. A target that cannot be read yields a
    // null reply reference.
    if (reply_to_id && !reply_to_id->empty()) reply = build_reply_ref(strip_repost_suffix(*reply_to_id));
    std::vector<std::string> langs;
    if (std::string language = option_text(options, "language"); !language.empty()) langs.push_back(language);
    json embed = nullptr;
    // The images option goes unchanged into an images embed. A missing, empty or non-array value
    // embeds nothing.
    if (const json* images = options.is_object() ? json_member(options, "images") : nullptr;
        images && images->is_array() && !images->empty()) {
      embed = json{{"$type", "app.bsky.embed.images"}, {"images", *images}};
    }
    StrongRef created = client_->send_post(text, reply, embed, langs);
    // Reads the new post back and returns the locally built status when it cannot yet be read.
    if (auto status = get_status(created.uri)) return status;
    return minimal_status(created.uri, text);
  } catch (const std::exception& e) {
    report_error(e, "post");
    throw;
  }
}

// Wraps a bare URI in a status holding only its id. With no cid field on that status, quote
// fetches the CID itself.
StatusPtr BlueskyAccount::quote_uri(const std::string& uri, const std::string& text, const Options& options) {
  UniversalStatus bare{.id = uri};
  return quote(bare, text, std::nullopt, options);
}

StatusPtr BlueskyAccount::quote(const UniversalStatus& status, const std::string& text,
                                const std::optional<std::string>&, const Options& options) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "quote", StatusPtr{}, [&]() -> StatusPtr {
    std::string uri = status.id;
    // For a repost entry the status's cid field is not read. The CID is fetched for the stripped
    // post URI instead.
    bool repost_entry = uri.ends_with(kRepostSuffix);
    uri = strip_repost_suffix(uri);
    std::string cid;
    if (!repost_entry) {
      if (auto field = status.read_field("cid"); field && field->text()) cid = std::string(*field->text());
    }
    if (cid.empty()) {
      if (auto post = first_post(uri)) cid = get_text(&*post, "cid");
    }
    std::vector<std::string> langs;
    if (std::string language = option_text(options, "language"); !language.empty()) langs.push_back(language);
    // A record embed needs a strong reference, the post's URI together with its CID.
    json embed{{"$type", "app.bsky.embed.record"}, {"record", StrongRef{uri, cid}.to_json()}};
    StrongRef created = client_->send_post(text, nullptr, embed, langs);
    // The App View may not have indexed the new post yet; it was written all
    // the same.
    if (auto status = get_status(created.uri)) return status;
    return minimal_status(created.uri, text);
  });
}

bool BlueskyAccount::boost(const std::string& status_id) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "repost", false, [&] {
    // A repost needs the post's CID, so the post is read first. A post that cannot be read gives
    // false without any report.
    auto post = first_post(status_id);
    if (!post) return false;
    client_->repost(StrongRef{status_id, get_text(&*post, "cid")});
    return true;
  });
}

bool BlueskyAccount::unboost(const std::string& status_id) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "unrepost", false, [&] {
    client_->unrepost_post(status_id);
    return true;
  });
}

bool BlueskyAccount::favourite(const std::string& status_id) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "like", false, [&] {
    // Same as boost: the CID comes from a fresh read, and an unreadable post gives false silently.
    auto post = first_post(status_id);
    if (!post) return false;
    client_->like(StrongRef{status_id, get_text(&*post, "cid")});
    return true;
  });
}

bool BlueskyAccount::unfavourite(const std::string& status_id) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "unlike", false, [&] {
    client_->unlike_post(status_id);
    return true;
  });
}

bool BlueskyAccount::delete_status(const std::string& status_id) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "delete", false, [&] {
    // The collection name tells the client which kind of the user's own records to delete for this
    // URI.
    client_->delete_own_record(status_id, "app.bsky.feed.post");
    return true;
  });
}

// Reads the profile record, sets pinnedPost to a strong reference and writes the whole record
// back, so the other profile fields survive the pin.
bool BlueskyAccount::pin_status(const std::string& status_id) {
  try {
    auto post = first_post(status_id);
    if (!post) return false;
    std::string cid = get_text(&*post, "cid");
    if (cid.empty()) return false;
    std::string did = client_->did();
    if (did.empty()) return false;
    json record;
    try {
      json current = client_->get_record(did, "app.bsky.actor.profile", "self");
      const json* value = get_attr(&current, "value");
      record = value && value->is_object() ? *value : json::object();
    } catch (const XrpcError& e) {
      // A missing profile record starts a new, empty one. Any other read error goes to the outer
      // catch, which reports it and returns false.
      if (!is_record_not_found(e)) throw;
      record = json::object();  // no profile record yet
    }
    // The $type is set on every write, also when the record read back lacked it.
    record["$type"] = "app.bsky.actor.profile";
    record["pinnedPost"] = StrongRef{status_id, cid}.to_json();
    client_->put_record(did, "app.bsky.actor.profile", "self", std::move(record));
    return true;
  } catch (const std::exception& e) {
    report_error(e, "pin post");
    return false;
  }
}

// The id is not used: whatever post is pinned is removed from the profile.
bool BlueskyAccount::unpin_status(const std::string&) {
  try {
    std::string did = client_->did();
    if (did.empty()) return false;
    json current;
    try {
      current = client_->get_record(did, "app.bsky.actor.profile", "self");
    } catch (const XrpcError& e) {
      if (is_record_not_found(e)) return true;  // nothing pinned, nothing to write
      throw;
    }
    const json* value = get_attr(&current, "value");
    // A missing or empty profile value means there is nothing to unpin, and this counts as
    // success.
    if (!value || !value->is_object() || value->empty()) return true;
    json record = *value;
    record.erase("pinnedPost");
    record["$type"] = "app.bsky.actor.profile";
    client_->put_record(did, "app.bsky.actor.profile", "self", std::move(record));
    return true;
  } catch (const std::exception& e) {
    report_error(e, "unpin post");
    return false;
  }
}

// --- users -------------------------------------------------------------------

UserPtr BlueskyAccount::get_user(const std::string& user_id) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "get user", UserPtr{}, [&] {
    json profile = client_->query("app.bsky.actor.getProfile", {{"actor", user_id}});
    UserPtr user = bluesky_profile_to_universal(&profile);
    // Only a converted user is cached, and that user is returned; a profile that does not convert
    // gives null.
    if (user) user_cache->add_user(user);
    return user;
  });
}

UserPtr BlueskyAccount::lookup_user_by_name(const std::string& name) {
  // A handle is accepted by getProfile, so a look-up by name is the plain profile read.
  return get_user(name);
}

std::vector<UserPtr> BlueskyAccount::search_users(const std::string& query, int limit) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "search users", std::vector<UserPtr>{}, [&] {
    json answer = client_->query("app.bsky.actor.searchActors", {{"q", query}, {"limit", page_limit(limit)}});
    return convert_profiles(array_member(answer, "actors"));
  });
}

// A DID passes through unchanged. Otherwise leading "@" signs are removed and the handle is
// resolved, so "@@a.example.test" resolves "a.example.test". An empty answer throws an error whose
// text contains "Validation error".
std::string BlueskyAccount::to_did(const std::string& user_id) {
  if (user_id.starts_with("did:")) return user_id;
  std::string handle = user_id;
  while (!handle.empty() && handle.front() == '@') handle.erase(handle.begin());
  json answer = client_->query("com.atproto.identity.resolveHandle", {{"handle", handle}});
  std::string did = get_text(&answer, "did");
  if (did.empty()) throw XrpcInvalidResponse("Validation error: the handle did not resolve to a DID");
  return did;
}

bool BlueskyAccount::follow(const std::string& user_id) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "follow", false, [&] {
    // The follow record must name a DID, so a handle is resolved first.
    client_->follow(to_did(user_id));
    return true;
  });
}

bool BlueskyAccount::block(const std::string& user_id) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "block", false, [&] {
    // A block is a record in the user's own repository, so the signed-in DID is required. Without
    // it, the refusal is thrown inside reported and then reported.
    std::string me = client_->did();
    if (me.empty()) throw XrpcRefused("Not signed in");
    client_->create_record(me, "app.bsky.graph.block",
                           json{{"subject", to_did(user_id)}, {"createdAt", now_iso_utc()}});
    return true;
  });
}

bool BlueskyAccount::unfollow(const std::string& user_id) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "unfollow", false, [&] {
    // The follow record's URI comes from the viewer state of the target's profile. Each missing
    // step is reported with its own sentence and returns false.
    json profile = client_->query("app.bsky.actor.getProfile", {{"actor", user_id}});
    if (!profile.is_object() || profile.empty()) {
      report_text("Could not fetch user profile", "unfollow");
      return false;
    }
    const json* viewer = get_attr(&profile, "viewer");
    if (!viewer || !viewer->is_object()) {
      report_text("No viewer info - may not be following", "unfollow");
      return false;
    }
    std::string following = get_text(viewer, "following");
    if (following.empty()) {
      report_text("Not following this user", "unfollow");
      return false;
    }
    client_->delete_own_record(following, "app.bsky.graph.follow");
    return true;
  });
}

bool BlueskyAccount::unblock(const std::string& user_id) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "unblock", false, [&] {
    // Works like unfollow: the block record's URI is taken from the viewer state.
    json profile = client_->query("app.bsky.actor.getProfile", {{"actor", user_id}});
    if (!profile.is_object() || profile.empty()) {
      report_text("Could not fetch user profile", "unblock");
      return false;
    }
    const json* viewer = get_attr(&profile, "viewer");
    if (!viewer || !viewer->is_object()) {
      report_text("No viewer info", "unblock");
      return false;
    }
    std::string blocking = get_text(viewer, "blocking");
    if (blocking.empty()) {
      report_text("Not blocking this user", "unblock");
      return false;
    }
    client_->delete_own_record(blocking, "app.bsky.graph.block");
    return true;
  });
}

bool BlueskyAccount::mute(const std::string& user_id) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "mute", false, [&] {
    // The actor is passed as given, handle or DID, without resolving.
    client_->procedure("app.bsky.graph.muteActor", json{{"actor", user_id}});
    return true;
  });
}

bool BlueskyAccount::unmute(const std::string& user_id) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "unmute", false, [&] {
    client_->procedure("app.bsky.graph.unmuteActor", json{{"actor", user_id}});
    return true;
  });
}

bool BlueskyAccount::report(const std::string& user_id, const std::optional<std::string>& status_id,
                            const std::string& category, const std::string& comment) {
  auto reporter = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(reporter, "report", false, [&] {
    // Categories other than "spam" and "violation" map to reasonOther.
    std::string reason_type = "com.atproto.moderation.defs#reasonOther";
    if (category == "spam") reason_type = "com.atproto.moderation.defs#reasonSpam";
    if (category == "violation") reason_type = "com.atproto.moderation.defs#reasonViolation";

    json subject;
    // With a parsable post URI, the report names that exact post by strong reference. If no status
    // is given, the URI does not parse, or the post cannot be read, it falls back to the account
    // by DID.
    if (status_id && AtUri::parse(strip_repost_suffix(*status_id))) {
      // The moderation service needs the exact version of the post: its CID.
      std::string uri = strip_repost_suffix(*status_id);
      if (auto post = first_post(uri)) {
        subject =
            json{{"$type", "com.atproto.repo.strongRef"}, {"uri", uri}, {"cid", get_text(&*post, "cid")}};
      }
    }
    if (subject.is_null())
      subject = json{{"$type", "com.atproto.admin.defs#repoRef"}, {"did", to_did(user_id)}};

    json body{{"reasonType", reason_type}, {"subject", subject}};
    // An empty comment sends no reason field at all.
    if (!comment.empty()) body["reason"] = comment;
    client_->procedure("com.atproto.moderation.createReport", body);
    return true;
  });
}

// --- feeds -------------------------------------------------------------------

std::vector<json> BlueskyAccount::popular_feed_records(int limit, const std::string& query,
                                                       bool with_uri_and_likes) {
  QueryParams params{{"limit", page_limit(limit)}};
  if (!query.empty()) params.emplace_back("query", query);
  // Search and popular listings share this endpoint; an empty query lists popular feeds without
  // filtering.
  json answer = client_->query("app.bsky.unspecced.getPopularFeedGenerators", params);
  std::vector<json> out;
  if (const json* feeds = array_member(answer, "feeds")) {
    for (const json& g : *feeds) out.push_back(feed_record(g, true, with_uri_and_likes));
  }
  return out;
}

std::vector<json> BlueskyAccount::search_feeds(const std::string& query, int limit) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "search feeds", std::vector<json>{},
                  [&] { return popular_feed_records(limit, query, false); });
}

std::vector<json> BlueskyAccount::get_popular_feeds(int limit, const std::optional<std::string>& query) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  // Reports under the same name as search_feeds. The record also carries "uri" and "likes".
  return reported(report, "search feeds", std::vector<json>{},
                  [&] { return popular_feed_records(limit, query.value_or(""), true); });
}

std::vector<json> BlueskyAccount::get_saved_feeds() {
  // Falls back to popular feeds whenever preferences cannot be read or nothing usable is found.
  // Only a protocol error or time-out raised after the preference read ends in a report and an
  // empty list.
  try {
    json prefs;
    try {
      prefs = client_->query("app.bsky.actor.getPreferences");
    } catch (const std::exception&) {
      return search_feeds("");
    }
    std::vector<json> found;
    if (const json* list = array_member(prefs, "preferences")) {
      for (const json& entry : *list) {
        // An entry counts as a saved-feeds preference by its type name, or when it carries a saved
        // or items member.
        const bool taken = type_name(&entry).find("savedFeedsPref") != std::string::npos ||
                           get_attr(&entry, "saved") != nullptr || get_attr(&entry, "items") != nullptr;
        if (!taken) continue;
        std::vector<std::string> uris;
        const json* items = array_member(entry, "items");
        // Entries with items are read item by item. Entries without them collect the string URIs
        // under saved and pinned, and the set merges repeats.
        if (items && !items->empty()) {
          for (const json& item : *items) {
            // Only feed generators can be looked up; the following timeline
            // and lists also appear here and would fail the whole look-up.
            std::string value = get_text(&item, "value");
            std::string type = get_text(&item, "type");
            auto parsed = AtUri::parse(value);
            if (!value.empty() &&
                (type == "feed" || (parsed && parsed->collection == "app.bsky.feed.generator")))
              uris.push_back(value);
          }
        } else {
          std::set<std::string> distinct;
          for (const char* member : {"saved", "pinned"}) {
            if (const json* l = array_member(entry, member)) {
              for (const json& u : *l)
                if (u.is_string()) distinct.insert(u.get<std::string>());
            }
          }
          for (const auto& u : distinct) {
            auto parsed = AtUri::parse(u);
            if (parsed && parsed->collection == "app.bsky.feed.generator") uris.push_back(u);
          }
        }
        if (uris.empty()) continue;
        // Only the first kPostsPerLookup URIs of each entry are looked up.
        if (uris.size() > kPostsPerLookup) uris.resize(kPostsPerLookup);
        try {
          QueryParams params;
          for (const auto& u : uris) params.emplace_back("feeds", u);
          json answer = client_->query("app.bsky.feed.getFeedGenerators", params);
          if (const json* feeds = array_member(answer, "feeds")) {
            for (const json& g : *feeds) found.push_back(feed_record(g, true, false));
          }
        } catch (const XrpcFailure&) {
          // This entry adds nothing.
        }
      }
    }
    // Several matching entries each add their feeds, so a feed found in two entries may appear
    // twice.
    if (found.empty()) return search_feeds("");
    return found;
  } catch (const std::exception& e) {
    if (is_protocol_or_timeout(e)) {
      report_error(e, "get saved feeds");
      return {};
    }
    return search_feeds("");
  }
}

std::vector<UserPtr> BlueskyAccount::get_suggested_users(int limit) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "suggested users", std::vector<UserPtr>{}, [&] {
    // Suggested users go into the user cache like any other converted profile.
    json answer = client_->query("app.bsky.actor.getSuggestions", {{"limit", page_limit(limit)}});
    return convert_profiles(array_member(answer, "actors"));
  });
}

std::vector<json> BlueskyAccount::get_suggested_feeds(int limit) {
  auto report = [this](const std::exception& e, std::string_view n) { report_error(e, n); };
  return reported(report, "suggested feeds", std::vector<json>{}, [&] {
    json answer = client_->query("app.bsky.feed.getSuggestedFeeds", {{"limit", page_limit(limit)}});
    std::vector<json> out;
    if (const json* feeds = array_member(answer, "feeds")) {
      // Suggested feeds carry uri and likes, but no id.
      for (const json& g : *feeds) out.push_back(feed_record(g, false, true));
    }
    return out;
  });
}

// Nothing to release: the client is held by shared_ptr and is freed with its last holder.
void BlueskyAccount::close() {}

// --- registration ------------------------------------------------------------

void register_bluesky_platform() {
  // Registers the kind under "bluesky" with its capabilities and a factory that builds an account
  // from the shared platform arguments.
  register_platform("bluesky",
                    PlatformKind{
                        .capabilities = BlueskyAccount::kCapabilities,
                        .create = [](PlatformArgs& args) -> std::unique_ptr<PlatformAccount> {
                          // The pointer form of any_cast gives null on a type mismatch instead of
                          // throwing. A wrong type and a missing client therefore both end in
                          // invalid_argument.
                          auto* network = std::any_cast<BlueskyNetworkArgs>(&args.network);
                          if (!network || !network->client)
                            throw std::invalid_argument("a Bluesky backend needs a signed-in client");
                          return std::make_unique<BlueskyAccount>(args.app, args.index, network->client,
                                                                  network->profile, args.confpath, args.prefs,
                                                                  network->report);
                        },
                    });
}

namespace {
// Loading the backend registers it.
const bool kRegistered = (register_bluesky_platform(), true);
}  // namespace

}  // namespace quelto::bluesky
