// The viewers' decisions on a signed-in Bluesky account against the local
// AT Protocol network: a post's details and buttons after likes and
// reposts, the likers list, the like keys and a user's relationship read
// from the profile's viewer state.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "accounts/account_session.h"
#include "accounts/post_state.h"
#include "accounts/timeline.h"
#include "actions/bluesky_account_fixture.h"
#include "actions/post_actions.h"
#include "actions/user_actions.h"
#include "actions/user_view.h"
#include "actions/view_post.h"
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
using ::testing::HasSubstr;

// No members of its own: the account, the users alice_ and bob_, the speech and the sounds all
// come from BlueskyAccountFixture.
class BlueskyViewers : public test::BlueskyAccountFixture {};

TEST_F(BlueskyViewers, ALikedAndRepostedPostEnablesOnlyWhatTheNetworkHas) {
  auto post = show_bobs_post("view me");
  // The like reaches the network asynchronously, so the test waits until the post's viewer state
  // carries a "like" key before liking again; otherwise the second like could race the first.
  ASSERT_TRUE(viewer_like(*account_, post));
  EXPECT_TRUE(wait_until([&] { return viewer_of(post->id).contains("like"); }));
  // Speech is cleared so that the refusal below is the only phrase recorded.
  speech_->clear();
  // With the like already in the viewer state, a second like returns false and only speaks
  // "Already liked", sending nothing.
  EXPECT_FALSE(viewer_like(*account_, post));
  EXPECT_THAT(speech_->texts(), ElementsAre("Already liked"));
  ASSERT_TRUE(boost_toggle(*account_, post));
  StatusPtr fresh;
  // The counts are polled from a refetched copy because the network indexes the like and the
  // repost some time after the calls return; both must read 1 before the view is built.
  ASSERT_TRUE(wait_until([&] {
    fresh = refetch_post(*account_, *post);
    return fresh && fresh->favourites_count == 1 && fresh->boosts_count == 1;
  }));
  // With one like and one repost, only the likers list is enabled; reposters, edit history and
  // quotes stay off, and the counts in the details come from the fresh copy.
  PostView view = make_post_view(*account_, post, fresh);
  EXPECT_TRUE(view.enabled.view_favoriters);
  EXPECT_FALSE(view.enabled.view_boosters);
  EXPECT_FALSE(view.enabled.view_history);
  EXPECT_FALSE(view.enabled.view_quotes);
  // The detail lines are joined with "\r\n", so each substring spans the line breaks between
  // fields.
  EXPECT_THAT(view.details, HasSubstr("Visibility: public\r\nPosted: "));
  EXPECT_THAT(view.details,
              HasSubstr("\r\nFrom: Unknown\r\nFavourited 1 times\r\nBoosted 1 times\r\nQuoted 0 times."));
  EXPECT_EQ(view.text, "view me");
  // The likers are read for the fresh copy; its single entry is alice_, the signed-in account that
  // liked it.
  auto likers = post_favouriters(*account_, *fresh);
  ASSERT_TRUE(likers);
  ASSERT_EQ(likers->size(), 1u);
  EXPECT_EQ((*likers)[0]->id, alice_.did);
  // A repost entry is asked for under the post's own address.
  UniversalStatus repost{.id = post->id + ":repost"};
  // refetch_id drops the ":repost" suffix, so "id:repost" gives back the plain id.
  EXPECT_EQ(refetch_id(repost), post->id);
}

TEST_F(BlueskyViewers, AUsersRelationshipComesFromTheViewerState) {
  UserPtr bob = bob_user();
  ASSERT_TRUE(bob);
  // Before any follow, the viewer state offers only Follow; Unfollow and the boost options are
  // off.
  UserViewState before = read_user_view(*account_, bob, {});
  EXPECT_TRUE(before.enabled.follow);
  EXPECT_FALSE(before.enabled.unfollow);
  EXPECT_FALSE(before.enabled.hide_boosts);
  ASSERT_TRUE(viewer_follow(*account_, *bob));
  UserViewState after;
  // The user is read again from the account's cache on each poll, since the follow shows in the
  // viewer state only once the network has it.
  ASSERT_TRUE(wait_until([&] {
    after = read_user_view(*account_, account_->get_user(bob_.did), {});
    return after.enabled.unfollow;
  }));
  EXPECT_FALSE(after.enabled.follow);
  EXPECT_THAT(after.info, HasSubstr("\r\nYou follow them\r\n"));
  // Even while following, the boost and notification switches all stay off on this account.
  EXPECT_FALSE(after.enabled.show_boosts || after.enabled.hide_boosts || after.enabled.enable_notifs ||
               after.enabled.disable_notifs);
  // The whole test plays exactly one sound, the follow's.
  EXPECT_EQ(sounds(), std::vector<std::string>{"follow"});
}

}  // namespace
}  // namespace quelto
