/*
 * Finds the row that a thread move or an author move leads to, using only the items already loaded
 * in one timeline. thread_move_target reads the current item and scans the list. Going up a
 * thread, it matches the current post's in_reply_to_id against each post's answerable id. Going
 * down, it looks for the first post that answers the current one. Sideways, it looks for the
 * nearest item with the same author id. command_move swaps the two thread moves for an
 * oldest-first list, and run_thread_move hands the search to Timeline::move_cursor, which runs it
 * under the timeline's lock.
 */
#include "accounts/thread_navigation.h"

#include <string>

namespace quelto {

namespace {

// The id a post is answered by: a mention's item carries its
// notification's id, its post's own id is kept aside.
const std::string* post_id_of(const UniversalStatus& post) {
  // The mark is used only when it holds a JSON string; any other value falls back to the post's
  // own id. The pointer returned points into the post, so it is valid only while the post lives.
  if (const auto* original = post.extras.find(mark::kOriginalStatusId))
    if (const auto* json = std::get_if<nlohmann::json>(original); json && json->is_string())
      return &json->get_ref<const std::string&>();
  return &post.id;
}

// The author of an item: a post's account (the booster for a boost), a
// notification's user; a conversation has none.
const std::string* author_of(const TimelineItem& item) {
  // A null pointer, or an item whose account is unset, gives nullptr, so such an item never
  // matches any author.
  if (const auto* post = std::get_if<StatusPtr>(&item))
    return *post && (*post)->account ? &(*post)->account->id : nullptr;
  if (const auto* n = std::get_if<NotificationPtr>(&item))
    return *n && (*n)->account ? &(*n)->account->id : nullptr;
  return nullptr;
}

// Only status items count as posts; notifications and conversations give nullptr, so the thread
// moves neither start from them nor land on them.
const UniversalStatus* post_of(const TimelineItem& item) {
  const auto* post = std::get_if<StatusPtr>(&item);
  return post && *post ? post->get() : nullptr;
}

}  // namespace

std::optional<int> thread_move_target(const std::vector<TimelineItem>& items, int index, ThreadMove move) {
  const int count = static_cast<int>(items.size());
  // An index out of range gives nothing, and so does every index into an empty list.
  if (index < 0 || index >= count) return std::nullopt;
  const TimelineItem& current = items[static_cast<std::size_t>(index)];
  switch (move) {
    case ThreadMove::next_in_thread: {
      const auto* post = post_of(current);
      if (!post || !post->in_reply_to_id || post->in_reply_to_id->empty()) return std::nullopt;
      const std::string& parent = *post->in_reply_to_id;
      // The scan runs from the top, so when the parent appears in several rows the highest one
      // wins.
      for (int i = 0; i < count; ++i)
        if (const auto* p = post_of(items[static_cast<std::size_t>(i)]); p && *post_id_of(*p) == parent)
          return i;
      return std::nullopt;
    }
    case ThreadMove::previous_in_thread: {
      const auto* post = post_of(current);
      if (!post) return std::nullopt;
      const std::string& id = *post_id_of(*post);
      // The current post is known by post_id_of but each candidate by its raw in_reply_to_id, so a
      // reply to a mention's post is found through that post's own id.
      for (int i = 0; i < count; ++i)
        if (const auto* p = post_of(items[static_cast<std::size_t>(i)]);
            p && p->in_reply_to_id && *p->in_reply_to_id == id)
          return i;
      return std::nullopt;
    }
    case ThreadMove::previous_from_user: {
      const std::string* author = author_of(current);
      if (!author) return std::nullopt;
      // Counting down from index - 1 makes the nearest item above the first match.
      for (int i = index - 1; i >= 0; --i)
        if (const std::string* other = author_of(items[static_cast<std::size_t>(i)]);
            other && *other == *author)
          return i;
      return std::nullopt;
    }
    case ThreadMove::next_from_user: {
      const std::string* author = author_of(current);
      if (!author) return std::nullopt;
      for (int i = index + 1; i < count; ++i) {
        const TimelineItem& item = items[static_cast<std::size_t>(i)];
        // Variant equality compares the shared pointers, so a later row holding the very same
        // object as the current one is passed over rather than taken as a move.
        if (item == current) continue;
        if (const std::string* other = author_of(item); other && *other == *author) return i;
      }
      return std::nullopt;
    }
  }
  // Reached only for a value outside the four enumerators.
  return std::nullopt;
}

ThreadMove command_move(ThreadMove command, bool reversed) {
  if (!reversed) return command;
  // With the oldest post on top, for example, next_in_thread becomes previous_in_thread, so the
  // cursor still moves down the list as it is shown.
  if (command == ThreadMove::next_in_thread) return ThreadMove::previous_in_thread;
  if (command == ThreadMove::previous_in_thread) return ThreadMove::next_in_thread;
  return command;
}

std::optional<int> run_thread_move(Timeline& tl, ThreadMove command, bool reversed) {
  const ThreadMove move = command_move(command, reversed);
  // move_cursor runs the search under the timeline's lock and rejects any row outside the list. It
  // does not set position_moved_, so a thread move is never sent as a marker.
  return tl.move_cursor([move](const std::vector<TimelineItem>& items, int index) {
    return thread_move_target(items, index, move);
  });
}

}  // namespace quelto
