// The actions on posts, users and hashtags of a signed-in Mastodon account,
// against the fake server: the request each one sends (path, method, form),
// what the user hears and which timelines change; a server that refuses is
// heard as a failure and changes nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "accounts/account_session.h"
#include "accounts/account_timelines.h"
#include "accounts/post_state.h"
#include "accounts/timeline.h"
#include "actions/choose.h"
#include "actions/chooser_recorder.h"
#include "actions/hashtag_actions.h"
#include "actions/post_actions.h"
#include "actions/user_actions.h"
#include "actions/user_lists.h"
#include "models/notification.h"
#include "platforms/mastodon/mastodon_models.h"
#include "support/account_test_base.h"

namespace quelto {
namespace {

using json = nlohmann::json;
using test::FakeResponse;
using test::fixture_body;
using test::RecordedRequest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// kMe is the signed-in account's user id. kPostId is the id of the recorded post, and every
// statuses path below is built from it.
constexpr const char* kMe = "117020617404561855";  // the signed-in user (AccountTestBase)
constexpr const char* kPostId = "117020586054490060";

class MastodonActions : public test::SignedInAccountTest {
 protected:
  // Stops if the base SetUp failed fatally, because account_ would not be usable. It then finds
  // the timeline named "Sent" and requires it, since the like and delete tests check copies of the
  // post there.
  void SetUp() override {
    SignedInAccountTest::SetUp();
    if (HasFatalFailure()) return;
    sent_tl_ = nullptr;
    for (const auto& tl : account_->timelines_snapshot())
      if (tl->name == "Sent") sent_tl_ = tl;
    ASSERT_TRUE(sent_tl_);
  }

  // The recorded post (someone else's), a fresh record each time.
  static json post_json(const std::string& id = kPostId) {
    // Starts from the recorded status and gives it author id 42 with acct "author". The
    // relationship stubs and the expected speech below depend on these values.
    json body = fixture_body("test_status_fav_unfav", "POST", "/api/v1/statuses");
    body["id"] = id;
    body["account"]["id"] = "42";
    body["account"]["acct"] = body["account"]["username"] = "author";
    return body;
  }
  static StatusPtr post(const std::string& id = kPostId) {
    return mastodon_status_to_universal(post_json(id));
  }
  // A boost of it by another user, with an id of its own.
  static StatusPtr boost_of(const std::string& id, const std::string& booster_id = "77") {
    // The boost's own id is "9" in front of the boosted id, "9117020586054490060" for kPostId.
    // This keeps the boost a separate item from the post. The booster defaults to user 77 with
    // acct "booster".
    json outer = post_json("9" + id);
    outer["reblog"] = post_json(id);
    outer["account"]["id"] = booster_id;
    outer["account"]["acct"] = outer["account"]["username"] = "booster";
    return mastodon_status_to_universal(outer);
  }
  static json user_json(const std::string& id, const std::string& acct) {
    // Takes the first user of the recorded account search and replaces only its id, acct and
    // username.
    json u = fixture_body("test_account_search", "GET", "/api/v1/accounts/search")[0];
    u["id"] = id;
    u["acct"] = u["username"] = acct;
    return u;
  }
  void relationship(const std::string& id, json flags) {
    // Puts the id into the flags and answers the relationships request with that single entry. A
    // later call replaces the answer, and the block, mute and boosts tests rely on that to flip
    // state between steps.
    flags["id"] = id;
    server_.on("GET", "/api/v1/accounts/relationships", FakeResponse::json(json::array({flags})));
  }
  // Shows `items` in home, the cursor on the first.
  void show(std::vector<TimelineItem> items) {
    // Replaces home's items with the cursor on the first one, then makes home the account's
    // current timeline, which the command functions read.
    home_tl_->replace_items(std::move(items), 0);
    account_->set_current(home_tl_, 0);
  }
  // The post behind home's current item, found through post_of_item.
  StatusPtr current() { return post_of_item(*home_tl_->current_item()); }
  // The paths of every request sent with one method, in the order they were sent, so ElementsAre
  // checks both the count and the order.
  std::vector<std::string> paths(const std::string& method) {
    std::vector<std::string> out;
    for (const auto& r : server_.requests())
      if (r.method == method) out.push_back(r.path);
    return out;
  }
  // Reads a counter pref, with 0 if it was never set.
  long long counter(const char* key) { return app_.prefs->get<long long>(key, 0); }

