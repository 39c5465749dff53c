// A Mastodon stream as it arrives: lines framed into events (a line that is
// not valid UTF-8 costs its event), each event's payload decoded and
// converted the way the user stream's operations convert it, and rendered.
// The server-sent-events reader the other streams use reads the same lines.
#include <utf8proc.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "accounts/streaming.h"
#include "app/rendering.h"
#include "net/errors.h"
#include "net/json.h"
#include "net/sse.h"
#include "platforms/mastodon/mastodon_models.h"

namespace {

bool valid_utf8(std::string_view line) {
  auto* at = reinterpret_cast<const utf8proc_uint8_t*>(line.data());
  auto left = static_cast<utf8proc_ssize_t>(line.size());
  while (left > 0) {
    utf8proc_int32_t code = 0;
    const auto used = utf8proc_iterate(at, left, &code);
    if (used <= 0) return false;
    at += used;
    left -= used;
  }
  return true;
}

void handle(const quelto::StreamEvent& event, const quelto::RenderSettings& settings) {
  using namespace quelto;
  if (event.name == "delete") {
    (void)delete_id_of(event.data);
    return;
  }
  auto payload = decode_payload(event.data);
  if (!payload) return;
  try {
    if (event.name == "update" || event.name == "status.update") {
      if (auto post = mastodon_status_to_universal(*payload)) (void)process_status(*post, settings);
    } else if (event.name == "notification") {
      if (auto notification = mastodon_notification_to_universal(*payload))
        (void)process_notification(*notification, settings);
    } else if (event.name == "conversation" && payload->is_object()) {
      (void)process_conversation(*payload, settings);
    }
  } catch (const InvalidResponse&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelto;
  static const RenderSettings settings;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  StreamEventFramer framer([](const StreamEvent& event) { handle(event, settings); });
  std::size_t sse_events = 0;
  SseParser sse([&](const SseEvent& event) {
    ++sse_events;
    (void)try_parse_json(event.data);
  });
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    sse.feed_line(line);
    if (valid_utf8(line))
      framer.feed_line(line);
    else
      framer.spoil();
  }
  // A connection that drops here leaves the unfinished event unread.
  framer.reset();
  sse.reset();
  return 0;
}
