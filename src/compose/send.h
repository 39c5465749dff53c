#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "compose/compose_form.h"
#include "models/status.h"

namespace quelto {

class Account;

// How a send ended, for the window that asked.
struct SendOutcome {
  enum class Kind { sent, refused, failed };
  Kind kind = Kind::failed;  // refused: nothing was sent (too-early schedule, upload
                             // failed, messages unsupported); failed: the server call failed
  StatusPtr post{};          // the new post when sent
};

// Runs the whole send of `form` for `account`: uploads, the schedule check, the call,
// the counters, sounds, speech and the push into Sent or scheduled. Network work runs off
// the GUI thread; `done` is called once, on the GUI thread (through the UI port's
// call_after). The caller guards `done` against a window that has closed meanwhile.
//
// The account must stay open until `done` has run (closing an account stops its
// network client first, which ends a running send at once as failed).
void start_send(Account& account, ComposeForm form, std::function<void(SendOutcome)> done);

// --- the parts of a send, for its callers and tests -------------------------------

// The most files one post carries.
inline constexpr std::size_t kMaxAttachments = 4;

// The schedule step: no schedule, a time too early (at most 5 minutes from
// now), or the moment to publish.
struct ScheduleTooEarly {};
using ScheduleCheck = std::variant<std::monostate, ScheduleTooEarly, std::chrono::sys_seconds>;

// Reads the chosen local date and time in the local time zone with the
// offset that zone has on that date (so a daylight-saving change between
// today and the chosen day does not move the post by an hour) and checks it
// against `now`. No choice gives no schedule.
ScheduleCheck check_schedule(const std::optional<ScheduleChoice>& choice,
                             std::chrono::system_clock::time_point now);

// The moment as the Mastodon API takes it: "2026-08-01T13:59:00+00:00".
std::string schedule_time_text(std::chrono::sys_seconds when);

// The sound a sent post plays: `send_message` for a message or a post
// addressed "direct", `send_reply` for replies and quotes, else `send_post`.
std::string send_sound(const ComposeForm& form);

// The id a reply goes to when no look-up is needed: the post's
// `_original_status_id` (a mentions entry), else its own id. A post read
// from another server (`_instance_url`) is resolved by the sender first.
std::string reply_target_id(const UniversalStatus& post);

// The option texts of a poll that are not empty, in their order.
std::vector<std::string> poll_options(const PollSettings& poll);

// The number of characters (Unicode code points) of a UTF-8 text.
std::size_t code_point_count(const std::string& text);

// Waits until no send started by start_send is still running on its worker
// (true), or the time runs out (false). For tests and the exit.
bool wait_for_sends(std::chrono::milliseconds timeout);

}  // namespace quelto
