/*
 * Reads a server-sent event stream line by line, frames the lines into named events and routes
 * Mastodon posts, notifications, conversations, deletions and edits to the account's timelines.
 * read_event_stream runs one connection and adds a watchdog thread that stops it after `silence`
 * with no line at all. run_reconnecting calls a connect function in a loop, sorts each failure as
 * passing, counted or final, and waits as a Backoff policy says. run_user_stream joins both for
 * the user stream, with the listener's dispatch as the event sink. The listener parses on the
 * stream's thread and hands each timeline change to the GUI thread through post_to_account, which
 * drops the change if the account is gone by then.
 */
#include "accounts/streaming.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "accounts/account_session.h"
#include "accounts/account_timelines.h"
#include "accounts/timeline.h"
#include "app/application.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "base/logging.h"
#include "base/speech.h"
#include "net/errors.h"
#include "net/http_client.h"
#include "net/json.h"
#include "platforms/mastodon/mastodon_models.h"

namespace quelto {

namespace {

Logger log() {
  return get_logger("streaming");
}

// Returns a view into `text`, so it lives only as long as the caller's text; all-blank input gives
// an empty view. Example: " a b\r" has its first non-space at 1 and its last at 3, giving
// substr(1, 3) = "a b".
std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Checks well-formed UTF-8. It rejects stray continuation bytes, the overlong leads C0 and C1,
// leads above F4 and truncated sequences. The checks at the end also reject overlong three- and
// four-byte forms, the surrogates (ED A0 and up) and code points past F4 8F.
bool valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    int extra = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
    } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    // The sequence needs `extra` bytes after position i. A three-byte lead at 0 in a two-byte
    // string gives 0 + 2 >= 2 and fails instead of reading past the end.
    if (i + static_cast<size_t>(extra) >= text.size()) return false;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    if (extra == 2) {
      const auto d = static_cast<unsigned char>(text[i + 1]);
      if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0)) return false;
    } else if (extra == 3) {
      const auto d = static_cast<unsigned char>(text[i + 1]);
      if ((c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90)) return false;
    }
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

// Posts `work` to the GUI thread with the account it is about, when the
// account still exists by then.
void post_to_account(const std::weak_ptr<AccountTimelineHost>& host,
                     std::function<void(AccountSession&, Application&)> work) {
  // The queued lambda holds only a weak_ptr, so a pending event never keeps the host alive. The
  // work is skipped if either the host or its owning account is gone.
  ui().call_after([host, work = std::move(work)] {
    auto alive = host.lock();
    auto* account = alive ? alive->owner() : nullptr;
    if (account) work(*account, alive->app());
  });
}

StatusPtr convert_status(const nlohmann::json& payload) {
  // Throws rather than returning null, so callers can report a malformed payload through report().
  if (!payload.is_object()) throw InvalidResponse("The streamed post is not an object");
  return mastodon_status_to_universal(payload);
}

// Empty when the post or its account is missing; callers use the empty string to mean "no author
// to match".
std::string author_id(const StatusPtr& post) {
  return post && post->account ? post->account->id : std::string();
}

// Whether a user timeline with this filter shows the post: the server
// applies the filter to what it fetches, so a pushed post is held to it
// here.
bool passes_user_filter(const Timeline& tl, const UniversalStatus& post) {
  const std::string filter = tl.user_filter.value_or("");
  if (filter.empty()) return true;
  const std::string author = post.account ? post.account->id : std::string();
  // A reply to the author's own post counts as a self-reply, which the "no replies" filters keep.
  // A reply with no in_reply_to_account_id does not count as one.
  const bool reply = post.in_reply_to_id && !post.in_reply_to_id->empty();
  const bool self_reply = reply && post.in_reply_to_account_id && *post.in_reply_to_account_id == author;
  if (filter == "posts_no_replies" || filter == "posts_and_author_threads") return !reply || self_reply;
  if (filter == "posts_with_media") return !post.reblog && !post.media_attachments.empty();
  if (filter == "posts_with_video")
    return !post.reblog &&
           std::any_of(post.media_attachments.begin(), post.media_attachments.end(),
                       [](const UniversalMedia& m) { return m.type == "video" || m.type == "gifv"; });
  if (filter == "posts_no_boosts") return !post.reblog;
  // Unknown filter names let every post through.
  return true;
}