  std::shared_ptr<Timeline> sent_tl_;
};

// --- likes and boosts -----------------------------------------------------------

TEST_F(MastodonActions, LikingABoostLikesTheBoostedPostAndMarksEveryCopy) {
  // Both routes are on the boosted post's path. The like of a boost must go there and never to the
  // boost's own "9…" id.
  const std::string path = std::string("/api/v1/statuses/") + kPostId;
  server_.on("POST", path + "/favourite",
             FakeResponse::from_fixture("test_status_fav_unfav", "POST", path + "/favourite"));
  server_.on("POST", path + "/unfavourite",
             FakeResponse::from_fixture("test_status_fav_unfav", "POST", path + "/unfavourite"));
  // Home shows the boost while Sent holds a separate copy of the plain post. After the like, both
  // must read as favourited.
  show({boost_of(kPostId)});
  sent_tl_->replace_items({post()}, 0);
  const long long before = counter("favourites_sent");

  // The first toggle favourites: one request, the "like" sound, and the counter goes up by one.
  ASSERT_TRUE(like_toggle(*account_, current()));
  EXPECT_THAT(paths("POST"), ElementsAre(path + "/favourite"));
  EXPECT_THAT(sounds(), ElementsAre("like"));
  EXPECT_EQ(counter("favourites_sent"), before + 1);
  EXPECT_TRUE(post_state_of(current()).favourited);
  EXPECT_TRUE(post_state_of(post_of_item(*sent_tl_->current_item())).favourited);

  // The second toggle unfavourites, because the state the first one set now reads as favourited.
  ASSERT_TRUE(like_toggle(*account_, current()));
  EXPECT_THAT(paths("POST"), ElementsAre(path + "/favourite", path + "/unfavourite"));
  EXPECT_THAT(sounds(), ElementsAre("like", "unlike"));
  // A like taken back is not taken off the count.
  EXPECT_EQ(counter("favourites_sent"), before + 1);
  EXPECT_FALSE(post_state_of(current()).favourited);
  EXPECT_FALSE(post_state_of(post_of_item(*sent_tl_->current_item())).favourited);
}

// Boosting sounds "send_repost" and unboosting sounds "delete". Only the boost adds to
// boosts_sent, so two toggles leave it up by exactly one.
TEST_F(MastodonActions, BoostAndUnboostSendTheirRequestsAndCount) {
  const std::string path = std::string("/api/v1/statuses/") + kPostId;
  server_.on("POST", path + "/reblog", FakeResponse::json(post_json()));
  server_.on("POST", path + "/unreblog", FakeResponse::json(post_json()));
  show({post()});
  const long long before = counter("boosts_sent");
  ASSERT_TRUE(boost_toggle(*account_, current()));
  ASSERT_TRUE(boost_toggle(*account_, current()));
  EXPECT_THAT(paths("POST"), ElementsAre(path + "/reblog", path + "/unreblog"));
  EXPECT_THAT(sounds(), ElementsAre("send_repost", "delete"));
  EXPECT_EQ(counter("boosts_sent"), before + 1);
}

TEST_F(MastodonActions, AConfirmationAnsweredNoSendsNothingAndSaysNothing) {
  // With confirm_boost on and no answer queued, the question is asked and treated as declined. The
  // toggle returns false and sends, plays and speaks nothing.
  app_.prefs->set("confirm_boost", true);
  show({post()});
  EXPECT_FALSE(boost_toggle(*account_, current()));
  ASSERT_EQ(ui_->questions().size(), 1u);
  EXPECT_EQ(ui_->questions()[0].title, "Confirm Boost");
  EXPECT_EQ(ui_->questions()[0].text, "Are you sure you want to boost this post?");
  EXPECT_THAT(server_.requests(), IsEmpty());
  EXPECT_THAT(sounds(), IsEmpty());
  EXPECT_THAT(speech_->texts(), IsEmpty());
}

// --- a server that refuses ----------------------------------------------------------

TEST_F(MastodonActions, ARefusedActionIsHeardAsAFailureAndChangesNothing) {
  // Each action is paired with the words it must speak when the server refuses it.
  struct Case {
    const char* name;
    std::function<bool(Account&, const StatusPtr&)> run;
    const char* failed;
  };
  const std::vector<Case> cases = {
      {"like", like_toggle, "Failed to like post"},
      {"boost", boost_toggle, "Failed to boost post"},
      {"bookmark", bookmark_toggle, "Failed to bookmark post"},
      {"delete", delete_status, "Failed to delete post"},
  };
  // Both a 403 and a 500 are tried for every action. The wildcard routes refuse every statuses
  // POST and DELETE, so each action meets a refusal whatever path it builds.
  for (int status : {403, 500}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(status));
      server_.on("POST", "/api/v1/statuses/*", FakeResponse::error(status, "This action is not allowed"));
      server_.on("DELETE", "/api/v1/statuses/*", FakeResponse::error(status, "This action is not allowed"));
      // Home is reset and speech cleared on each round, so each round checks only its own words,
      // and the timeline comparison is against that round's state.
      show({post()});
      speech_->clear();
      // Taken before the action. Comparing afterwards shows the refused action neither removed nor
      // replaced the item.
      const auto before = home_tl_->get();
      EXPECT_FALSE(c.run(*account_, current()));
      EXPECT_THAT(speech_->texts(), ElementsAre(c.failed));
      EXPECT_THAT(sounds(), IsEmpty());
      EXPECT_EQ(home_tl_->size(), 1u);
      EXPECT_EQ(home_tl_->get(), before);
      const PostState state = post_state_of(current());
      EXPECT_FALSE(state.favourited || state.reblogged || state.bookmarked);
    }
  }
  // After all eight refusals, neither counter has moved from zero.
  EXPECT_EQ(counter("favourites_sent"), 0);
  EXPECT_EQ(counter("boosts_sent"), 0);
}

