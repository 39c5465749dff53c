#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quelto {

// One server-sent event.
struct SseEvent {
  std::string event;  // "message" when the server names none
  std::string data;   // the data lines joined by "\n"
  std::string id;
};

// Builds events from the lines of a text/event-stream answer (feed it the
// lines of HttpClient::stream_lines). An event is handed on at the blank
// line that ends it, so one cut off by a dropped connection never is.
// Comment lines (":" first, Mastodon's heartbeat) are passed over.
class SseParser {
 public:
  explicit SseParser(std::function<void(const SseEvent&)> on_event) : on_event_(std::move(on_event)) {}
  void feed_line(std::string_view line);
  // Forgets an unfinished event (after a reconnect).
  void reset();

 private:
  std::function<void(const SseEvent&)> on_event_;
  SseEvent current_;
  bool has_data_ = false;
};

}  // namespace quelto
