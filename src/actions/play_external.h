#pragma once

#include <optional>
#include <string>

#include "models/status.h"

namespace quelto {

// The address the play command plays for a post (the boosted post for a
// boost): the first audio, video or gifv attachment that has an address,
// else the first playable link of the post; nothing when it has neither.
std::optional<std::string> media_address_of(const UniversalStatus& post);

// The post's play command, on the calling (worker) thread: what plays is
// stopped ("Stopped" is said, and that is all); a player that no longer
// plays is let go and the post's media starts ("Playing audio...") or
// "No audio." is said.
void play_external(const UniversalStatus& post);

// Runs play_external on a thread of its own and returns at once. The
// threads are waited for when the program ends.
void start_play_external(StatusPtr post);

}  // namespace quelto