TEST_F(MastodonActions, ARefusedUserActionIsHeardAsAFailure) {
  // The relationship says not following and not blocking, so each toggle goes for follow or block.
  // confirm_block is off, so blocking asks no question.
  auto user = mastodon_user_to_universal(user_json("42", "author"));
  relationship("42", {{"following", false}, {"blocking", false}, {"muting", false}});
  server_.on("POST", "/api/v1/accounts/*", FakeResponse::error(403, "This action is not allowed"));
  app_.prefs->set("confirm_block", false);
  EXPECT_FALSE(toggle_follow_user(*account_, user));
  EXPECT_FALSE(toggle_block_user(*account_, user));
  EXPECT_FALSE(block_user(*account_, "42"));
  // The toggles name the user by acct, while block_user, given only an id, says "user".
  EXPECT_THAT(speech_->texts(),
              ElementsAre("Failed to follow author", "Failed to block author", "Failed to block user"));
  EXPECT_THAT(sounds(), IsEmpty());
}

// --- ids in paths -----------------------------------------------------------------------

TEST_F(MastodonActions, IdsAndTagsReachTheServerAsOneEncodedSegment) {
  // The id holds slashes and dot segments. Each action must send it as one percent-encoded
  // segment, which raw_target shows exactly as sent.
  const std::string evil = "x/../../accounts/1/follow";
  server_.on("POST", "/api/v1/*", FakeResponse::json(json::object()));
  show({post(evil)});
  like_toggle(*account_, current());
  follow_hashtag(*account_, evil);
  block_user(*account_, evil);
  const auto sent = server_.requests();
  std::vector<std::string> targets;
  for (const auto& r : sent)
    if (r.method == "POST") targets.push_back(r.raw_target);
  EXPECT_THAT(targets, ::testing::IsSupersetOf({
                           "/api/v1/statuses/x%2F..%2F..%2Faccounts%2F1%2Ffollow/favourite",
                           "/api/v1/tags/x%2F..%2F..%2Faccounts%2F1%2Ffollow/follow",
                           "/api/v1/accounts/x%2F..%2F..%2Faccounts%2F1%2Ffollow/block",
                       }));
  // Checks that no request's decoded path collapsed into a different account endpoint.
  for (const auto& r : sent) EXPECT_NE(r.path, "/api/v1/accounts/1/follow") << r.raw_target;
}

// --- other servers ----------------------------------------------------------------------

TEST_F(MastodonActions, APostOfAnotherServerThatCannotBeFoundHereIsNotActedOn) {
  // A post marked with another instance's URL is first looked up through search. An empty result
  // is spoken as a failure and no POST is sent.
  server_.on("GET", "/api/v2/search", FakeResponse::json({{"statuses", json::array()}}));
  auto remote = post("555");
  remote->extras.set(mark::kInstanceUrl, "https://elsewhere.example");
  show({remote});
  EXPECT_FALSE(like_toggle(*account_, current()));
  EXPECT_THAT(speech_->texts(), ElementsAre("Resolving remote post...", "Could not resolve post"));
  EXPECT_THAT(paths("POST"), IsEmpty());
  EXPECT_THAT(sounds(), IsEmpty());
}

