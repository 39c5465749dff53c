#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "models/status.h"

namespace quelto {

// A file chosen in the compose window, with its alt text (possibly empty).
struct MediaAttachment {
  std::string path{};
  std::string description{};
};

// The poll the user confirmed in the poll dialog.
struct PollSettings {
  int expires_in = 0;  // seconds
  bool multiple = false;
  bool hide_totals = false;
  std::array<std::string, 4> options{};
};

// The local date and time picked in the schedule row (month 1 to 12).
struct ScheduleChoice {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
};

// Everything the compose window holds when Send is pressed: the window
// gathers it from its controls and hands it to the send operation, which
// never reads a control itself. A field the window does not show (the mode
// or the network leaves the control out) stays at its empty value.
struct ComposeForm {
  std::string mode = "post";  // "post", "reply", "quote", "edit" or "message"
  std::string text{};
  std::string recipient{};                    // message mode only
  std::optional<std::string> visibility{};    // "public", "unlisted", "private", "direct"
  std::optional<std::string> spoiler_text{};  // already trimmed; no value when empty
  std::optional<std::string> language{};      // ISO 639-1; no value for "Auto-detect"
  bool has_media_list = false;
  std::vector<MediaAttachment> media{};
  bool has_schedule_box = false;
  std::optional<ScheduleChoice> schedule{};  // set only while the box is checked
  std::optional<PollSettings> poll{};        // set once a poll was confirmed
  bool thread_mode = false;                  // the Thread mode box exists and is checked
  StatusPtr status{};                        // replied to, quoted or edited; in a thread, the post sent last
};

}  // namespace quelto
