#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "net/http_types.h"

namespace quelto {

class HttpClient;
class AccountTimelineHost;
class AccountSession;

// --- event framing ---------------------------------------------------------------

// One event of a Mastodon stream: its name and its data lines joined by
// line breaks.
struct StreamEvent {
  std::string name;
  std::string data;
};

// Frames the lines of a text/event-stream answer into events the way
// Mastodon sends them: "event:" names the event, "data:" lines add to its
// payload (both trimmed), a blank line ends it; comment lines (the
// server's heartbeat) and other fields are passed over. An event without a
// name or without data is dropped. An event cut off by a dropped connection
// never reaches the handler, since its blank line never came.
class StreamEventFramer {
 public:
  explicit StreamEventFramer(std::function<void(const StreamEvent&)> on_event)
      : on_event_(std::move(on_event)) {}
  void feed_line(std::string_view line);
  // Forgets an unfinished event (a new connection begins).
  void reset();

 private:
  std::function<void(const StreamEvent&)> on_event_;
  std::string name_;
  std::string data_;
  bool has_data_ = false;
};

// The payload as JSON; nothing when it is not valid JSON. Large whole
// numbers stay exact (never a double).
std::optional<nlohmann::json> decode_payload(const std::string& data);
// The id a "delete" event names, as text exactly as sent: bare digits
// digit for digit, a JSON string by its content. Nothing when the payload
// is not valid JSON.
std::optional<std::string> delete_id_of(const std::string& data);

// Whether a failure is a passing trouble of the network: a transport
// failure of the HTTP client, or a text that names one ("connection",
// "timeout", "reset", "refused", "unreachable", "network", "socket", "eof",
// "broken pipe", "ssl", "certificate").
bool is_network_error(const std::exception& error);
bool names_network_trouble(std::string_view text);

// --- one connection ------------------------------------------------------------------

// How the waits of a stream are made; see AccountTiming.
using StreamSleep =
    std::function<bool(std::string_view purpose, std::chrono::milliseconds delay, std::stop_token stop)>;

// Waits `delay` or until `stop` is requested; false when stopped.
bool wait_or_stop(std::chrono::milliseconds delay, std::stop_token stop);

enum class StreamEnd {
  ended,    // the server ended the answer
  stopped,  // the stop was asked for
  silent,   // nothing at all came for the silence time
};

// Opens `request` and hands every framed event to `on_event` until the
// server ends the answer, the stop is asked for (seen within a second) or
// nothing has come for `silence`. `on_accepted` runs once the server
// accepted the request. A failure status or a broken connection raises the
// HTTP client's failure; a line that is not valid UTF-8 raises too.
StreamEnd read_event_stream(HttpClient& http, const HttpRequest& request, std::chrono::milliseconds silence,
                            std::stop_token stop, const std::function<void()>& on_accepted,
                            const std::function<void(const StreamEvent&)>& on_event);

// --- the user stream ---------------------------------------------------------------

// Turns the user stream's events into changes of the account's timelines.
// Each operation runs on the stream thread: it converts there and posts
// the change to the GUI thread, where the timelines are changed.
class MastodonStreamListener {
 public:
  explicit MastodonStreamListener(AccountSession& account);

  void on_update(const nlohmann::json& status);
  void on_notification(const nlohmann::json& notification);
  void on_conversation(const nlohmann::json& conversation);
  void on_delete(const std::string& status_id);
  void on_status_update(const nlohmann::json& status);
  static bool _is_network_error(const std::exception& error) { return is_network_error(error); }

  // Hands one event to the operation its name calls for; other names are
  // ignored.
  void dispatch(const StreamEvent& event);

 private:
  void report(const std::exception& error, const std::string& name);
  std::weak_ptr<AccountTimelineHost> host_;
  AccountSession* account_;
};

// The user stream's loop (`_run_stream` of the account): connects to
// "/api/v1/streaming/user", hands the events to `listener` and reconnects
// until `stop`.
void run_user_stream(AccountSession& account, MastodonStreamListener& listener, std::stop_token stop);

// The back-off of the user stream after `count` counted failures in a row
// (1 for the first): 5, 10, 20, 40 seconds, then 2.5 seconds after the
// fifth, and again.
std::chrono::milliseconds user_stream_backoff(int count);
// The back-off of a timeline's own stream: 5, 10, 20, ... 300 seconds.
std::chrono::milliseconds timeline_stream_backoff(int count);

// --- a timeline's own stream ----------------------------------------------------------

// What a timeline's own stream needs of its account.
struct TimelineStreamServices {
  std::shared_ptr<HttpClient> http;
  std::function<std::string()> instance_url;
  std::function<std::string()> access_token;
  StreamSleep sleep;
  std::chrono::milliseconds silence{std::chrono::seconds(300)};
};

}  // namespace quelto
