// The filter window's steps on a real account's timeline: what is shown,
// where the cursor goes, what is saved under which key, and what a new
// account object on the same folder starts with.
#include "tools/timeline_filter_edit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "accounts/timeline_filter.h"
#include "support/account_test_base.h"

namespace quelto {
namespace {

using ::testing::ElementsAre;

StatusPtr post(const std::string& id, bool with_media) {
  auto author = std::make_shared<UniversalUser>(
      UniversalUser{.id = "900", .acct = "someone", .username = "someone", .display_name = "Someone"});
  UniversalStatus status{.id = id, .account = author, .content = "post " + id, .text = "post " + id};
  if (with_media) status.media_attachments.push_back(UniversalMedia{.id = "m" + id, .type = "image"});
  return std::make_shared<UniversalStatus>(std::move(status));
}

std::vector<std::string> ids(const std::vector<TimelineItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item_status(item)->id);
  return out;
}

TimelineFilterSettings media_only() {
  TimelineFilterSettings s;
  s.no_media = false;
  return s;
}

class TimelineFilterEdit : public test::AccountTestBase {
 protected:
  // Home of a signed-in account, its first load done, holding posts 1 to 6
  // (even ones with media).
  std::shared_ptr<Timeline> home_of(AccountSession& account) {
    auto home = account.get_timeline_by_type(TimelineType::home);
    EXPECT_TRUE(test::wait_until([&] { return !home->is_initial() && !home->is_loading(); }));
    std::vector<TimelineItem> items;
    for (int i = 1; i <= 6; ++i) items.push_back(post(std::to_string(i), i % 2 == 0));
    home->replace_items(items, 0);
    return home;
  }
};

TEST_F(TimelineFilterEdit, ApplyShowsThePostsTheFilterLetsThroughAndKeepsTheCursorOnItsPost) {
  auto account = open();
  auto home = home_of(*account);
  struct Case {
    int cursor;
    int expected_row;  // after Apply
  };
  // Post 4 (row 3) stays shown at row 1; post 3 (row 2) is hidden: row 0.
  for (const Case c : {Case{3, 1}, Case{2, 0}}) {
    home->clear_filter();
    ASSERT_TRUE(home->select(c.cursor));
    EXPECT_EQ(open_filter_editor(*home), TimelineFilterSettings{});
    apply_timeline_filter(*home, media_only());
    EXPECT_THAT(ids(home->items_snapshot()), ElementsAre("2", "4", "6"));
    EXPECT_EQ(home->index_snapshot(), c.expected_row) << "cursor on row " << c.cursor;
    EXPECT_EQ(home->get().size(), 3u);
  }
  // Saved under the key the timeline reads back at its construction.
  const auto saved = account->prefs.find("saved_filters");
  ASSERT_TRUE(saved);
  ASSERT_TRUE(saved->contains("home"));
  EXPECT_EQ(get_saved_filter(account->prefs, "home", nullptr), media_only());
}

TEST_F(TimelineFilterEdit, AFilterThatShowsNothingLeavesAnEmptyListAtPositionZero) {
  auto account = open();
  auto home = home_of(*account);
  ASSERT_TRUE(home->select(5));
  open_filter_editor(*home);
  TimelineFilterSettings none;
  none.media = false;
  none.no_media = false;
  apply_timeline_filter(*home, none);
  EXPECT_TRUE(home->items_snapshot().empty());
  EXPECT_EQ(home->index_snapshot(), 0);
  EXPECT_TRUE(home->get().empty());
}

TEST_F(TimelineFilterEdit, ChangingAFilterToTheSameCountShowsTheNewPostsTexts) {
  auto account = open();
  auto home = home_of(*account);
  open_filter_editor(*home);
  apply_timeline_filter(*home, media_only());
  const auto before = home->get();
  TimelineFilterSettings text_only_media_free;
  text_only_media_free.media = false;
  apply_timeline_filter(*home, text_only_media_free);
  const auto after = home->get();
  ASSERT_EQ(before.size(), after.size());
  EXPECT_NE(before, after);
  EXPECT_THAT(ids(home->items_snapshot()), ElementsAre("1", "3", "5"));
}

TEST_F(TimelineFilterEdit, ClearShowsEveryPostAgainIncludingThoseThatArrivedHiddenAndForgetsTheKey) {
  auto account = open();
  auto home = home_of(*account);
  ASSERT_TRUE(home->select(1));  // post 2
  open_filter_editor(*home);
  apply_timeline_filter(*home, media_only());
  // A post without media arrives while the filter hides it.
  home->load(false, false, {post("7", false)});
  EXPECT_THAT(ids(home->items_snapshot()), ElementsAre("2", "4", "6"));
  EXPECT_THAT(ids(*home->unfiltered_snapshot()), ElementsAre("7", "1", "2", "3", "4", "5", "6"));
  EXPECT_EQ(account->prefs.at("saved_filters").size(), 1u);

  open_filter_editor(*home);
  clear_timeline_filter(*home);
  EXPECT_THAT(ids(home->items_snapshot()), ElementsAre("7", "1", "2", "3", "4", "5", "6"));
  EXPECT_EQ(item_status(*home->current_item())->id, "2") << "the cursor stays on its post";
  EXPECT_FALSE(home->filter_settings());
  EXPECT_FALSE(home->unfiltered_snapshot());
  EXPECT_FALSE(account->prefs.at("saved_filters").contains("home"));
  EXPECT_FALSE(get_saved_filter(account->prefs, "home", nullptr));
}

TEST_F(TimelineFilterEdit, OpeningAndCancellingLeavesTheShownPostsAndShownPostsMissingFromTheCopyGoAtItsEnd) {
  auto account = open();
  auto home = home_of(*account);
  EXPECT_EQ(open_filter_editor(*home), TimelineFilterSettings{});  // then Cancel
  EXPECT_THAT(ids(home->items_snapshot()), ElementsAre("1", "2", "3", "4", "5", "6"));
  EXPECT_FALSE(home->filter_settings());
  ASSERT_TRUE(home->unfiltered_snapshot());
  // Posts put in place of the shown ones (a restored list) are not in the
  // copy: the next opening adds them at its end, each once.
  home->replace_items({post("8", true), post("2", true), post("8", true)}, 0);
  open_filter_editor(*home);
  EXPECT_THAT(ids(*home->unfiltered_snapshot()), ElementsAre("1", "2", "3", "4", "5", "6", "8"));
  apply_timeline_filter(*home, media_only());
  EXPECT_THAT(ids(home->items_snapshot()), ElementsAre("2", "4", "6", "8"));
}

TEST_F(TimelineFilterEdit, TheTextIsStrippedAndTheFilterSurvivesANewAccountObject) {
  // Only the saved filter is carried over: the restarted timeline starts
  // empty rather than from whatever the first one's cache had written.
  app_.prefs->set("timeline_cache_enabled", false);
  {
    auto account = open();
    auto home = home_of(*account);
    open_filter_editor(*home);
    TimelineFilterSettings s = media_only();
    s.text = "  Post  ";
    apply_timeline_filter(*home, s);
    EXPECT_EQ(home->filter_settings()->text, "Post");
    account->cleanup();
  }
  auto again = open();
  auto home = again->get_timeline_by_type(TimelineType::home);
  TimelineFilterSettings expected = media_only();
  expected.text = "Post";
  ASSERT_TRUE(home->filter_settings());
  EXPECT_EQ(*home->filter_settings(), expected);
  // The window opens showing them.
  EXPECT_EQ(open_filter_editor(*home), expected);
  // And posts reaching the restarted timeline pass through them.
  ASSERT_TRUE(test::wait_until([&] { return !home->is_initial() && !home->is_loading(); }));
  home->load(false, false, {post("10", false), post("11", true)});
  EXPECT_THAT(ids(home->items_snapshot()), ElementsAre("11"));
  again->cleanup();
}

}  // namespace
}  // namespace quelto
