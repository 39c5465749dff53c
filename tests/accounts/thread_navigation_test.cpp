/*
 * Checks how thread_move_target picks the item a thread or author move lands on, and how
 * command_move maps a move when the oldest post is on top. Timelines are built from short shape
 * strings by item and items, so each case states only ids, authors, parents and boosts. Each test
 * compares the returned index, or nullopt when no item qualifies.
 */
#include "accounts/thread_navigation.h"

#include <gtest/gtest.h>

namespace quelto {
namespace {

UserPtr author(const std::string& id) {
  // acct and username are both "u" followed by the id, so author("a") gives "ua".
  return std::make_shared<UniversalUser>(UniversalUser{.id = id, .acct = "u" + id, .username = "u" + id});
}

// "id/author" or "id/author>parent"; "n:author" is a notification by that
// user; "c" a conversation; "b:booster=id/author" a boost.
TimelineItem item(const std::string& shape) {
  if (shape == "c")
    return std::make_shared<ConversationRecord>(ConversationRecord{.id = "c", .data = nullptr, .extras = {}});
  if (shape.starts_with("n:"))
    return std::make_shared<UniversalNotification>(
        UniversalNotification{.id = "n", .type = "favourite", .account = author(shape.substr(2))});
  if (shape.starts_with("b:")) {
    const auto eq = shape.find('=');
    // The part after '=' must be a post shape, since std::get throws on any other item kind.
    auto inner = std::get<StatusPtr>(item(shape.substr(eq + 1)));
    auto boost = std::make_shared<UniversalStatus>(
        UniversalStatus{.id = "r" + inner->id, .account = author(shape.substr(2, eq - 2))});
    boost->reblog = inner;
    return boost;
  }
  // For "9/a>5": slash is 1 and arrow is 3, so the author is substr(2, 1) = "a" and the parent is
  // "5". Without '>' the author runs to the end.
  const auto slash = shape.find('/');
  const auto arrow = shape.find('>');
  auto post = std::make_shared<UniversalStatus>(
      UniversalStatus{.id = shape.substr(0, slash),
                      .account = author(shape.substr(
                          slash + 1, arrow == std::string::npos ? std::string::npos : arrow - slash - 1))});
  if (arrow != std::string::npos) post->in_reply_to_id = shape.substr(arrow + 1);
  return post;
}

std::vector<TimelineItem> items(std::initializer_list<const char*> specs) {
  std::vector<TimelineItem> out;
  for (const char* shape : specs) out.push_back(item(shape));
  return out;
}

// index is the starting position; a target of nullopt means the move finds no item.
struct MoveCase {
  const char* name;
  std::vector<TimelineItem> items;
  int index;
  ThreadMove move;
  std::optional<int> target;
};

TEST(ThreadNavigation, EachMoveFindsItsTargetOrNothing) {
  // Newest first: 9 and 7 answer 5, which is at index 3, and 5 answers 1.
  const auto newest_first = items({"9/a>5", "8/b", "7/a>5", "5/b>1", "1/a"});
  // From index 5 ("6/a"), the nearest posts by a are at 2 ("3/a") above and 8 ("9/a") below.
  const auto authors = items({"1/x", "2/y", "3/a", "4/y", "5/y", "6/a", "7/x", "8/x", "9/a"});
  // Post 11 by z sits between the two boosts by a, so the boosted author z does not count.
  const auto boosts = items({"b:a=10/z", "11/z", "12/a", "b:a=13/y"});
  const auto notes = items({"n:a", "n:b", "n:a"});
  const MoveCase cases[] = {
      {"the parent loaded further down", newest_first, 0, ThreadMove::next_in_thread, 3},
      {"the top of the thread answers nothing", newest_first, 4, ThreadMove::next_in_thread, std::nullopt},
      {"the parent is not loaded", items({"3/a>2", "1/a"}), 0, ThreadMove::next_in_thread, std::nullopt},
      {"the first answer from the top, not the nearest", newest_first, 3, ThreadMove::previous_in_thread, 0},
      {"no answer loaded", newest_first, 0, ThreadMove::previous_in_thread, std::nullopt},
      {"the author above", authors, 5, ThreadMove::previous_from_user, 2},
      {"the author below", authors, 5, ThreadMove::next_from_user, 8},
      {"nothing below the last", authors, 8, ThreadMove::next_from_user, std::nullopt},
      {"nothing above the first", authors, 2, ThreadMove::previous_from_user, std::nullopt},
      {"a boost's author is the booster", boosts, 0, ThreadMove::next_from_user, 2},
      {"and the booster's boosts", boosts, 2, ThreadMove::next_from_user, 3},
      {"notifications follow their users", notes, 0, ThreadMove::next_from_user, 2},
      {"notifications have no thread", notes, 0, ThreadMove::next_in_thread, std::nullopt},
      {"a conversation has no author", items({"c", "1/a"}), 0, ThreadMove::next_from_user, std::nullopt},
      {"an empty timeline", {}, 0, ThreadMove::previous_from_user, std::nullopt},
  };
  // The case name is streamed into the failure message to show which row failed.
  for (const auto& c : cases) EXPECT_EQ(thread_move_target(c.items, c.index, c.move), c.target) << c.name;
}

TEST(ThreadNavigation, AMentionIsAnsweredUnderItsPostsIdNotItsNotifications) {
  // In the mentions timeline an item's id is its notification's.
  auto list = items({"n77/a", "12/b>50", "13/b>n77"});
  // Post 12 answers 50, so it counts as an answer only through the stored original id. The
  // notification id n77 is not used for this match.
  std::get<StatusPtr>(list[0])->extras.set(mark::kOriginalStatusId, std::string("50"));
  EXPECT_EQ(thread_move_target(list, 0, ThreadMove::previous_in_thread), std::optional<int>(1));
  EXPECT_EQ(thread_move_target(list, 1, ThreadMove::next_in_thread), std::optional<int>(0));
}

// true means the oldest post is on top: the two thread moves swap, and the user moves stay the
// same.
TEST(ThreadNavigation, OldestOnTopSwapsOnlyTheThreadMoves) {
  EXPECT_EQ(command_move(ThreadMove::next_in_thread, false), ThreadMove::next_in_thread);
  EXPECT_EQ(command_move(ThreadMove::next_in_thread, true), ThreadMove::previous_in_thread);
  EXPECT_EQ(command_move(ThreadMove::previous_in_thread, true), ThreadMove::next_in_thread);
  EXPECT_EQ(command_move(ThreadMove::next_from_user, true), ThreadMove::next_from_user);
  EXPECT_EQ(command_move(ThreadMove::previous_from_user, true), ThreadMove::previous_from_user);
}

}  // namespace
}  // namespace quelto