void push_to(const std::shared_ptr<Timeline>& tl, const TimelineItem& item) {
  // A null timeline (an account without that timeline type) is ignored.
  if (tl) tl->load(false, false, {item});
}

}  // namespace

// --- framing ------------------------------------------------------------------------

void StreamEventFramer::feed_line(std::string_view line) {
  // A blank line ends an event. The event is delivered only when it has a name and at least one
  // data line and no line was spoiled. The state is reset in every case, so one bad event never
  // leaks into the next.
  if (line.empty()) {
    if (spoiled_) {
      QLOG_INFO(log(), "A stream event with a line that is not valid UTF-8 was dropped");
    } else if (!name_.empty() && has_data_) {
      on_event_(StreamEvent{name_, data_});
    }
    reset();
    return;
  }
  // Other fields (ids, retry, ":" heartbeat comments) are ignored. A repeated "event:" overwrites
  // the name.
  if (line.starts_with("event:")) {
    name_ = std::string(trim(line.substr(6)));
  } else if (line.starts_with("data:")) {
    // Several data lines are joined with '\n'; for example "data: a" and then "data: b" give
    // "a\nb".
    if (has_data_) data_ += '\n';
    data_ += trim(line.substr(5));
    has_data_ = true;
  }
}

void StreamEventFramer::spoil() {
  spoiled_ = true;
}

void StreamEventFramer::reset() {
  name_.clear();
  data_.clear();
  has_data_ = false;
  spoiled_ = false;
}