TEST_F(MastodonActions, APostOfAnotherServerIsActedOnUnderTheIdFoundHere) {
  // Search answers with post 777, so the boost goes to 777 rather than to the remote post's 555.
  server_.on("GET", "/api/v2/search", FakeResponse::json({{"statuses", json::array({post_json("777")})}}));
  server_.on("POST", "/api/v1/statuses/777/reblog", FakeResponse::json(post_json("777")));
  auto remote = post("555");
  remote->extras.set(mark::kInstanceUrl, "https://elsewhere.example");
  show({remote});
  ASSERT_TRUE(boost_toggle(*account_, current()));
  EXPECT_THAT(paths("POST"), ElementsAre("/api/v1/statuses/777/reblog"));
  // The resolved id is stored on the post's extras. A second lookup reuses it, so search was asked
  // exactly once.
  EXPECT_EQ(remote->extras.get_text(mark::kResolvedId), "777");
  // Known now: asked once only.
  EXPECT_EQ(get_interaction_id(*account_, *remote), "777");
  EXPECT_EQ(server_.requests_to("GET", "/api/v2/search").size(), 1u);
}

// --- bookmarks, pins and deletes ---------------------------------------------------------

TEST_F(MastodonActions, ABookmarkRemovedOnTheBookmarksTimelineLeavesIt) {
  // The first toggle, in home, bookmarks the post.
  const std::string path = std::string("/api/v1/statuses/") + kPostId;
  server_.on("POST", path + "/bookmark", FakeResponse::json(post_json()));
  server_.on("POST", path + "/unbookmark", FakeResponse::json(post_json()));
  show({post()});
  ASSERT_TRUE(bookmark_toggle(*account_, current()));
  EXPECT_THAT(speech_->texts(), ElementsAre("Bookmarked"));
  EXPECT_TRUE(post_state_of(current()).bookmarked);

  // On a bookmarks timeline with the cursor on the bookmarked post (index 1), unbookmarking
  // removes that item. The cursor then falls back to index 0, the remaining post "1".
  auto bookmarks = Timeline::make(account_->timeline_host(), "Bookmarks", TimelineType::bookmarks);
  bookmarks->replace_items({post("1"), current()}, 1);
  account_->set_current(bookmarks, 0);
  speech_->clear();
  ASSERT_TRUE(bookmark_toggle(*account_, post_of_item(*bookmarks->current_item())));
  EXPECT_THAT(speech_->texts(), ElementsAre("Bookmark removed"));
  EXPECT_THAT(paths("POST"), ElementsAre(path + "/bookmark", path + "/unbookmark"));
  EXPECT_THAT(sounds(), ElementsAre("like", "unlike"));
  ASSERT_EQ(bookmarks->size(), 1u);
  EXPECT_EQ(bookmarks->index_snapshot(), 0);
  EXPECT_EQ(post_of_item(*bookmarks->current_item())->id, "1");
}

// Someone else's post is refused in speech without any request.
TEST_F(MastodonActions, OnlyTheUsersOwnPostsArePinned) {
  const std::string path = std::string("/api/v1/statuses/") + kPostId;
  server_.on(
      "POST", path + "/pin",
      FakeResponse::from_fixture("test_status_pin_unpin", "POST", "/api/v1/statuses/117020586114250853/pin"));
  server_.on("POST", path + "/unpin", FakeResponse::json(post_json()));
  auto others = post();
  EXPECT_FALSE(pin_toggle(*account_, others));
  // A boost of the user's own post pins the post.
  json outer = post_json("99");
  outer["reblog"] = post_json();
  outer["reblog"]["account"]["id"] = kMe;
  auto boost = mastodon_status_to_universal(outer);
  ASSERT_TRUE(pin_toggle(*account_, boost));
  EXPECT_TRUE(boost->reblog->pinned);
  ASSERT_TRUE(pin_toggle(*account_, boost));
  EXPECT_FALSE(boost->reblog->pinned);
  EXPECT_THAT(speech_->texts(), ElementsAre("You can only pin your own posts.", "Pinned.", "Unpinned."));
  EXPECT_THAT(paths("POST"), ElementsAre(path + "/pin", path + "/unpin"));
  EXPECT_THAT(sounds(), ElementsAre("like", "unlike"));
}

