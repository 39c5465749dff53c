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
  // The event now being read lost a line (one that was not valid UTF-8):
  // it is dropped at its end; the events after it are read as ever.
  void spoil();
  // Forgets an unfinished event (a new connection begins).
  void reset();

 private:
  std::function<void(const StreamEvent&)> on_event_;
  std::string name_;
  std::string data_;
  bool has_data_ = false;
  bool spoiled_ = false;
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

// What one connection tells its reconnect loop as it goes.
struct StreamProgress {
  // The server accepted the request (its first line came, or it ended).
  std::function<void()> accepted;
  // A whole event came whose payload reads as JSON: the connection works.
  std::function<void()> delivered;
};

// Opens `request` and hands every framed event to `on_event` until the
// server ends the answer, the stop is asked for (seen within a second) or
// nothing has come for `silence`. A failure status or a broken connection
// raises the HTTP client's failure. A line that is not valid UTF-8 costs
// only the event it belongs to, which is dropped.
StreamEnd read_event_stream(HttpClient& http, const HttpRequest& request, std::chrono::milliseconds silence,
                            std::stop_token stop, const StreamProgress& progress,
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

// --- reconnecting ---------------------------------------------------------------------

// The waits of a stream after failures that count, by the stream's policy:
// `first` after the first failure in a row, doubling up to `longest`. A
// run of `limit` failures either ends the stream or starts the count
// again, the wait after that one being half of `first`.
class Backoff {
 public:
  enum class AtLimit { start_again, give_up };
  struct Policy {
    std::chrono::milliseconds first{5000};
    std::chrono::milliseconds longest{300000};
    int limit = 0;
    AtLimit at_limit = AtLimit::start_again;
  };
  // The user stream: 5, 10, 20, 40 seconds, then 2.5 after the fifth, and
  // round again.
  static Policy user_stream();
  // A timeline's own stream: 5 seconds doubling to 300; the tenth failure
  // in a row ends it.
  static Policy timeline_stream();

  // What follows one counted failure.
  struct Step {
    std::chrono::milliseconds wait{0};
    bool limit_reached = false;  // this failure made a run of `limit`
    bool give_up = false;        // ... and the policy ends the stream there
  };

  explicit Backoff(Policy policy) : policy_(policy) {}
  // A connection was accepted: the count starts again.
  void reset() { count_ = 0; }
  Step fail();
  int count() const { return count_; }
  // The wait after `count` counted failures in a row (0: half of `first`).
  std::chrono::milliseconds wait_after(int count) const;

 private:
  Policy policy_;
  int count_ = 0;
};

// How a reconnect loop takes one failed connection.
enum class StreamFailure {
  passing,  // a time-out or trouble of the network: 2 seconds, not counted
  counted,  // backs off by the policy
  final,    // asking again gets the same answer: the stream ends
};

// What differs between the streams: their back-off, how they judge a
// failure and what they say about it, and how they wait.
struct ReconnectPolicy {
  std::string name;  // for the log: "User stream of account 0"
  Backoff::Policy backoff;
  std::function<StreamFailure(const std::exception& error)> judge;
  // A run of failures reached the back-off's limit.
  std::function<void()> on_limit;
  // The failure that ends the stream.
  std::function<void(const std::exception& error)> on_final;
  // Waits between connections; false when stopped first.
  std::function<bool(std::chrono::milliseconds delay)> wait;
  // The time a connection's life is measured in; unset: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> now;
};

// A connection counts as working (and the failures before it are
// forgotten) once it has delivered a readable event or has stayed up
// this long. One that the server accepts and then drops before either is
// a failure that counts, whatever broke it: a server that accepts every
// connection and drops each one is reported like one that refuses them.
inline constexpr std::chrono::seconds kStreamHealthyUptime{60};

enum class StreamOutcome {
  stopped,  // the stop was asked for (the stream's, its client's or its connect's)
  gave_up,  // a final failure, or the policy's limit
};

// Opens one connection and reads it to its end, telling `progress` as it
// goes. What read_event_stream returns.
using StreamConnect = std::function<StreamEnd(const StreamProgress& progress)>;

// The one reconnect loop of every stream: connects with `connect` again
// and again until `stop`. After a clean end it waits a second and after a
// silent connection two (so a server that closes at once is not asked
// again without a pause); after a failure it waits as the policy says,
// a passing trouble counting too when the connection it ended had been
// accepted without ever working (kStreamHealthyUptime). A cancelled
// request (the client stopped) ends it like the stop.
StreamOutcome run_reconnecting(const StreamConnect& connect, const ReconnectPolicy& policy,
                               std::stop_token stop);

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
