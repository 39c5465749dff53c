// The followed-hashtags command before its window: the recorded list, an
// account following none, a failing server, and the rows and removals.
#include "tools/hashtags.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "support/account_test_base.h"

namespace quelto {
namespace {

using test::FakeResponse;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// Tests the followed-hashtags helpers against a fake server whose routes answer with recorded
// responses; each test opens its own account through the base fixture.
// followed_hashtags_for_window fetches the names and yields nothing either when none are followed,
// which it says aloud, or when the request fails, which it reports as an error. hashtag_rows turns
// names into rows, open_hashtag_timeline opens a search timeline, and unfollow_hashtag_row removes
// a row from the caller's vector and gives the row to select next through row_after_removal.
class FollowedHashtags : public test::AccountTestBase {};

TEST_F(FollowedHashtags, TheRecordedListGivesItsNamesAndNoneIsSaidAsNone) {
  // Served in order: the second recorded answer, with one tag, and then the first, with none.
  server_.on("GET", "/api/v1/followed_tags",
             std::vector<FakeResponse>{
                 FakeResponse::from_fixture("test_followed_hashtags", "GET", "/api/v1/followed_tags", 1),
                 FakeResponse::from_fixture("test_followed_hashtags", "GET", "/api/v1/followed_tags", 0)});
  auto account = open();
  auto names = followed_hashtags_for_window(*account);
  ASSERT_TRUE(names);
  EXPECT_THAT(*names, ElementsAre("heeho"));
  EXPECT_THAT(hashtag_rows(*names), ElementsAre("#heeho"));
  const auto asked = server_.requests_to("GET", "/api/v1/followed_tags");
  ASSERT_EQ(asked.size(), 1u);
  // The names come from a single request asking for up to 100.
  EXPECT_EQ(asked[0].param("limit"), "100");

  // The second call gets the empty answer: it yields nothing and speaks the "not following"
  // message.
  EXPECT_FALSE(followed_hashtags_for_window(*account));
  EXPECT_THAT(speech_->texts(), Contains("You are not following any hashtags"));
}

TEST_F(FollowedHashtags, AServerFailureIsReportedAsAnErrorNotAsNoHashtags) {
  server_.on("GET", "/api/v1/followed_tags", FakeResponse::error(503, "Service Unavailable"));
  auto account = open();
  EXPECT_FALSE(followed_hashtags_for_window(*account));
  // The failure must not be taken for an empty list, so the "not following" message is absent.
  EXPECT_THAT(speech_->texts(), Not(Contains("You are not following any hashtags")));
  const auto errors = app_.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], ::testing::StartsWith("Error in Get followed hashtags: "));
}

TEST_F(FollowedHashtags, OpenTimelineOpensTheHashtagsSearch) {
  auto account = open();
  open_hashtag_timeline(*account, "heeho");
  // A search timeline named after the tag is added last, and the query is stored in the
  // search_timelines pref.
  EXPECT_EQ(account->timelines_snapshot().back()->name, "#heeho Search");
  EXPECT_EQ(account->prefs.at("search_timelines"), ojson::array({"#heeho"}));
}

// Unfollow takes the row out whatever the server says: the same place or
// the new last row is selected next, and the last one gone is said.
TEST_F(FollowedHashtags, UnfollowRemovesTheRowAndSaysWhenNoneIsLeft) {
  // Each of these unfollows gets the same recorded success; fish fails so a failed unfollow can be
  // seen.
  for (const char* name : {"cats", "dogs", "birds"})
    server_.on(
        "POST", std::string("/api/v1/tags/") + name + "/unfollow",
        FakeResponse::from_fixture("test_followed_hashtags", "POST", "/api/v1/tags/heeho/unfollow", 1));
  server_.on("POST", "/api/v1/tags/fish/unfollow", FakeResponse::error(500, "down"));
  auto account = open();
  std::vector<std::string> names = {"cats", "fish", "dogs", "birds"};

  // Removing birds, the last of four, leaves three, and the new last row, 2, is selected.
  EXPECT_EQ(unfollow_hashtag_row(*account, names, 3), std::optional<std::size_t>(2));
  EXPECT_THAT(names, ElementsAre("cats", "fish", "dogs"));
  // Fish fails on the server but its row still goes, and the same place, 1, stays selected.
  EXPECT_EQ(unfollow_hashtag_row(*account, names, 1), std::optional<std::size_t>(1));
  EXPECT_THAT(names, ElementsAre("cats", "dogs"));
  // An index past the end removes nothing, sends nothing and speaks nothing, but still gives row
  // 0.
  EXPECT_EQ(unfollow_hashtag_row(*account, names, 7), std::optional<std::size_t>(0)) << "past the end";
  EXPECT_THAT(names, ElementsAre("cats", "dogs"));
  EXPECT_EQ(unfollow_hashtag_row(*account, names, 0), std::optional<std::size_t>(0));
  // The last name gone gives no selection and speaks "No more followed hashtags".
  EXPECT_EQ(unfollow_hashtag_row(*account, names, 0), std::nullopt);
  EXPECT_TRUE(names.empty());

  EXPECT_THAT(speech_->texts(),
              ElementsAre("Unfollowed #birds", "Failed to unfollow #fish", "Unfollowed #cats",
                          "Unfollowed #dogs", "No more followed hashtags"));
  // Only POSTs are kept, so the GETs made while opening the account are left out.
  std::vector<std::string> paths;
  for (const auto& request : server_.requests())
    if (request.method == "POST") paths.push_back(request.path);
  EXPECT_THAT(paths, ElementsAre("/api/v1/tags/birds/unfollow", "/api/v1/tags/fish/unfollow",
                                 "/api/v1/tags/cats/unfollow", "/api/v1/tags/dogs/unfollow"));
}

TEST(HashtagRows, AfterARemovalTheSamePlaceOrTheNewLastRowIsSelected) {
  struct Case {
    std::size_t removed, count;
    std::optional<std::size_t> selected;
  };
  // The count is taken before the removal: removing index 2 of 3 selects the new last row, 1;
  // removing the only row selects nothing.
  for (const auto& c : {Case{2, 3, 1}, Case{0, 3, 0}, Case{1, 3, 1}, Case{0, 1, std::nullopt}})
    EXPECT_EQ(row_after_removal(c.removed, c.count), c.selected) << c.removed << " of " << c.count;
}

}  // namespace
}  // namespace quelto
