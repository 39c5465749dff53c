// The actions on posts and users of a signed-in Bluesky account, against
// the local AT Protocol network: each toggle's outcome is read back from
// the network, and what the user hears is what the toggle says.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "accounts/account_session.h"
#include "accounts/post_state.h"
#include "accounts/timeline.h"
#include "actions/bluesky_account_fixture.h"
#include "actions/choose.h"
#include "actions/chooser_recorder.h"
#include "actions/context_menu.h"
#include "actions/hashtag_actions.h"
#include "actions/post_actions.h"
#include "actions/user_actions.h"
#include "actions/user_lists.h"
#include "app/application.h"
#include "app/global_prefs.h"
#include "base/config.h"
#include "platforms/bluesky/xrpc.h"
#include "support/atproto_network.h"
#include "support/fake_sleeper.h"
#include "support/recording_speech.h"
#include "support/recording_ui_port.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using json = nlohmann::json;
using test::TestUser;
using test::wait_until;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test starts from the fixture's signed-in alice account with Home current, empty speech and
// sound records, and bob reachable through his own client.
class BlueskyActions : public test::BlueskyAccountFixture {};

TEST_F(BlueskyActions, LikeAndRepostToggleOnTheNetworkAndBookmarksAreRefused) {
  auto post = show_bobs_post("like and repost me");
  ASSERT_TRUE(like_toggle(*account_, post));
  // The network records the like as a "like" key in the post's viewer state, read through alice's
  // second client, so the wait fails if only local state changed.
  EXPECT_TRUE(wait_until([&] { return viewer_of(post->id).contains("like"); }));
  ASSERT_TRUE(boost_toggle(*account_, post));
  EXPECT_TRUE(wait_until([&] { return viewer_of(post->id).contains("repost"); }));
  // The local post state flips too, not just the network record.
  EXPECT_TRUE(post_state_of(post).favourited);
  EXPECT_TRUE(post_state_of(post).reblogged);
  // Toggling each a second time undoes it; undoing a repost plays "delete" rather than a sound of
  // its own.
  ASSERT_TRUE(like_toggle(*account_, post));
  ASSERT_TRUE(boost_toggle(*account_, post));
  EXPECT_TRUE(wait_until([&] {
    const json viewer = viewer_of(post->id);
    return !viewer.contains("like") && !viewer.contains("repost");
  }));
  // One sound per successful toggle, in call order, and no errors were recorded.
  EXPECT_THAT(sounds(), ElementsAre("like", "send_repost", "unlike", "delete"));
  EXPECT_THAT(app_.errors(), IsEmpty());

  // A post that is gone: the network's no is heard, and nothing changes.
  bob_client_->delete_own_record(post->id, "app.bsky.feed.post");
  // Waiting until the account can no longer fetch the post makes sure the next like reaches a
  // deleted record and is refused.
  ASSERT_TRUE(wait_until([&] { return account_->platform->get_status(post->id) == nullptr; }));
  // A refused like returns false, leaves favourited false, adds no sound and speaks a single
  // failure message.
  EXPECT_FALSE(like_toggle(*account_, post));
  EXPECT_FALSE(post_state_of(post).favourited);
  EXPECT_THAT(sounds(), ElementsAre("like", "send_repost", "unlike", "delete"));
  EXPECT_THAT(speech_->texts(), ElementsAre("Failed to like post"));
  speech_->clear();

  // Bookmarks and hashtag following are refused on this platform, each with its own spoken reason.
  EXPECT_FALSE(bookmark_toggle(*account_, post));
  EXPECT_FALSE(follow_hashtag(*account_, "cats"));
  EXPECT_THAT(speech_->texts(), ElementsAre("Bookmarks are not supported on Bluesky",
                                            "Hashtag following is only available on Mastodon"));
}

TEST_F(BlueskyActions, FollowBlockAndMuteTogglesAreReadBackFromTheNetwork) {
  auto user = bob_user();
  ASSERT_TRUE(toggle_follow_user(*account_, user));
  EXPECT_TRUE(wait_until([&] { return relation_to(bob_.did).contains("following"); }));
  // A successful follow also marks the user's extras as following.
  EXPECT_EQ(user->extras.get_bool("following"), true);

  // The callback opens a timed mute; it fails the test if called, so the toggle must mute at once.
  ASSERT_TRUE(
      toggle_mute_user(*account_, user, [](const UserPtr&) { FAIL() << "no timed mute on Bluesky"; }));
  EXPECT_TRUE(wait_until([&] { return relation_to(bob_.did).value("muted", false); }));

  // Two queued yes answers for the confirmations asked before block and before unblock, matched by
  // the two question titles checked at the end.
  ui_->answer_questions({kAnswerYes, kAnswerYes});
  ASSERT_TRUE(toggle_block_user(*account_, user));
  EXPECT_TRUE(wait_until([&] { return relation_to(bob_.did).contains("blocking"); }));
  // The blocked listing shows bob with his DID as id and his handle as acct.
  auto blocked = blocked_users_listing(*account_);
  ASSERT_TRUE(blocked);
  ASSERT_EQ(blocked->users.size(), 1u);
  EXPECT_EQ(blocked->users[0]->id, bob_.did);
  EXPECT_EQ(blocked->users[0]->acct, bob_.handle);

  // The way back, each decided by the network's own word.
  ASSERT_TRUE(toggle_block_user(*account_, user));
  EXPECT_TRUE(wait_until([&] { return !relation_to(bob_.did).contains("blocking"); }));
  // An empty callback suffices because unmuting never asks for a timed mute.
  ASSERT_TRUE(toggle_mute_user(*account_, user, {}));
  ASSERT_TRUE(toggle_follow_user(*account_, user));
  EXPECT_TRUE(wait_until([&] {
    const json viewer = relation_to(bob_.did);
    return !viewer.contains("following") && !viewer.value("muted", false);
  }));
  const std::string b = bob_.handle;
  EXPECT_THAT(speech_->texts(), ElementsAre("Followed " + b, "Muted " + b, "Blocked " + b, "Unblocked " + b,
                                            "Unmuted " + b, "Unfollowed " + b));
  EXPECT_THAT(sounds(), ElementsAre("follow", "mute", "block", "unblock", "unmute", "unfollow"));
  // Only block and unblock ask a question; follow and mute act without one.
  ASSERT_EQ(ui_->questions().size(), 2u);
  EXPECT_EQ(ui_->questions()[0].title, "Confirm Block");
  EXPECT_EQ(ui_->questions()[1].title, "Confirm Unblock");
}

