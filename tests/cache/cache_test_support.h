/*
 * Turns recorded server answers into model objects, renders users, posts and notifications as
 * JSON, and makes the reduced copies that the cache tests compare against. A test usually builds a
 * record from a fixture, sends it through the cache, then compares describe() of what comes back
 * with describe() of cached_form() of the input, so a mismatch names the exact field.
 * cached_form() walks the same nesting as describe(): a post's author, boosted post and quoted
 * post each get their own reduced copy. CacheLogCapture attaches a CaptureSink to the cache logger
 * for its own lifetime, and tests then read the collected lines through it.
 */
#pragma once

// Shared by the cache tests: real recorded posts, a field-for-field
// description of records, and a sink that keeps the cache's log lines.

#include <spdlog/sinks/base_sink.h>

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/logging.h"
#include "models/field.h"
#include "models/notification.h"
#include "models/status.h"
#include "models/user.h"
#include "support/fixture_records.h"
#include "support/mastodon_fixtures.h"

namespace quelto::test {

using nlohmann::json;

// --- recorded posts ---------------------------------------------------------

inline const json& quote_post_json() {
  // Each accessor returns a reference into the recorded data, so a caller that edits a body first
  // copies it into its own json, as boost_of_quote does.
  return fixture_body("test_status_post_with_quote", "POST", "/api/v1/statuses", 1);
}
inline const json& boost_json() {
  return fixture_body("test_status_reblog_unreblog", "POST", "/api/v1/statuses/117020586019094258/reblog");
}
inline const json& mention_notification_json() {
  // Only the first recorded notification is used; mention_entry and the notification tests read
  // its "status" and "account" members.
  return fixture_body("test_notifications_mentions_only", "GET", "/api/v1/notifications")[0];
}
inline const json& home_timeline_json() {
  return fixture_body("test_home_tl", "GET", "/api/v1/timelines/home");
}
inline const json& poll_post_json() {
  return fixture_body("test_polls", "POST", "/api/v1/statuses");
}
inline const json& card_post_json() {
  return fixture_body("test_status_card", "GET", "/api/v1/statuses/117020609135389699");
}
inline const json& media_post_json() {
  return fixture_body("test_media_post_True", "POST", "/api/v1/statuses");
}

// A recorded boost whose boosted post is the recorded post that quotes
// another (the server recorded both, not this pairing). All three are by
// the same user, recorded at different times; the cache keeps one row per
// user, so the three copies are made the same, as one user.
inline StatusPtr boost_of_quote() {
  json boost = boost_json();
  // The whole quoting post becomes the boosted post, including its nested "quote" object, and the
  // next two lines then give both inner authors the booster's account.
  boost["reblog"] = quote_post_json();
  boost["reblog"]["account"] = boost["account"];
  // In the recorded body the quoted post sits under quote.quoted_status, and its author is
  // replaced there as well.
  boost["reblog"]["quote"]["quoted_status"]["account"] = boost["account"];
  return status_from_mastodon(boost);
}

// A mentions-timeline entry as the backend makes it: the notification's id,
// the post's own id in `_original_status_id`.
inline StatusPtr mention_entry() {
  const json& n = mention_notification_json();
  auto status = status_from_mastodon(n["status"]);
  // The post's own id is saved as a mark before the id is overwritten; in the other order the mark
  // would hold the notification's id.
  status->extras.set(mark::kOriginalStatusId, status->id);
  status->id = n["id"].get<std::string>();
  // After this line the id and notification_id hold the same notification id.
  status->notification_id = status->id;
  return status;
}

inline std::vector<StatusPtr> home_posts() {
  std::vector<StatusPtr> out;
  for (const auto& s : home_timeline_json()) out.push_back(status_from_mastodon(s));
  return out;
}

// --- what the cache keeps of a record ----------------------------------------

inline json describe_extras(const Extras& extras) {
  // A value that is not JSON is read as a Timestamp and written as its ISO text, so two extras
  // collections compare as plain JSON objects.
  json out = json::object();
  for (const auto& [name, value] : extras.items()) {
    if (auto* j = std::get_if<json>(&value)) {
      out[name] = *j;
    } else {
      out[name] = iso_time_text(std::get<Timestamp>(value));
    }
  }
  return out;
}

inline json describe_time(const Timestamp& t) {
  // The zone's offset count is kept next to the text, and is null for a zone-less time, so the
  // tests also compare whether a zone is present and what it is.
  return json::array({iso_time_text(t), t.has_zone() ? json(t.offset->count()) : json()});
}

template <class T>
json opt(const std::optional<T>& v) {
  return v ? json(*v) : json();
}

inline json describe(const UniversalUser* u) {
  // A null pointer gives JSON null, so an absent author, boost or quote compares as well as a
  // present one.
  if (!u) return nullptr;
  return {{"id", u->id},
          {"acct", u->acct},
          {"username", u->username},
          {"display_name", u->display_name},
          {"note", u->note},
          {"avatar", opt(u->avatar)},
          {"header", opt(u->header)},
          {"followers_count", u->followers_count},
          {"following_count", u->following_count},
          {"statuses_count", u->statuses_count},
          {"created_at", u->created_at ? describe_time(*u->created_at) : json()},
          {"url", opt(u->url)},
          {"bot", u->bot},
          {"locked", u->locked},
          {"_platform_data", u->platform_data.json()},
          {"_platform", u->platform},
          {"extras", describe_extras(u->extras)}};
}

inline json describe(const UniversalStatus* s) {
  if (!s) return nullptr;
  // Attachments and mentions become positional arrays in list order, so a reordered list or a
  // changed field makes the descriptions differ.
  json media = json::array();
  for (const auto& m : s->media_attachments)
    media.push_back({m.id, m.type, m.url, opt(m.preview_url), opt(m.description), m.platform_data.json()});
  json mentions = json::array();
  for (const auto& m : s->mentions)
    mentions.push_back({m.id, m.acct, m.username, opt(m.url), m.platform_data.json()});
  // The reblog and quote entries recurse through describe(), so nested posts and their authors are
  // compared in full.
  return {{"id", s->id},
          {"account", describe(s->account.get())},
          {"content", s->content},
          {"text", s->text},
          {"created_at", describe_time(s->created_at)},
          {"favourites_count", s->favourites_count},
          {"boosts_count", s->boosts_count},
          {"replies_count", s->replies_count},
          {"in_reply_to_id", opt(s->in_reply_to_id)},
          {"in_reply_to_account_id", opt(s->in_reply_to_account_id)},
          {"reblog", describe(s->reblog.get())},
          {"quote", describe(s->quote.get())},
          {"media_attachments", media},
          {"mentions", mentions},
          {"url", opt(s->url)},
          {"visibility", opt(s->visibility)},
          {"spoiler_text", opt(s->spoiler_text)},
          {"card", s->card},
          {"poll", s->poll},
          {"pinned", s->pinned},
          {"quote_approval", s->quote_approval},
          {"_platform_data", s->platform_data.json()},
          {"_platform", s->platform},
          {"_notification_id", opt(s->notification_id)},
          {"extras", describe_extras(s->extras)}};
}

inline json describe(const UniversalNotification* n) {
  if (!n) return nullptr;
  return {{"id", n->id},
          {"type", n->type},
          {"account", describe(n->account.get())},
          {"created_at", describe_time(n->created_at)},
          {"status", describe(n->status.get())},
          {"_platform_data", n->platform_data.json()},
          {"_platform", n->platform},
          {"extras", describe_extras(n->extras)}};
}

// A copy of a record as the cache gives it back: without the network
// objects, the fields never written and the marks not kept.
inline Extras kept_marks(const Extras& extras) {
  // Only these two marks are copied, and only when get_text gives text for them; every other mark
  // is dropped. For example, a pinned mark set to true is absent from the cached form.
  Extras out;
  for (std::string_view name : {mark::kOriginalStatusId, mark::kInstanceUrl})
    if (auto text = extras.get_text(name)) out.set(name, *text);
  return out;
}

inline UserPtr cached_form(const UserPtr& u) {
  if (!u) return nullptr;
  // The copy is edited while the caller's object stays as it is; the network object is cleared and
  // the extras are cut down to the kept marks.
  auto copy = std::make_shared<UniversalUser>(*u);
  copy->platform_data = {};
  copy->extras = kept_marks(u->extras);
  return copy;
}

inline StatusPtr cached_form(const StatusPtr& s) {
  if (!s) return nullptr;
  auto copy = std::make_shared<UniversalStatus>(*s);
  // The author, the boosted post and the quoted post each get their own cached form, so the
  // reduction reaches every level of nesting.
  copy->account = cached_form(s->account);
  copy->reblog = cached_form(s->reblog);
  copy->quote = cached_form(s->quote);
  for (auto& m : copy->media_attachments) m.platform_data = {};
  for (auto& m : copy->mentions) m.platform_data = {};
  // The replied-to account id and the quote approval are cleared because the cache never writes
  // them; MarksKeptAndOthersNeverWritten reads both back empty.
  copy->in_reply_to_account_id.reset();
  copy->quote_approval = nullptr;
  copy->platform_data = {};
  copy->extras = kept_marks(s->extras);
  return copy;
}

inline NotificationPtr cached_form(const NotificationPtr& n) {
  if (!n) return nullptr;
  auto copy = std::make_shared<UniversalNotification>(*n);
  copy->account = cached_form(n->account);
  copy->status = cached_form(n->status);
  copy->platform_data = {};
  // Unlike users and posts, a notification keeps no marks at all: its extras are emptied.
  copy->extras = {};
  return copy;
}

// --- log lines --------------------------------------------------------------

struct LogLine {
  std::string logger;
  spdlog::level::level_enum level;
  std::string text;
};

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Returns a copy taken under the sink's mutex, so a caller can walk the lines while other
  // threads go on logging.
  std::vector<LogLine> lines() {
    std::lock_guard guard(mutex_);
    return lines_;
  }
  // Lines whose text contains `part`.
  std::vector<LogLine> matching(std::string_view part) {
    std::vector<LogLine> out;
    // Works on a snapshot from lines() and matches plain substrings; it does no pattern matching.
    for (auto& line : lines())
      if (line.text.find(part) != std::string::npos) out.push_back(line);
    return out;
  }