TEST_F(MastodonActions, DeletingTakesEveryCopyOutOfEveryTimelineAndKeepsTheCursor) {
  const std::string path = std::string("/api/v1/statuses/") + kPostId;
  // Home is post 1, then the boost of kPostId (id "9" + kPostId), then the post itself with the
  // cursor on index 2.
  server_.on("DELETE", path, FakeResponse::from_fixture("test_status_fav_unfav", "DELETE", path));
  // The post is the last of home, with the cursor on it; a boost of it
  // (an item of its own) stays.
  home_tl_->replace_items({post("1"), boost_of(kPostId), post()}, 2);
  sent_tl_->replace_items({post(), post("2")}, 1);
  // A fresh post object with the same id is passed, so the copies are found by id. The boost is a
  // different item and stays. Home's cursor moves back to index 1, the boost, and Sent goes from
  // two items with the cursor at 1 to one item with the cursor at 0.
  ASSERT_TRUE(delete_status(*account_, post()));
  EXPECT_THAT(paths("DELETE"), ElementsAre(path));
  ASSERT_EQ(home_tl_->size(), 2u);
  EXPECT_EQ(home_tl_->index_snapshot(), 1);
  EXPECT_EQ(post_of_item(*home_tl_->current_item())->id, std::string("9") + kPostId);
  ASSERT_EQ(sent_tl_->size(), 1u);
  EXPECT_EQ(sent_tl_->index_snapshot(), 0);
  EXPECT_THAT(sounds(), ElementsAre("delete"));
}

TEST_F(MastodonActions, AScheduledPostIsDeletedAsOneByItsOwnMarkWhereverItIsShown) {
  server_.on("DELETE", "/api/v1/scheduled_statuses/*", FakeResponse::json(json::object()));
  // Each scheduled post has an empty id and carries the scheduled mark and its own scheduled id.
  auto make_scheduled = [](const std::string& scheduled_id) {
    auto p = post("");
    p->id.clear();
    p->extras.set(mark::kScheduled, true);
    p->extras.set(mark::kScheduledId, scheduled_id);
    return p;
  };
  // Shown in home, not in a scheduled timeline: the post's own mark decides.
  home_tl_->replace_items({make_scheduled("s1"), make_scheduled("s2"), make_scheduled("s3")}, 1);
  // Confirmation is on and answered yes. The post passed in is a new object, so the removal from
  // home matches on the scheduled id "s2", not on object identity or the empty post id. s1 and s3
  // remain in order.
  app_.prefs->set("confirm_delete", true);
  ui_->answer_questions({kAnswerYes});
  ASSERT_TRUE(delete_command(*account_, make_scheduled("s2")));
  EXPECT_EQ(ui_->questions().at(0).title, "Confirm Delete");
  EXPECT_THAT(paths("DELETE"), ElementsAre("/api/v1/scheduled_statuses/s2"));
  ASSERT_EQ(home_tl_->size(), 2u);
  EXPECT_EQ(post_of_item(home_tl_->items_snapshot()[0])->extras.get_text(mark::kScheduledId), "s1");
  EXPECT_EQ(post_of_item(home_tl_->items_snapshot()[1])->extras.get_text(mark::kScheduledId), "s3");
}

// --- users ----------------------------------------------------------------------------

TEST_F(MastodonActions, BlockAsksFirstByDefaultAndAnsweredNoDoesNothing) {
  // Block confirmation is on by default. Unanswered, the question counts as no and nothing is sent
  // or spoken. The second attempt is answered yes and blocks.
  auto user = mastodon_user_to_universal(user_json("42", "author"));
  relationship("42", {{"blocking", false}});
  server_.on("POST", "/api/v1/accounts/42/block", FakeResponse::json(json::object()));
  EXPECT_FALSE(toggle_block_user(*account_, user));
  EXPECT_THAT(paths("POST"), IsEmpty());
  EXPECT_THAT(speech_->texts(), IsEmpty());
  ui_->answer_questions({kAnswerYes});
  ASSERT_TRUE(toggle_block_user(*account_, user));
  ASSERT_EQ(ui_->questions().size(), 2u);
  EXPECT_EQ(ui_->questions()[1].title, "Confirm Block");
  EXPECT_EQ(ui_->questions()[1].text, "Are you sure you want to block author?");
  EXPECT_THAT(paths("POST"), ElementsAre("/api/v1/accounts/42/block"));
  EXPECT_THAT(speech_->texts(), ElementsAre("Blocked author"));
  EXPECT_THAT(sounds(), ElementsAre("block"));
  // The relationship decides the way back.
  relationship("42", {{"blocking", true}});
  server_.on("POST", "/api/v1/accounts/42/unblock", FakeResponse::json(json::object()));
  ui_->answer_questions({kAnswerYes});
  ASSERT_TRUE(toggle_block_user(*account_, user));
  EXPECT_EQ(ui_->questions()[2].title, "Confirm Unblock");
  EXPECT_THAT(speech_->texts(), ElementsAre("Blocked author", "Unblocked author"));
}

