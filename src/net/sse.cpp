/*
 * Turns text/event-stream lines into SseEvent values: each field line fills in the event being
 * built, and a blank line hands the event on only if a data line was seen, then starts the next
 * event, keeping the last id.
 */
#include "net/sse.h"

namespace quelto {

void SseParser::feed_line(std::string_view line) {
  if (line.empty()) {
    if (has_data_) {
      if (current_.event.empty()) current_.event = "message";
      on_event_(current_);
    }
    std::string id = current_.id;  // the last id carries over to later events
    current_ = SseEvent{};
    current_.id = std::move(id);
    has_data_ = false;
    return;
  }
  if (line.front() == ':') return;
  std::string_view field = line;
  std::string_view value;
  if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    field = line.substr(0, colon);
    value = line.substr(colon + 1);
    // Only one blank after the colon is dropped, so "data:  x" keeps " x".
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  if (field == "event") {
    current_.event = value;
  } else if (field == "data") {
    if (has_data_) current_.data += '\n';
    current_.data += value;
    has_data_ = true;
  } else if (field == "id") {
    current_.id = value;
  }
}

void SseParser::reset() {
  current_ = SseEvent{};
  has_data_ = false;
}

}  // namespace quelto
