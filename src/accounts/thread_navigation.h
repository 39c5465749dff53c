#pragma once

#include <optional>
#include <vector>

#include "accounts/timeline.h"

namespace quelto {

// The four moves inside the loaded items of one timeline: along a reply
// thread and between one author's items. Nothing is fetched.
enum class ThreadMove {
  next_in_thread,      // to the post the current post answers
  previous_in_thread,  // to the first post, from the top, that answers it
  previous_from_user,  // to the nearest item above by the same author
  next_from_user,      // to the nearest other item below by the same author
};

// The position the move leads to from `index` over `items` (display order),
// or nothing (an empty list, an item that answers nothing or has no author,
// a post not loaded). Ids are compared as text; a mention's post is known
// by its own post id, not its notification's.
std::optional<int> thread_move_target(const std::vector<TimelineItem>& items, int index, ThreadMove move);

// The move a main-window command makes: with the oldest post on top
// (`reversed`), the thread moves swap so that "next" always goes down the
// list as shown; the author moves are positional and stay.
ThreadMove command_move(ThreadMove command, bool reversed);

// Runs the command's move on the timeline: on a target the cursor moves
// there (not as the user's own move, so no position is saved for it) and
// the row is given back for the window to select; nothing otherwise, when
// the caller plays "boundary".
std::optional<int> run_thread_move(Timeline& tl, ThreadMove command, bool reversed);

}  // namespace quelto