TEST_F(BlueskyActions, ThePostsAddressIsBuiltForTheWebApplication) {
  auto post = show_bobs_post("an address");
  // With the post's own URL cleared, post_address has to build the address from the id.
  post->url.reset();
  // The record key is the text after the last slash of the post's URI; an id ending in "/post/abc"
  // gives "abc".
  const std::string key = post->id.substr(post->id.rfind('/') + 1);
  EXPECT_EQ(post_address(*account_, post),
            std::string(kBlueskyWebUrl) + "/profile/" + bob_.handle + "/post/" + key);
}

TEST_F(BlueskyActions, DeletingOwnPostRemovesItFromTheNetwork) {
  auto made = account_->post("soon gone");
  ASSERT_TRUE(made);
  home_tl_->replace_items({made}, 0);
  ASSERT_TRUE(delete_status(*account_, made));
  // Deleting drops the post from the home timeline at once, and the network then stops returning
  // it.
  EXPECT_EQ(home_tl_->size(), 0u);
  EXPECT_TRUE(wait_until([&] {
    return watcher_->query("app.bsky.feed.getPosts", {{"uris", made->id}})["posts"].empty();
  }));
  EXPECT_THAT(sounds(), ElementsAre("delete"));
}

// The chooser on Bluesky: the mute toggle mutes at once (no timed mute),
// the relationship is read back from the network, and the hashtag chooser
// opens but following a hashtag is refused.
TEST_F(BlueskyActions, TheChoosersTogglesActAtOnceAndTheMenuReadsTheUsersOwnState) {
  auto post = show_bobs_post("a post with #cats");
  std::vector<std::string> timed_mutes;
  ChooseWindows windows;
  windows.open_timed_mute = [&](const UserPtr& user) { timed_mutes.push_back(user->acct); };
  // One entry, bob's handle, with the mute-toggle kind, so choosing it toggles the mute.
  const ChooseRequest mute{"Mute/Unmute User", "Select user", {bob_.handle}, ChooseKind::mute_toggle, {}};
  // The entry is chosen once with "@" and once without; both name bob, so the first mutes and the
  // second unmutes.
  run_choice(*account_, mute, "@" + bob_.handle, 0, windows);
  EXPECT_TRUE(wait_until([&] { return relation_to(bob_.did).value("muted", false); }));
  run_choice(*account_, mute, bob_.handle, 0, windows);
  // The default true means a missing "muted" key does not count; the network must say false.
  EXPECT_TRUE(wait_until([&] { return !relation_to(bob_.did).value("muted", true); }));
  EXPECT_THAT(sounds(), ElementsAre("mute", "unmute"));
  // No timed-mute window opened and nothing was spoken.
  EXPECT_THAT(timed_mutes, IsEmpty());
  EXPECT_THAT(speech_->texts(), IsEmpty());

  // The menu reads the record's own viewer state: no call, "Follow" until
  // the record says the account follows.
  auto facts = context_menu_facts(*account_);
  ASSERT_TRUE(facts);
  EXPECT_FALSE(facts->mastodon);
  auto labels = [](const std::vector<ContextMenuEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.label);
    return out;
  };
  EXPECT_THAT(labels(context_menu_entries(*facts)), ::testing::Contains("Follow"));
  // Setting following on the author's extras alone turns the entry into "Unfollow", with no
  // network call.
  post->account->extras.set("following", true);
  facts = context_menu_facts(*account_);
  ASSERT_TRUE(facts);
  EXPECT_THAT(labels(context_menu_entries(*facts)), ::testing::Contains("Unfollow"));
  EXPECT_THAT(labels(context_menu_entries(*facts)), ::testing::Not(::testing::Contains("Hide boosts")));

  // The recorder captures the chooser that hashtag_chooser opens, whose single entry comes from
  // the post's "#cats".
  test::ChooserRecorder chooser;
  hashtag_chooser(*account_, post, "follow");
  ASSERT_EQ(chooser.opened().size(), 1u);
  EXPECT_THAT(chooser.last().entries, ElementsAre("#cats"));
  // Choosing the hashtag hits the same Mastodon-only refusal as follow_hashtag.
  run_choice(*account_, chooser.last(), "#cats", 0, windows);
  EXPECT_THAT(speech_->texts(), ElementsAre("Hashtag following is only available on Mastodon"));
}

}  // namespace
}  // namespace quelto
