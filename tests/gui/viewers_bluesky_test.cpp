// The viewers on a Bluesky account signed in to the local AT Protocol
// network: the user viewer's details, names and relationship buttons, with
// a follow read back from the network.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <nlohmann/json.hpp>
#include <string>

#include "actions/bluesky_account_fixture.h"
#include "gui/gui_test.h"
#include "gui/user_view_gui.h"

namespace quelto {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

std::string utf8(const wxString& text) {
  return std::string(text.utf8_str());
}

class BlueskyViewers : public test::BlueskyAccountFixture {
 protected:
  void SetUp() override {
    BlueskyAccountFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(test::start_gui());
  }
  void TearDown() override { wxTheApp->Yield(true); }
};

TEST_F(BlueskyViewers, UserViewerShowsTheProfileNamesEveryControlAndFollowReachesTheNetwork) {
  bob_client_->follow(alice_.did);
  ASSERT_TRUE(test::wait_until([&] { return relation_to(bob_.did).contains("followedBy"); }))
      << "the App View did not index bob's follow";
  UserPtr bob = bob_user();
  ASSERT_NE(bob, nullptr);

  UserViewGui* viewer =
      show_user_view_gui(std::shared_ptr<AccountSession>(account_.get(), [](auto*) {}), {bob}, "");
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(utf8(viewer->GetTitle()), "User Viewer");
  EXPECT_FALSE(viewer->list->IsShown());
  // The profile and relationship come from the viewer's worker; the
  // account's own workers may post to the GUI thread as well.
  ASSERT_TRUE(test::wait_until([&] {
    ui_->pump();
    return viewer->reads_done() == 1;
  }));
  const std::string info = utf8(viewer->text->GetValue());
  EXPECT_THAT(info, HasSubstr("Username: @" + bob_.handle + "\r\n"));
  EXPECT_THAT(info, HasSubstr("\r\nFollows you\r\n"));
  EXPECT_THAT(info, HasSubstr("\r\nFollowers: 0\r\nFollowing: 1\r\nPosts: 0\r\n"));
  EXPECT_THAT(info, HasSubstr("\r\nLocked: False"));
  // Followed by bob, not following him: Follow; neither muted nor blocked.
  EXPECT_TRUE(viewer->follow->IsEnabled());
  EXPECT_FALSE(viewer->unfollow->IsEnabled());
  EXPECT_TRUE(viewer->mute->IsEnabled());
  EXPECT_FALSE(viewer->unmute->IsEnabled());
  EXPECT_TRUE(viewer->block->IsEnabled());
  EXPECT_FALSE(viewer->unblock->IsEnabled());
  EXPECT_TRUE(viewer->message->IsEnabled());
  EXPECT_TRUE(viewer->timeline->IsEnabled());
  // Boosts and notifications of a followed user are Mastodon's alone.
  EXPECT_EQ(viewer->show_boosts, nullptr);
  EXPECT_EQ(viewer->hide_boosts, nullptr);
  EXPECT_EQ(viewer->enable_notifs, nullptr);
  EXPECT_EQ(viewer->disable_notifs, nullptr);

  const auto tree = test::read_accessibility_tree("User Viewer");
  for (const char* name : {"Follow", "Unfollow", "Mute", "Unmute", "Block", "Unblock", "Message", "Timeline",
                           "View Profile Image", "View Followers", "View Following", "Report User", "Close"})
    EXPECT_TRUE(test::find_accessible(tree, "push button", name)) << name << "\n" << test::describe(tree);
  for (const char* name : {"Show Boosts", "Hide Boosts", "Enable Notifications", "Disable Notifications"})
    EXPECT_FALSE(test::find_accessible(tree, "push button", name)) << name << "\n" << test::describe(tree);
  bool info_named = false;
  for (const auto& node : tree) {
    info_named = info_named || (node.name == "User Info" && node.role != "label");
    if (node.role == "push button" || node.role == "text") {
      EXPECT_FALSE(node.name.empty()) << node.role << " without a name\n" << test::describe(tree);
    }
  }
  EXPECT_TRUE(info_named) << test::describe(tree);

  test::click(viewer->follow);
  EXPECT_TRUE(test::wait_until([&] { return relation_to(bob_.did).contains("following"); }))
      << "the follow did not reach the network";
  EXPECT_THAT(sounds(), Contains("follow"));
  EXPECT_THAT(speech_->texts(), Not(Contains(HasSubstr("Error"))));
  test::click(viewer->close);
}

}  // namespace
}  // namespace quelto
