#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "accounts/timeline.h"
#include "models/status.h"

namespace quelto {

// What the user has done to a post, as its menus and toggles read it.
struct PostState {
  // The post whose state counts: the boosted post for a boost, else the
  // post itself; null without a post.
  StatusPtr status;
  bool favourited = false;
  bool reblogged = false;
  bool bookmarked = false;
};

// The state of `status` (the post under the cursor). Each flag comes from
// the marks a local action left on the post or on the boost around it
// (`favourited`, `reblogged`, `bookmarked`, set by sync_post_state) when
// there are any; until then from what the server said of the post when it
// was read (Mastodon's flags of those names, Bluesky's viewer like, repost
// and bookmark).
PostState post_state_of(const StatusPtr& status);

// Sets named flags (`favourited`, `reblogged`, ...) on every copy of the
// post with id `status_id` in `timelines`: the post itself, the boosted
// post of a boost of it, a post marked with it as its original, and the
// post of a notification about it. A changed item loses its rendered text
// so the list shows the change once refilled; the lists are not refilled
// here. Takes each timeline's lock in turn.
void sync_post_state(const std::vector<std::shared_ptr<Timeline>>& timelines, const std::string& status_id,
                     const std::vector<std::pair<std::string, bool>>& values);

// The post an item of a timeline stands for: a conversation's last post,
// a notification's post, else the item's own post; null when it has none.
StatusPtr post_of_item(const TimelineItem& item);

}  // namespace quelto