TEST_F(MastodonActions, TheFollowToggleFollowsTheOnlyUserOfThePost) {
  // A plain post has only its author to act on, so no chooser opens. The relationship is read for
  // 42, and not following leads to a follow.
  show({post()});
  relationship("42", {{"following", false}});
  server_.on("POST", "/api/v1/accounts/42/follow",
             FakeResponse::from_fixture("test_account_follow_unfollow", "POST",
                                        "/api/v1/accounts/117020457624302809/follow"));
  follow_command(*account_);
  const auto asked = server_.requests_to("GET", "/api/v1/accounts/relationships");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_THAT(asked[0].params("id[]"), ElementsAre("42"));
  EXPECT_THAT(paths("POST"), ElementsAre("/api/v1/accounts/42/follow"));
  EXPECT_THAT(speech_->texts(), ElementsAre("Followed author"));
  EXPECT_THAT(sounds(), ElementsAre("follow"));
}

TEST_F(MastodonActions, SeveralUsersAreOfferedAndOwnPostsHaveNone) {
  // A boost involves two users, so a chooser opens listing the booster first, then the author.
  auto boost = boost_of(kPostId);
  show({boost});
  relationship("42", {{"following", true}});
  server_.on("POST", "/api/v1/accounts/42/unfollow", FakeResponse::json(json::object()));
  server_.on("GET", "/api/v1/accounts/search", FakeResponse::json(json::array({user_json("42", "author")})));
  test::ChooserRecorder chooser;
  follow_command(*account_);
  ASSERT_EQ(chooser.opened().size(), 1u);
  EXPECT_EQ(chooser.last().title, "Follow/Unfollow User");
  EXPECT_THAT(chooser.last().entries, ElementsAre("booster", "author"));
  // The chooser toggles the one chosen, without a word.
  run_choice(*account_, chooser.last(), "author", 1, {});
  EXPECT_THAT(paths("POST"), ElementsAre("/api/v1/accounts/42/unfollow"));
  EXPECT_THAT(sounds(), ElementsAre("unfollow"));
  EXPECT_THAT(speech_->texts(), IsEmpty());

  // On the user's own post no other user remains, and block_command says so.
  auto mine = post();
  mine->account->id = kMe;
  show({mine});
  speech_->clear();
  block_command(*account_);
  EXPECT_THAT(speech_->texts(), ElementsAre("No user found"));
}

TEST_F(MastodonActions, MutingOpensTheTimedMuteDialogAndUnmutingUnmutes) {
  // When not muted, the toggle only hands the user to the opener for the timed mute dialog and
  // sends nothing. When muted, it unmutes directly and does not call the opener again.
  auto user = mastodon_user_to_universal(user_json("42", "author"));
  relationship("42", {{"muting", false}});
  std::vector<std::string> opened;
  auto opener = [&](const UserPtr& u) { opened.push_back(u->acct); };
  ASSERT_TRUE(toggle_mute_user(*account_, user, opener));
  EXPECT_THAT(opened, ElementsAre("author"));
  EXPECT_THAT(paths("POST"), IsEmpty());
  relationship("42", {{"muting", true}});
  server_.on("POST", "/api/v1/accounts/42/unmute", FakeResponse::json(json::object()));
  ASSERT_TRUE(toggle_mute_user(*account_, user, opener));
  EXPECT_THAT(opened, ElementsAre("author"));
  EXPECT_THAT(paths("POST"), ElementsAre("/api/v1/accounts/42/unmute"));
  EXPECT_THAT(speech_->texts(), ElementsAre("Unmuted author"));
  EXPECT_THAT(sounds(), ElementsAre("unmute"));
}

