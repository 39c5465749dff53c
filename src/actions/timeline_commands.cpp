/*
 * Find and close commands for the account's current timeline. The search runs over the timeline's
 * screen lines: the query and each line are lower-cased with utf8proc, then matched as substrings.
 * find_in_timeline wraps around and stores the query in the caller-owned `find_text`, and
 * find_again walks one way from the cursor with that stored text. Closing asks first, clears the
 * cache, removes the timeline through the AccountSession, then resets the current row and
 * refreshes the list.
 */
#include "actions/timeline_commands.h"

#include <utf8proc.h>

#include <iostream>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "actions/action_support.h"
#include "app/account.h"
#include "app/application.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "base/speech.h"

namespace quelto {

namespace {

std::string strip(const std::string& text) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kBlank);
  // A text of only blanks gives an empty string.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// Lower-cases every letter that has a lower-case form, in every script,
// one code point at a time (bytes that are not UTF-8 stay as they are),
// into `out`. Fast enough to run over a whole long timeline on each find.
void lower_into(std::string_view text, std::string& out) {
  out.clear();
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  for (utf8proc_ssize_t at = 0; at < size;) {
    const unsigned char c = bytes[at];
    // ASCII bytes are lowered directly, without calling utf8proc for each byte.
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
      ++at;
      continue;
    }
    utf8proc_int32_t code_point = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes + at, size - at, &code_point);
    // An invalid sequence copies its lead byte, unchanged, and moves on by one byte, so malformed
    // text never stops the loop.
    if (length <= 0) {
      out.push_back(static_cast<char>(c));
      ++at;
      continue;
    }
    utf8proc_uint8_t encoded[4];
    // utf8proc maps each code point to a single lower-case code point, and encoding writes between
    // one and four bytes for it.
    const auto written = utf8proc_encode_char(utf8proc_tolower(code_point), encoded);
    out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written));
    at += length;
  }
}

// `lowered_text` must already be lowered. `buffer` is reused from line to line so that each check
// does not allocate a new string.
bool holds(const std::string& line, std::string_view lowered_text, std::string& buffer) {
  lower_into(line, buffer);
  return buffer.find(lowered_text) != std::string::npos;
}

void land_on(Timeline& tl, const std::vector<std::string>& lines, int row, const ShowFound& show) {
  tl.select(row);
  if (show) show(row);
  // `row` must index the same `lines` the hit was found in.
  speak(lines[static_cast<std::size_t>(row)], false);
}

}  // namespace

std::string lower_case(std::string_view text) {
  std::string out;
  lower_into(text, out);
  return out;
}

std::optional<int> find_wrapping(const std::vector<std::string>& lines, std::string_view lowered_text,
                                 int start) {
  const int count = static_cast<int>(lines.size());
  if (count == 0) return std::nullopt;
  // Brings `start` into 0..count-1: with five lines, 5 becomes 0 (a cursor on the last line wraps
  // to the first) and -1 becomes 4.
  start = ((start % count) + count) % count;
  std::string buffer;
  // Each line is visited once, so with `start` one past the cursor the cursor's own line is
  // checked last.
  for (int step = 0; step < count; ++step) {
    const int row = (start + step) % count;
    if (holds(lines[static_cast<std::size_t>(row)], lowered_text, buffer)) return row;
  }
  return std::nullopt;
}

std::optional<int> find_from(const std::vector<std::string>& lines, std::string_view lowered_text, int cursor,
                             bool forward) {
  const int count = static_cast<int>(lines.size());
  std::string buffer;
  for (int row = forward ? cursor + 1 : cursor - 1; row >= 0 && row < count; row += forward ? 1 : -1)
    if (holds(lines[static_cast<std::size_t>(row)], lowered_text, buffer)) return row;
  return std::nullopt;
}

void find_in_timeline(Account& account, std::string& find_text, const ShowFound& show) {
  auto tl = account.current_timeline();
  // An empty timeline is reported before the prompt is shown.
  if (!tl || tl->size() == 0) {
    speak("No posts to search", false);
    return;
  }
  auto answer = ui().prompt("Find in Timeline", "Enter text to find:", find_text);
  // A cancelled prompt leaves `find_text` and the selection as they were.
  if (!answer) return;
  const std::string text = lower_case(strip(*answer));
  if (text.empty()) {
    speak("No search text entered", false);
    return;
  }
  const Timeline::Screen screen = tl->screen();
  // The timeline may have no screen lines; an empty list then ends in "Not found".
  static const std::vector<std::string> kNoLines;
  const std::vector<std::string>& lines = screen.lines ? *screen.lines : kNoLines;
  // The answer is compared before `find_text` is overwritten. Both are trimmed and lowered, so
  // "Cat" after "cat" counts as the same text and continues after the cursor.
  const int start = text == find_text ? screen.index + 1 : 0;
  find_text = text;
  if (auto hit = find_wrapping(lines, text, start)) {
    land_on(*tl, lines, *hit, show);
  } else {
    speak("Not found: " + text, false);
  }
}

void find_again(Account& account, std::string& find_text, bool forward, const ShowFound& show) {
  // Without a stored text the full prompt runs instead.
  if (find_text.empty()) {
    find_in_timeline(account, find_text, show);
    return;
  }
  auto tl = account.current_timeline();
  if (!tl || tl->size() == 0) {
    speak("No posts to search", false);
    return;
  }
  const Timeline::Screen screen = tl->screen();
  static const std::vector<std::string> kNoLines;
  const std::vector<std::string>& lines = screen.lines ? *screen.lines : kNoLines;
  // `find_text` is already lowered, having been stored by find_in_timeline.
  if (auto hit = find_from(lines, find_text, screen.index, forward)) {
    land_on(*tl, lines, *hit, show);
  } else {
    speak("No more items found", false);
  }
}

bool close_current_timeline(Account& account) {
  auto* session = dynamic_cast<AccountSession*>(&account);
  auto tl = account.current_timeline();
  // Only timelines of an AccountSession that are marked removable can be closed.
  if (!session || !tl || !tl->removable) return false;
  const auto& prefs = app_of(account).prefs;
  // Without global preferences the question is always asked.
  const bool ask = prefs ? prefs->get<bool>("ask_dismiss", true) : true;
  if (ask && ui().question("Warning", "Are you sure you wish to close " + tl->name + "?") != kAnswerYes)
    return false;
  try {
    // A cache failure is printed and the close goes on.
    tl->clear_cache();
  } catch (const std::exception& error) {
    std::cout << "Could not clear the cache of " << tl->name << ": " << error.what() << std::endl;
  }
  // Stops the stream and the timeline's workers and drops its saved record.
  session->remove_timeline(tl, true);
  play_account_sound(account, "close");
  // Row 0 is set after the removal, so it points into the list that remains.
  account.set_current_row(0);
  ui().refresh_timelines(true);
  return true;
}

}  // namespace quelto
