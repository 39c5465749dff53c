#pragma once

// The item context menu's entries: which commands fit the item under the
// cursor, in which order, under which labels. The labels of the two-way
// commands name what choosing them would do, from the post's flags and the
// live relationship with the user in question. Every entry names a main
// window command by its handler name ("OnLikeToggle"); the window runs that
// command, so nothing here acts.
//
// GUI thread; on Mastodon the relationship is read from the server there.

#include <optional>
#include <string>
#include <vector>

#include "accounts/timeline.h"
#include "accounts/timeline_type.h"
#include "actions/user_actions.h"

namespace quelto {

class Account;

// One entry: a label and the handler name of its command. An empty label
// is a separator.
struct ContextMenuEntry {
  std::string label;
  std::string command;
  bool operator==(const ContextMenuEntry&) const = default;
};

// What the entries depend on.
struct ContextMenuFacts {
  TimelineType type = TimelineType::home;
  TimelineItem item;
  bool mastodon = true;
  // With the user in question (none: the defaults).
  Relationship relationship;
  // The edit test passes for the item (no boost, the account edits, the
  // author is the signed-in user).
  bool can_edit = false;
};

// The entries for those facts, separators between the groups.
std::vector<ContextMenuEntry> context_menu_entries(const ContextMenuFacts& facts);

// The facts of the item under the current timeline's cursor, the
// relationship read for its user in question (a failed read leaves the
// defaults). Nothing when there is no item.
std::optional<ContextMenuFacts> context_menu_facts(Account& account);

// The user in question of an item: a conversation's first participant who
// is not the signed-in user, a notification's user, else the author of the
// post to check (the boosted post's for a boost).
UserPtr context_menu_user(Account& account, TimelineType type, const TimelineItem& item);

}  // namespace quelto