TEST_F(MastodonActions, HidingBoostsActsOnTheBoostedPostsAuthorNotTheBooster) {
  // The boost is by 77 of a post by 42. Both the relationship read and the follow request target
  // 42. Hiding is a follow request with reblogs=false.
  show({boost_of(kPostId, "77")});
  relationship("42", {{"following", true}, {"showing_reblogs", true}});
  server_.on("POST", "/api/v1/accounts/42/follow", FakeResponse::json(json::object()));
  ASSERT_TRUE(hide_boosts_toggle(*account_));
  const auto asked = server_.requests_to("GET", "/api/v1/accounts/relationships");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_THAT(asked[0].params("id[]"), ElementsAre("42"));
  const auto follows = server_.requests_to("POST", "/api/v1/accounts/42/follow");
  ASSERT_EQ(follows.size(), 1u);
  EXPECT_EQ(follows[0].form(), (QueryParams{{"reblogs", "false"}}));
  EXPECT_THAT(speech_->texts(), ElementsAre("Hiding boosts from author"));
  EXPECT_THAT(sounds(), ElementsAre("mute"));

  // With boosts already hidden, the second follow request carries reblogs=true.
  relationship("42", {{"following", true}, {"showing_reblogs", false}});
  ASSERT_TRUE(hide_boosts_toggle(*account_));
  EXPECT_EQ(server_.requests_to("POST", "/api/v1/accounts/42/follow")[1].form(),
            (QueryParams{{"reblogs", "true"}}));
  EXPECT_EQ(speech_->texts().back(), "Showing boosts from author");
}

TEST_F(MastodonActions, MutingAConversationTwiceMutesThenUnmutes) {
  const std::string path = std::string("/api/v1/statuses/") + kPostId;
  server_.on("POST", path + "/mute", FakeResponse::json(post_json()));
  server_.on("POST", path + "/unmute", FakeResponse::json(post_json()));
  show({post()});
  // The toggle flips by the post's muted state. Two calls send mute, then unmute.
  ASSERT_TRUE(mute_conversation_toggle(*account_, current()));
  ASSERT_TRUE(mute_conversation_toggle(*account_, current()));
  EXPECT_THAT(paths("POST"), ElementsAre(path + "/mute", path + "/unmute"));
  EXPECT_THAT(speech_->texts(), ElementsAre("Conversation muted", "Conversation unmuted"));
  // A failed mute is logged as an app error. rfind with position 0 only matches at the start, so
  // this checks the message's prefix.
  server_.on("POST", path + "/mute", FakeResponse::error(500, "down"));
  EXPECT_FALSE(mute_conversation_toggle(*account_, current()));
  ASSERT_EQ(app_.errors().size(), 1u);
  EXPECT_EQ(app_.errors()[0].rfind("Error in mute conversation: ", 0), 0u);
}

TEST_F(MastodonActions, AFollowRequestIsAnsweredFromTheNotificationsTimeline) {
  // The notifications timeline holds one follow request from user 42.
  auto notes = account_->get_timeline_by_type(TimelineType::notifications);
  auto request = std::make_shared<UniversalNotification>();
  request->id = "n1";
  request->type = "follow_request";
  request->account = mastodon_user_to_universal(user_json("42", "asker"));
  notes->replace_items({request}, 0);
  server_.on("POST", "/api/v1/follow_requests/42/authorize", FakeResponse::json(json::object()));
  // Elsewhere it does nothing.
  EXPECT_FALSE(answer_follow_request(*account_, true));
  account_->set_current(notes, 1);
  ASSERT_TRUE(answer_follow_request(*account_, true));
  EXPECT_THAT(paths("POST"), ElementsAre("/api/v1/follow_requests/42/authorize"));
  EXPECT_THAT(speech_->texts(), ElementsAre("Accepted follow request from asker"));
  EXPECT_THAT(sounds(), ElementsAre("follow"));
}

// --- hashtags ---------------------------------------------------------------------------

TEST_F(MastodonActions, HashtagsAreFollowedWithoutTheirHashAndARefusalIsSpoken) {
  server_.on("POST", "/api/v1/tags/heeho/follow",
             FakeResponse::from_fixture("test_followed_hashtags", "POST", "/api/v1/tags/heeho/follow"));
  server_.on("POST", "/api/v1/tags/heeho/unfollow", FakeResponse::error(500, "down"));
  // The leading '#' is dropped from the path, and both calls speak the tag with its '#'. The
  // refused unfollow speaks a failure and plays no sound.
  ASSERT_TRUE(follow_hashtag(*account_, "#heeho"));
  EXPECT_FALSE(unfollow_hashtag(*account_, "heeho"));
  EXPECT_THAT(paths("POST"), ElementsAre("/api/v1/tags/heeho/follow", "/api/v1/tags/heeho/unfollow"));
  EXPECT_THAT(speech_->texts(), ElementsAre("Following #heeho", "Failed to unfollow #heeho"));
  EXPECT_THAT(sounds(), ElementsAre("follow"));
}