 protected:
  // base_sink calls this with its mutex already held. It stores the logger name and the bare
  // message payload, without the formatter's pattern, so tests match on the message text alone.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                      std::string(msg.payload.data(), msg.payload.size())});
  }
  // The lines are held in memory, so there is nothing to flush.
  void flush_() override {}

 private:
  std::vector<LogLine> lines_;
};

// Keeps the lines of the "quelto.cache" logger while it lives.
class CacheLogCapture {
 public:
  CacheLogCapture() : sink_(std::make_shared<CaptureSink>()) {
    // The logger holds a shared reference to the sink, and lines logged from now on are collected.
    get_logger("cache")->sinks().push_back(sink_);
  }
  ~CacheLogCapture() {
    auto& sinks = get_logger("cache")->sinks();
    // The cast gives the pointer the same type as the list's elements, so std::erase removes this
    // sink by pointer equality; later lines are no longer collected.
    std::erase(sinks, std::static_pointer_cast<spdlog::sinks::sink>(sink_));
  }
  // Gives access to the sink, for example capture->matching("...") to read the collected lines.
  CaptureSink& operator*() { return *sink_; }
  CaptureSink* operator->() { return sink_.get(); }

 private:
  std::shared_ptr<CaptureSink> sink_;
};

}  // namespace quelto::test
