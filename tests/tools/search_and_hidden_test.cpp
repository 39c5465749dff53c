// The search window's posts search and the hidden timelines window's rows
// and Unhide, on a real account against the fake Mastodon server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "support/account_test_base.h"
#include "tools/search_tool.h"
#include "tools/timeline_hidden.h"

namespace quelto {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SearchAndHidden : public test::AccountTestBase {};

std::vector<std::string> visible_names(AccountSession& account) {
  std::vector<std::string> names;
  for (const auto& tl : account.list_timelines(false)) names.push_back(tl->name);
  return names;
}

TEST_F(SearchAndHidden, APostsSearchOpensTheTextAsTypedBlanksIncluded) {
  auto account = open();
  run_search(*account, SearchKind::posts, "  cats ");
  run_search(*account, SearchKind::posts, "");
  auto all = account->timelines_snapshot();
  EXPECT_EQ(all[all.size() - 2]->name, "  cats  Search");
  EXPECT_EQ(all[all.size() - 2]->data, "  cats ");
  EXPECT_EQ(all.back()->name, " Search");
  EXPECT_EQ(account->prefs.at("search_timelines"), ojson::array({"  cats ", ""}));
  EXPECT_EQ(account->shown_timeline, all.back());
}

TEST_F(SearchAndHidden, HiddenTimelinesAreListedInOrderAndEachUnhideBringsOneBack) {
  auto account = open();
  EXPECT_THAT(hidden_timeline_names(*account), IsEmpty());
  EXPECT_FALSE(unhide_hidden_timeline(*account, 0));
  for (const char* name : {"Mentions", "Notifications"})
    for (const auto& tl : account->timelines_snapshot())
      if (tl->name == name) tl->hide_tl();
  EXPECT_THAT(hidden_timeline_names(*account), ElementsAre("Notifications", "Mentions"));
  EXPECT_THAT(visible_names(*account), ElementsAre("Home", "Conversations", "Sent"));

  EXPECT_TRUE(unhide_hidden_timeline(*account, 1));
  EXPECT_THAT(hidden_timeline_names(*account), ElementsAre("Notifications"));
  EXPECT_THAT(visible_names(*account), ElementsAre("Home", "Mentions", "Conversations", "Sent"));
  EXPECT_TRUE(unhide_hidden_timeline(*account, 0));
  EXPECT_THAT(hidden_timeline_names(*account), IsEmpty());
  // The flags are stored: a new account object starts with both shown.
  account.reset();
  auto again = open();
  EXPECT_THAT(hidden_timeline_names(*again), IsEmpty());
}

}  // namespace
}  // namespace quelto
