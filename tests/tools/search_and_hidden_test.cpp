// The search window's posts and user searches, and the hidden timelines window's rows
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

// A user search gives the users to show, titled by the query; nobody found
// is a box, not speech; a failing server is reported under the search's
// own name. Either way no timeline is added.
TEST_F(SearchAndHidden, AUserSearchGivesItsUsersOrSaysWhyNot) {
  server_.on("GET", "/api/v1/accounts/search",
             std::vector<test::FakeResponse>{
                 test::FakeResponse::from_fixture("test_account_search", "GET", "/api/v1/accounts/search", 0),
                 test::FakeResponse::from_fixture("test_account_search", "GET", "/api/v1/accounts/search", 2),
                 test::FakeResponse::error(502, "Bad Gateway")});
  auto account = open();
  const auto timelines = account->timelines_snapshot().size();

  auto found = run_search(*account, SearchKind::users, "admin");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->title, "User search for admin");
  std::vector<std::string> accts;
  for (const auto& user : found->users) accts.push_back(user->acct);
  EXPECT_THAT(accts, ElementsAre("admin", "admin2"));
  const auto asked = server_.requests_to("GET", "/api/v1/accounts/search");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].param("q"), "admin");
  EXPECT_EQ(asked[0].param("limit"), "40");

  EXPECT_FALSE(run_search(*account, SearchKind::users, "nobody"));
  ASSERT_EQ(ui_->alerts().size(), 1u);
  EXPECT_EQ(ui_->alerts()[0].message, "No users found");
  EXPECT_EQ(ui_->alerts()[0].caption, "User search");
  EXPECT_TRUE(speech_->texts().empty());

  EXPECT_FALSE(run_search(*account, SearchKind::users, "admin"));
  const auto errors = app_.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], ::testing::StartsWith("Error in User search: "));
  EXPECT_EQ(ui_->alerts().size(), 1u);
  EXPECT_EQ(account->timelines_snapshot().size(), timelines);
  EXPECT_TRUE(search_kind_available(SearchKind::users));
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
