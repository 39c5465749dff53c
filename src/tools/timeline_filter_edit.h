#pragma once

#include "accounts/timeline_filter.h"

namespace quelto {

class Timeline;

// What the filter window does to a timeline. GUI thread; each step takes
// the timeline's lock for its change of the items and lets it go before
// anything else, so items arriving meanwhile are not lost.

// Brings the timeline's copy of every item up to date and gives the
// settings the window opens with: the active filter's, else all shown.
TimelineFilterSettings open_filter_editor(Timeline& tl);
// Makes `settings` (its text stripped of surrounding blanks) the
// timeline's filter, saves it under the timeline's key and shows the items
// it lets through; the cursor stays on its post when that one is shown,
// else goes to row 0. A failed save is logged, never raised.
void apply_timeline_filter(Timeline& tl, TimelineFilterSettings settings);
// Shows every item again and forgets the saved filter.
void clear_timeline_filter(Timeline& tl);

}  // namespace quelto