std::optional<nlohmann::json> decode_payload(const std::string& data) {
  // The parse is non-throwing, so malformed data becomes nullopt instead of an exception.
  auto parsed = nlohmann::json::parse(data, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::optional<std::string> delete_id_of(const std::string& data) {
  // A bare numeric id is taken as it is, so "  12345\n" gives "12345". Anything else must be JSON:
  // a JSON string gives its text, and other values go through json_id_text.
  std::string_view text = trim(data);
  if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::string(text);
  auto parsed = decode_payload(data);
  if (!parsed) return std::nullopt;
  if (parsed->is_string()) return parsed->get<std::string>();
  return json_id_text(*parsed);
}

// A case-insensitive substring match on the message text. For example, "Connection reset by peer"
// matches both "connection" and "reset".
bool names_network_trouble(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* word : {"connection", "timeout", "reset", "refused", "unreachable", "network", "socket",
                           "eof", "broken pipe", "ssl", "certificate"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

bool is_network_error(const std::exception& error) {
  if (dynamic_cast<const NetworkError*>(&error)) return true;
  return names_network_trouble(error.what());
}

// --- one connection -------------------------------------------------------------------

StreamEnd read_event_stream(HttpClient& http, const HttpRequest& request, std::chrono::milliseconds silence,
                            std::stop_token stop, const StreamProgress& progress,
                            const std::function<void(const StreamEvent&)>& on_event) {
  // A stop source private to this connection. The caller's stop is forwarded into it, but the
  // watchdog can end the connection without touching the caller's stop token, and the return value
  // tells the two apart.
  std::stop_source connection;
  std::stop_callback forward(stop, [&connection] { connection.request_stop(); });

  // The watchdog ends a connection that says nothing at all for `silence`;
  // every line (the server's heartbeat too) counts as a sign of life.
  std::mutex mutex;
  std::condition_variable woken;
  auto last_line = std::chrono::steady_clock::now();
  bool finished = false;
  std::atomic<bool> silenced{false};
  // The predicate rereads last_line, so a line that arrives during the wait makes the timed-out
  // wait return false. The loop then computes a new deadline from the fresh last_line. Only a full
  // `silence` without a line triggers the stop.
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    while (!finished) {
      const auto deadline = last_line + silence;
      woken.wait_until(lock, deadline,
                       [&] { return finished || std::chrono::steady_clock::now() >= last_line + silence; });
      if (finished) return;
      if (std::chrono::steady_clock::now() >= last_line + silence) {
        silenced = true;
        connection.request_stop();
        return;
      }
    }
  });
  // The destructor runs on every exit, including an exception from stream_lines. It wakes the
  // watchdog and joins it before the locals the watchdog captured by reference are destroyed.
  struct Finish {
    std::mutex& mutex;
    std::condition_variable& woken;
    bool& finished;
    std::thread& watchdog;
    ~Finish() {
      {
        std::lock_guard lock(mutex);
        finished = true;
      }
      woken.notify_all();
      watchdog.join();
    }
  } finish{mutex, woken, finished, watchdog};

  bool accepted = false;
  StreamEventFramer framer([&](const StreamEvent& event) {
    // `delivered` fires only for events whose data parses as JSON, so heartbeats and garbage do
    // not prove that the stream works.
    if (progress.delivered && nlohmann::json::accept(event.data)) progress.delivered();
    on_event(event);
  });
  HttpResponse response = http.stream_lines(request, connection.get_token(), [&](std::string_view line) {
    {
      std::lock_guard lock(mutex);
      last_line = std::chrono::steady_clock::now();
    }
    // The first line of any kind marks the connection as accepted, and it does so once.
    if (!accepted) {
      accepted = true;
      if (progress.accepted) progress.accepted();
    }
    // One bad line costs its event, never the connection and the events
    // that follow it.
    if (!valid_utf8(line)) {
      framer.spoil();
      return;
    }
    framer.feed_line(line);
  });
  // The stop counts as `silent` only when the watchdog fired and the caller had not asked to stop;
  // otherwise the caller's stop wins.
  if (response.stopped) return silenced && !stop.stop_requested() ? StreamEnd::silent : StreamEnd::stopped;
  // A stream that ended without sending a line still reports acceptance, so `accepted` fires once
  // on this path too.
  if (!accepted && progress.accepted) progress.accepted();
  return StreamEnd::ended;
}

// The predicate is always false and nothing notifies the local condition variable, so the wait
// ends only on timeout or stop. Returns true when the whole delay passed.
bool wait_or_stop(std::chrono::milliseconds delay, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_for(lock, stop, delay, [] { return false; });
  return !stop.stop_requested();
}

// --- reconnecting -------------------------------------------------------------------------

Backoff::Policy Backoff::user_stream() {
  // First wait 5 s, doubling to at most 300 s. After 5 counted failures the count starts over
  // instead of giving up.
  return {std::chrono::seconds(5), std::chrono::seconds(300), 5, AtLimit::start_again};
}

Backoff::Policy Backoff::timeline_stream() {
  // Same waits, but the 10th counted failure gives up.
  return {std::chrono::seconds(5), std::chrono::seconds(300), 10, AtLimit::give_up};
}

std::chrono::milliseconds Backoff::wait_after(int count) const {
  // Zero or fewer failures gives half the first wait (2.5 s with 5 s). With a first wait of 5 s,
  // counts 1 to 4 give 5, 10, 20 and 40 s. Count 7 doubles to 320 s and is clamped to 300 s.
  if (count <= 0) return policy_.first / 2;
  auto wait = policy_.first;
  for (int i = 1; i < count && wait < policy_.longest; ++i) wait *= 2;
  return std::min(wait, policy_.longest);
}

Backoff::Step Backoff::fail() {
  Step step;
  ++count_;
  // A limit of 0 or less means the limit is never reached.
  if (policy_.limit > 0 && count_ >= policy_.limit) {
    step.limit_reached = true;
    if (policy_.at_limit == AtLimit::give_up) {
      step.give_up = true;
      return step;
    }
    // With `start_again` the count drops to 0, so the wait after hitting the limit is the short
    // first/2. For the user stream, failures 1 to 4 wait 5, 10, 20 and 40 s, and the 5th reports
    // the limit and waits 2.5 s.
    count_ = 0;
  }
  step.wait = wait_after(count_);
  return step;
}

StreamOutcome run_reconnecting(const StreamConnect& connect, const ReconnectPolicy& policy,
                               std::stop_token stop) {
  Backoff backoff(policy.backoff);
  // The clock can be injected through policy.now; otherwise the steady clock is used.
  auto now = [&] { return policy.now ? policy.now() : std::chrono::steady_clock::now(); };
  while (!stop.stop_requested()) {
    std::chrono::milliseconds delay{0};
    bool accepted = false;
    bool working = false;
    std::chrono::steady_clock::time_point accepted_at{};
    // Resets the backoff at most once per connection, on the first JSON event or after enough
    // healthy uptime.
    auto works = [&] {
      if (working) return;
      working = true;
      backoff.reset();
    };
    StreamProgress progress;
    progress.accepted = [&] {
      accepted = true;
      accepted_at = now();
    };
    progress.delivered = works;
    try {
      const StreamEnd end = connect(progress);
      if (end == StreamEnd::stopped) return StreamOutcome::stopped;
      // A stream that ended on its own or went silent is not counted as a failure: it reconnects
      // after 1 s or 2 s.
      delay = end == StreamEnd::silent ? std::chrono::seconds(2) : std::chrono::seconds(1);
    } catch (const RequestCancelled&) {
      return StreamOutcome::stopped;
    } catch (const std::exception& e) {
      // A connection that was accepted and lived for kStreamHealthyUptime before breaking counts
      // as working, even if no event arrived.
      if (accepted && now() - accepted_at >= kStreamHealthyUptime) works();
      StreamFailure judged = policy.judge(e);
      // A network-looking break after acceptance but before any sign of working is counted, so a
      // connection that keeps dropping backs off instead of retrying every 2 s.
      if (judged == StreamFailure::passing && accepted && !working) {
        QLOG_DEBUG(log(), "{}: the connection was accepted and broke before it worked", policy.name);
        judged = StreamFailure::counted;
      }
      switch (judged) {
        case StreamFailure::passing:
          delay = std::chrono::seconds(2);
          break;
        case StreamFailure::final:
          if (policy.on_final) policy.on_final(e);
          return StreamOutcome::gave_up;
        case StreamFailure::counted: {
          const Backoff::Step step = backoff.fail();
          if (step.limit_reached && policy.on_limit) policy.on_limit();
          if (step.give_up) return StreamOutcome::gave_up;
          delay = step.wait;
          break;
        }
      }
    }
    QLOG_DEBUG(log(), "{} reconnects in {} ms", policy.name, delay.count());
    // A wait cut short by the stop ends the loop at once.
    if (!policy.wait(delay)) return StreamOutcome::stopped;
  }
  return StreamOutcome::stopped;
}

// --- the listener --------------------------------------------------------------------------

MastodonStreamListener::MastodonStreamListener(AccountSession& account)
    : host_(account.timeline_host()), account_(&account) {}

void MastodonStreamListener::report(const std::exception& error, const std::string& name) {
  // Network trouble stays silent because the reconnect loop deals with it. Other errors reach the
  // application's handler when there is an application.
  if (is_network_error(error)) return;
  if (account_->app) account_->app->handle_error(error, name);
}

void MastodonStreamListener::dispatch(const StreamEvent& event) {
  try {
    // A delete is handled before the JSON decode because its data may be a bare id that is not an
    // object.
    if (event.name == "delete") {
      if (auto id = delete_id_of(event.data)) on_delete(*id);
      return;
    }
    static const char* const kNown[] = {"update", "notification", "status.update", "conversation"};
    if (std::find_if(std::begin(kNown), std::end(kNown), [&](const char* n) { return event.name == n; }) ==
        std::end(kNown))
      return;
    auto payload = decode_payload(event.data);
    // Undecodable data drops the event silently. Any exception below is logged and drops only this
    // event, never the stream.
    if (!payload) return;
    if (event.name == "update")
      on_update(*payload);
    else if (event.name == "notification")
      on_notification(*payload);
    else if (event.name == "status.update")
      on_status_update(*payload);
    else if (event.name == "conversation")
      on_conversation(*payload);
  } catch (const std::exception& e) {
    QLOG_DEBUG(log(), "A stream event was dropped: {}", e.what());
  }
}

void MastodonStreamListener::on_update(const nlohmann::json& payload) {
  StatusPtr post;
  try {
    post = convert_status(payload);
  } catch (const std::exception& e) {
    report(e, "Stream update");
    return;
  }
  if (!post) return;
  post_to_account(host_, [post](AccountSession& account, Application& app) {
    try {
      const TimelineItem item = post;
      const std::string author = author_id(post);
      // Every pushed post goes to the home timeline.
      push_to(account.get_timeline_by_type(TimelineType::home), item);
      // The user's own posts also go to the first user timeline named "Sent".
      if (!author.empty() && account.me && account.me->id == author)
        for (auto& tl : account.timelines_snapshot())
          if (tl->type == TimelineType::user && tl->name == "Sent") {
            push_to(tl, item);
            break;
          }
      for (auto& tl : account.timelines_snapshot()) {
        // Without an author, neither lists nor user timelines can match, so the loop stops.
        if (author.empty()) break;
        if (tl->type == TimelineType::list) {
          const std::vector<std::string> members = tl->members_snapshot();
          if (std::find(members.begin(), members.end(), author) != members.end()) push_to(tl, item);
        } else if (tl->type == TimelineType::user && passes_user_filter(*tl, *post)) {
          // The user of a user timeline is found by a worker: read it under
          // the timeline's lock.
          auto who = tl->user_snapshot();
          if (who && who->id == author) push_to(tl, item);
        }
      }
    } catch (const std::exception& e) {
      if (!is_network_error(e)) app.handle_error(e, "Stream update (main thread)");
    }
  });
}

void MastodonStreamListener::on_notification(const nlohmann::json& payload) {
  NotificationPtr notification;
  StatusPtr mention;
  try {
    if (!payload.is_object()) throw InvalidResponse("The streamed notification is not an object");
    const auto* type_member = json_member(payload, "type");
    if (!type_member || !type_member->is_string())
      throw InvalidResponse("The streamed notification has no type");
    const std::string type = type_member->get<std::string>();
    // A mention becomes a notification only when "mentions_in_notifications" is set. A mention
    // with a status object always goes to the mentions timeline as well.
    const bool in_notifications = account_->prefs.get<bool>("mentions_in_notifications", false);
    if (type != "mention" || in_notifications) notification = mastodon_notification_to_universal(payload);
    const auto* status = json_member(payload, "status");
    if (type == "mention" && status && status->is_object()) {
      mention = mastodon_status_to_universal(*status);
      if (mention) {
        const auto* id_member = json_member(payload, "id");
        const std::string id = id_member ? json_id_text(*id_member) : std::string();
        // The mention record takes the notification's id, which is empty when the notification has
        // none. The status's own id is kept in extras under kOriginalStatusId.
        mention->extras.set(mark::kOriginalStatusId, mention->id);
        mention->id = id;
        mention->notification_id = id;
      }
    }
  } catch (const std::exception& e) {
    report(e, "Stream notification");
    return;
  }
  if (!notification && !mention) return;
  post_to_account(host_, [notification, mention](AccountSession& account, Application& app) {
    try {
      if (notification) push_to(account.get_timeline_by_type(TimelineType::notifications), notification);
      if (mention) push_to(account.get_timeline_by_type(TimelineType::mentions), mention);
    } catch (const std::exception& e) {
      if (!is_network_error(e)) app.handle_error(e, "Stream notification (main thread)");
    }
  });
}

void MastodonStreamListener::on_conversation(const nlohmann::json& payload) {
  ConversationPtr record;
  try {
    if (!payload.is_object()) throw InvalidResponse("The streamed conversation is not an object");
    record = std::make_shared<ConversationRecord>();
    if (const auto* id = json_member(payload, "id")) record->id = json_id_text(*id);
    // The record keeps the whole raw payload. Its id is left empty when the payload has none.
    record->data = payload;
  } catch (const std::exception& e) {
    report(e, "Stream conversation");
    return;
  }
  post_to_account(host_, [record](AccountSession& account, Application& app) {
    try {
      push_to(account.get_timeline_by_type(TimelineType::conversations), record);
    } catch (const std::exception& e) {
      if (!is_network_error(e)) app.handle_error(e, "Stream conversation (main thread)");
    }
  });
}

void MastodonStreamListener::on_delete(const std::string& status_id) {
  if (status_id.empty()) return;
  post_to_account(host_, [status_id](AccountSession& account, Application& app) {
    try {
      bool refresh = false;
      auto host = account.timeline_host();
      for (auto& tl : account.timelines_snapshot())
        if (tl->remove_item(status_id) && host && host->is_current(*tl)) refresh = true;
      if (refresh) host->refresh_items();
    } catch (const std::exception& e) {
      if (!is_network_error(e)) app.handle_error(e, "Stream delete (main thread)");
    }
  });
}

void MastodonStreamListener::on_status_update(const nlohmann::json& payload) {
  StatusPtr post;
  try {
    post = convert_status(payload);
  } catch (const std::exception& e) {
    report(e, "Stream status update");
    return;
  }
  if (!post) return;
  post_to_account(host_, [post](AccountSession& account, Application& app) {
    try {
      bool refresh = false;
      auto host = account.timeline_host();
      for (auto& tl : account.timelines_snapshot())
        if (tl->replace_item(post) && host && host->is_current(*tl)) refresh = true;
      if (refresh) host->refresh_items();
    } catch (const std::exception& e) {
      if (!is_network_error(e)) app.handle_error(e, "Stream status update (main thread)");
    }
  });
}

// --- the user stream's loop ---------------------------------------------------------------

void run_user_stream(AccountSession& account, MastodonStreamListener& listener, std::stop_token stop) {
  const AccountTiming& timing = account.timing();
  ReconnectPolicy policy;
  policy.name = "User stream of account " + std::to_string(account.index);
  policy.backoff = Backoff::user_stream();
  policy.judge = [](const std::exception& error) {
    // A 401 is final. Other HTTP errors are counted, network trouble passes without counting, and
    // any other exception is counted.
    if (const auto* refused = dynamic_cast<const HttpError*>(&error))
      // A refused token will not be accepted on the next try either.
      return refused->status() == 401 ? StreamFailure::final : StreamFailure::counted;
    return is_network_error(error) ? StreamFailure::passing : StreamFailure::counted;
  };
  // Spoken each time the counted failures reach the limit, that is after every 5 of them.
  policy.on_limit = [] { speak("Stream connection lost", false); };
  policy.on_final = [&account](const std::exception& error) {
    if (account.app) account.app->handle_error(error, "User stream");
  };
  policy.wait = [&](std::chrono::milliseconds delay) {
    // Waits go through the injected sleep with the purpose "stream" when there is one, so tests
    // can record them.
    return timing.sleep ? timing.sleep("stream", delay, stop) : wait_or_stop(delay, stop);
  };
  run_reconnecting(
      [&](const StreamProgress& progress) {
        HttpRequest request;
        request.url = account.prefs.get<std::string>("instance_url", "") + "/api/v1/streaming/user";
        // Only these two: the request carries no user agent.
        request.headers = {{"Authorization", "Bearer " + account.prefs.get<std::string>("access_token", "")},
                           {"Accept", "text/event-stream"},
                           {"User-Agent", ""}};
        request.timeout = std::chrono::milliseconds(0);
        // Connecting may take as long as the silence span that the watchdog allows once the
        // connection is up.
        request.connect_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(timing.silence);
        return read_event_stream(*account.http, request, timing.silence, stop, progress,
                                 [&](const StreamEvent& event) { listener.dispatch(event); });
      },
      policy, stop);
}

}  // namespace quelto