TEST_F(MastodonActions, TheHashtagCommandOffersThePostsTagsToChooseFrom) {
  json body = post_json();
  // The chooser lists the post's tags with '#'. Choosing "#dogs" follows "dogs".
  body["tags"] = json::array({{{"name", "cats"}}, {{"name", "dogs"}}});
  show({mastodon_status_to_universal(body)});
  server_.on("POST", "/api/v1/tags/dogs/follow", FakeResponse::json(json::object()));
  test::ChooserRecorder chooser;
  follow_hashtag_command(*account_, current());
  ASSERT_EQ(chooser.opened().size(), 1u);
  EXPECT_EQ(chooser.last().title, "Follow Hashtag");
  EXPECT_THAT(chooser.last().entries, ElementsAre("#cats", "#dogs"));
  run_choice(*account_, chooser.last(), "#dogs", 1, {});
  EXPECT_THAT(paths("POST"), ElementsAre("/api/v1/tags/dogs/follow"));
  // A post with no tags speaks and opens no chooser. chooser.clear() makes sure that check sees
  // only this call.
  json plain = post_json();
  plain["content"] = "<p>no tags here</p>";
  show({mastodon_status_to_universal(plain)});
  speech_->clear();
  chooser.clear();
  unfollow_hashtag_command(*account_, current());
  EXPECT_THAT(chooser.opened(), IsEmpty());
  EXPECT_THAT(speech_->texts(), ElementsAre("No hashtags found in this post"));
}

// --- user lists ---------------------------------------------------------------------------

TEST_F(MastodonActions, BlockedAndMutedUsersAreOnePageReadFromTheServer) {
  // Blocks are one request with limit 80. The recorded mutes page holds no users, so the muted
  // listing is falsy and says so in speech. A failed blocks read logs an error with the prefix
  // shown.
  server_.on("GET", "/api/v1/blocks",
             FakeResponse::json(json::array({user_json("1", "one"), user_json("2", "two")})));
  server_.on("GET", "/api/v1/mutes", FakeResponse::from_fixture("test_mutes", "GET", "/api/v1/mutes"));
  auto blocked = blocked_users_listing(*account_);
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->title, "Blocked users");
  ASSERT_EQ(blocked->users.size(), 2u);
  EXPECT_EQ(blocked->users[1]->acct, "two");
  EXPECT_EQ(server_.requests_to("GET", "/api/v1/blocks").at(0).param("limit"), "80");
  EXPECT_FALSE(muted_users_listing(*account_));
  EXPECT_THAT(speech_->texts(), ElementsAre("No muted users"));
  server_.on("GET", "/api/v1/blocks", FakeResponse::error(500, "down"));
  EXPECT_FALSE(blocked_users_listing(*account_));
  ASSERT_EQ(app_.errors().size(), 1u);
  EXPECT_EQ(app_.errors()[0].rfind("Error in Get blocked users: ", 0), 0u);
}

TEST_F(MastodonActions, FollowersAreListedEvenWhenEmptyAndMutualsAreNot) {
  // An empty follower list still yields a listing, read from the signed-in user's followers path.
  // An empty mutuals list yields none and is spoken.
  auto followers = followers_listing(*account_);
  ASSERT_TRUE(followers);
  EXPECT_EQ(followers->title, "Followers");
  EXPECT_THAT(followers->users, IsEmpty());
  EXPECT_EQ(server_.requests().at(0).path, std::string("/api/v1/accounts/") + kMe + "/followers");
  EXPECT_FALSE(mutual_following_listing(*account_));
  EXPECT_THAT(speech_->texts(), ElementsAre("No mutual followers found"));
}

// --- the post's address -------------------------------------------------------------------

TEST_F(MastodonActions, ThePostsAddressIsItsOwnOrOneBuiltFromTheServerAndAuthor) {
  // The post's own url is used when it has one. Without one, the address is built from the
  // server's base URL, "/@", the author's acct and the post id.
  auto with_url = post();
  EXPECT_EQ(post_address(*account_, with_url), *with_url->url);
  json body = post_json();
  body["url"] = nullptr;
  auto without = mastodon_status_to_universal(body);
  EXPECT_EQ(post_address(*account_, without), server_.base_url() + "/@author/" + kPostId);
}

}  // namespace
}  // namespace quelto
