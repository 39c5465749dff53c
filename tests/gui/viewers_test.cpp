// The post, user and notification viewers and the edit history window on
// screen against the fake Mastodon server: every control as a screen reader finds it over AT-SPI,
// the texts and enabled buttons, the fresh copy filled in after opening
// (and dropped for a window already closed), and what the buttons send.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>

#include "accounts/account_session.h"
#include "gui/edit_history_dialog.h"
#include "gui/gui_test.h"
#include "gui/notification_view_gui.h"
#include "gui/poll_vote_gui.h"
#include "gui/user_view_gui.h"
#include "gui/view_gui.h"
#include "platforms/mastodon/mastodon_models.h"
#include "support/account_test_base.h"

namespace quelto {
namespace {

using json = nlohmann::json;
using test::FakeResponse;
using test::fixture_body;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Gives wxString text as UTF-8 std::string for the comparisons and matchers below.
std::string utf8(const wxString& text) {
  return text.utf8_string();
}

// The recorded Mastodon answer for one status. It serves both as the post handed to the viewers
// and as the body the fake server returns.
json recorded_post() {
  return fixture_body("test_status", "GET", "/api/v1/statuses/117020583223442465");
}

// Opens a settled account against the fake Mastodon server with a running GUI. Streaming is turned
// off first so only the requests a test causes reach the server. Speech and the request log are
// cleared afterwards, so assertions see only what the test did.
class Viewers : public test::AccountTestBase {
 protected:
  void SetUp() override {
    AccountTestBase::SetUp();
    ASSERT_TRUE(test::start_gui());
    app_.prefs->set("streaming", false);
    account_ = open_settled();
    speech_->clear();
    server_.clear_requests();
  }
  // Lets wx run queued events and deferred deletions of the windows closed by the test.
  void TearDown() override { wxTheApp->Yield(true); }

  std::shared_ptr<AccountSession> account_;
};

TEST_F(Viewers, PostViewerOpensFilledNamesEveryControlAndTakesTheFreshCopy) {
  json fresh = recorded_post();
  fresh["content"] = "<p>Toot, fresh</p>";
  fresh["favourites_count"] = 4;
  // The fresh copy differs from the recorded post in text and favourite count, so the test can
  // tell which copy the viewer is showing.
  server_.on("GET", "/api/v1/statuses/117020583223442465", FakeResponse::json(fresh));
  StatusPtr post = mastodon_status_to_universal(recorded_post());

  // The first window of the process pays for the toolkit's own start (its
  // theme, fonts and accessibility bridge); the figure is for the next.
  auto time_open = [&] {
    // Times only the show_view_gui call. Microseconds divided by 1000.0 keep the fraction; 12345
    // µs prints as 12.345 ms.
    const auto started = std::chrono::steady_clock::now();
    ViewGui* opened = show_view_gui(account_, post);
    const auto took = std::chrono::steady_clock::now() - started;
    std::cout << "[figure] post viewer open with details: "
              << std::chrono::duration_cast<std::chrono::microseconds>(took).count() / 1000.0 << " ms\n";
    return std::make_pair(opened, took);
  };
  auto [warm_up, first_took] = time_open();
  ASSERT_NE(warm_up, nullptr);
  (void)first_took;
  // Waits until the warm-up window's fresh-copy answer has been posted to the GUI thread. After it
  // is pumped and the log cleared, the second window starts from a clean request log.
  ASSERT_TRUE(ui_->wait_for_posted(1));
  test::click(warm_up->close);
  wxTheApp->Yield(true);
  ui_->pump();
  server_.clear_requests();
  // The figure is printed, not asserted: a loaded machine would fail it.
  auto [viewer, took] = time_open();
  (void)took;
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(utf8(viewer->GetTitle()), "View Post from John Lennon (@mastodonpy_test)");
  // Before the fresh copy arrives, the window shows the recorded post's text with its HTML
  // stripped.
  EXPECT_EQ(utf8(viewer->text->GetValue()), "Toot!");
  EXPECT_THAT(utf8(viewer->text2->GetValue()), HasSubstr("Favourited 0 times"));
  // With 0 favourites there is no one to list, so the button stays disabled until the fresh copy
  // brings 4.
  EXPECT_FALSE(viewer->view_favoriters->IsEnabled());
  EXPECT_FALSE(viewer->view_orig->IsEnabled());
  EXPECT_TRUE(viewer->reply->IsEnabled());
  EXPECT_EQ(viewer->pin_btn, nullptr);

  ASSERT_TRUE(ui_->wait_for_posted(1));
  ui_->pump();
  // After one pump the fresh copy has replaced the text and details and enabled View Favoriters.
  EXPECT_EQ(utf8(viewer->text->GetValue()), "Toot, fresh");
  EXPECT_THAT(utf8(viewer->text2->GetValue()), HasSubstr("Favourited 4 times"));
  EXPECT_TRUE(viewer->view_favoriters->IsEnabled());

  const auto tree = test::read_accessibility_tree("View Post from John Lennon (@mastodonpy_test)");
  // Every button must reach a screen reader as a push button with exactly this name. The profile
  // and message buttons carry the author's display name.
  for (const char* name : {"Original post", "View Boosters", "View Favoriters", "View Edit History",
                           "View Quotes", "View Image", "Reply", "Boost", "Favourite",
                           "View Profile of John Lennon", "Message John Lennon", "Report Post", "Close"})
    EXPECT_TRUE(test::find_accessible(tree, "push button", name)) << name << "\n" << test::describe(tree);
  // The two text fields must carry the names themselves; a match on a separate label would not be
  // read when the field takes focus.
  for (const char* name : {"Post text", "Post Details"}) {
    bool found = false;
    for (const auto& node : tree) found = found || (node.name == name && node.role != "label");
    EXPECT_TRUE(found) << name << "\n" << test::describe(tree);
  }
  test::click(viewer->close);
  wxTheApp->Yield(true);
}

TEST_F(Viewers, AFreshCopyForAClosedViewerIsDropped) {
  // The server's handler blocks on this future, keeping the fresh-copy fetch in flight while the
  // window closes. A shared_future is used so the handler can be copied.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  server_.on("GET", "/api/v1/statuses/117020583223442465", [released](const test::RecordedRequest&) {
    released.wait();
    return FakeResponse::json(recorded_post());
  });
  ViewGui* viewer = show_view_gui(account_, mastodon_status_to_universal(recorded_post()));
  ASSERT_NE(viewer, nullptr);
  // Waits until the fetch has reached the server, so the window is closed while the fetch is
  // running and not before it starts.
  ASSERT_TRUE(server_.wait_for_requests(1));
  test::click(viewer->close);
  wxTheApp->Yield(true);
  // Lets the answer go back to the worker, which posts it to the GUI thread.
  release.set_value();
  ASSERT_TRUE(ui_->wait_for_posted(1));
  // The answer reaches the GUI thread and finds no window to fill.
  EXPECT_EQ(ui_->pump(), 1u);
  for (wxWindow* shown : wxTopLevelWindows) EXPECT_EQ(dynamic_cast<ViewGui*>(shown), nullptr);
}

TEST_F(Viewers, FavouriteButtonLikesTheBoostedPostAndRelabels) {
  // A boost with its own id 900 wrapping the recorded post. The fresh copy gets a 404, so the
  // viewer keeps the boost as given.
  json boost = recorded_post();
  boost["id"] = "900";
  boost["reblog"] = recorded_post();
  server_.on("GET", "/api/v1/statuses/117020583223442465", FakeResponse::error(404, "Record not found"));
  server_.on("POST", "/api/v1/statuses/117020583223442465/favourite", FakeResponse::json(recorded_post()));
  ViewGui* viewer = show_view_gui(account_, mastodon_status_to_universal(boost));
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(utf8(viewer->GetTitle()), "Boost by John Lennon of John Lennon's post");
  EXPECT_TRUE(viewer->view_orig->IsEnabled());
  test::click(viewer->favourite);
  // The like goes to the boosted post's id, not to the boost's 900.
  EXPECT_EQ(server_.requests_to("POST", "/api/v1/statuses/117020583223442465/favourite").size(), 1u);
  EXPECT_EQ(utf8(viewer->favourite->GetLabel()), "Un&favourite");
  test::click(viewer->close);
}

TEST_F(Viewers, UserViewerReadsTheRelationshipAndActs) {
  json user = fixture_body("test_account_relationships", "GET", "/api/v1/accounts/verify_credentials");
  user["followers_count"] = 2;
  json rel = fixture_body("test_account_relationships", "GET", "/api/v1/accounts/relationships")[0];
  // Both sides follow and boosts are shown, so Follow and Show Boosts must be disabled and their
  // opposites enabled.
  rel["following"] = true;
  rel["followed_by"] = true;
  rel["showing_reblogs"] = true;
  server_.on("GET", "/api/v1/accounts/relationships", FakeResponse::json(json::array({rel})));
  UserViewGui* viewer = show_user_view_gui(account_, {mastodon_user_to_universal(user)}, "");
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(utf8(viewer->GetTitle()), "User Viewer");
  EXPECT_FALSE(viewer->list->IsShown());
  // The relationship arrives as one posted callback; one pump applies it and counts one finished
  // read.
  ASSERT_TRUE(ui_->wait_for_posted(1));
  ui_->pump();
  EXPECT_EQ(viewer->reads_done(), 1);
  EXPECT_THAT(utf8(viewer->text->GetValue()), HasSubstr("\r\nYou follow each other\r\n"));
  EXPECT_FALSE(viewer->follow->IsEnabled());
  EXPECT_TRUE(viewer->unfollow->IsEnabled());
  EXPECT_TRUE(viewer->hide_boosts->IsEnabled());
  EXPECT_FALSE(viewer->show_boosts->IsEnabled());
  EXPECT_TRUE(viewer->enable_notifs->IsEnabled());

  // The follow key on a user already followed only speaks and sends no follow request.
  viewer->on_follow_key();
  EXPECT_THAT(speech_->texts(), ElementsAre("Already following"));
  EXPECT_TRUE(server_.requests_to("POST", "/api/v1/accounts/117020457910412882/follow").empty());

  const auto tree = test::read_accessibility_tree("User Viewer");
  for (const char* name :
       {"Follow", "Unfollow", "Mute", "Unmute", "Block", "Unblock", "Show Boosts", "Hide Boosts",
        "Enable Notifications", "Disable Notifications", "Message", "Timeline", "View Profile Image",
        "View Followers", "View Following", "Report User", "Close"})
    EXPECT_TRUE(test::find_accessible(tree, "push button", name)) << name << "\n" << test::describe(tree);
  test::click(viewer->close);
}

TEST_F(Viewers, AUserViewerOverNoUsersOffersOnlyClose) {
  // Over an empty list every action button starts disabled and the follow key says nothing; only
  // Close works.
  UserViewGui* viewer = show_user_view_gui(account_, {}, "Boosters");
  ASSERT_NE(viewer, nullptr);
  for (wxButton* button : {viewer->follow, viewer->unfollow, viewer->mute, viewer->unmute, viewer->block,
                           viewer->unblock, viewer->show_boosts, viewer->hide_boosts, viewer->enable_notifs,
                           viewer->disable_notifs, viewer->message, viewer->timeline, viewer->image,
                           viewer->followers, viewer->following_btn, viewer->report_btn})
    EXPECT_FALSE(button->IsEnabled()) << utf8(button->GetLabel());
  EXPECT_TRUE(viewer->close->IsEnabled());
  viewer->on_follow_key();
  EXPECT_TRUE(speech_->texts().empty());
  test::click(viewer->close);
}

TEST_F(Viewers, NotificationViewerAcceptsAFollowRequest) {
  const std::string id = "117020565693913441";
  server_.on("POST", "/api/v1/follow_requests/" + id + "/authorize",
             FakeResponse::from_fixture("test_follow_request_authorize", "POST",
                                        "/api/v1/follow_requests/" + id + "/authorize"));
  // A follow-request notification with the requesting account from the recorded fixture and no
  // post.
  auto notification =
      std::make_shared<UniversalNotification>(UniversalNotification{.id = "5", .type = "follow_request"});
  notification->account = mastodon_user_to_universal(
      fixture_body("test_follow_request_authorize", "GET", "/api/v1/follow_requests")[0]);
  NotificationViewGui* viewer = show_notification_view(account_, notification);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(utf8(viewer->GetTitle()), "Notification: Follow Request");
  // A follow request has no post, so no View Post button is created.
  EXPECT_EQ(viewer->view_post, nullptr);
  ASSERT_NE(viewer->accept, nullptr);
  const auto tree = test::read_accessibility_tree("Notification: Follow Request");
  for (const char* name : {"View Profile", "Accept Request", "Reject Request", "Close"})
    EXPECT_TRUE(test::find_accessible(tree, "push button", name)) << name << "\n" << test::describe(tree);
  // Accepting posts one authorize request, speaks the result and plays the follow sound.
  test::click(viewer->accept);
  EXPECT_EQ(server_.requests_to("POST", "/api/v1/follow_requests/" + id + "/authorize").size(), 1u);
  EXPECT_THAT(speech_->texts(), ElementsAre("Follow request accepted"));
  EXPECT_EQ(sounds().back(), "follow");
  test::click(viewer->close);
}

TEST_F(Viewers, EditHistoryListsTheRecordedVersionsNewestFirstAndNamesEveryControl) {
  const std::string id = "117020586180926938";
  const std::string post_path = "/api/v1/statuses/" + id;
  const json edited = fixture_body("test_status_edit", "GET", post_path);
  // The post as edited, so the fresh copy leaves the history button enabled.
  server_.on("GET", post_path, FakeResponse::json(edited));
  // The second reading of the history, after the edit: the post as first
  // written, then as edited.
  server_.on("GET", post_path + "/history",
             FakeResponse::from_fixture("test_status_edit", "GET", post_path + "/history", 1));
  ViewGui* viewer = show_view_gui(account_, mastodon_status_to_universal(edited));
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(ui_->wait_for_posted(1));
  ui_->pump();
  ASSERT_TRUE(viewer->view_history->IsEnabled());
  test::click(viewer->view_history);
  // The history is fetched once, when the button is clicked.
  EXPECT_EQ(server_.requests_to("GET", post_path + "/history").size(), 1u);

  EditHistoryDialog* history = nullptr;
  // Finds the shown edit history window among the top-level windows; if several are shown, the
  // last in wx's order wins.
  for (wxWindow* shown : wxTopLevelWindows)
    if (auto* dialog = dynamic_cast<EditHistoryDialog*>(shown); dialog && dialog->IsShown()) history = dialog;
  ASSERT_NE(history, nullptr) << "no edit history window";
  EXPECT_EQ(utf8(history->GetTitle()), "Edit History");
  ASSERT_EQ(history->list->GetCount(), 2u);
  // Newest first: row 0 is the current version, row 1 the original.
  EXPECT_THAT(utf8(history->list->GetString(0)), ::testing::StartsWith("Current version - "));
  EXPECT_THAT(utf8(history->list->GetString(1)), ::testing::StartsWith("Original - "));
  EXPECT_EQ(history->list->GetSelection(), 0);
  EXPECT_EQ(utf8(history->content->GetValue()),
            "the best editor? why, of course it is the KDE Advanced Text Editor, Kate");
  EXPECT_EQ(utf8(history->details->GetValue()), "No additional details");
  // Focus starts on the version list, so arrow keys move through the versions at once.
  EXPECT_EQ(wxWindow::FindFocus(), history->list);

  // Choosing the lower row, as the arrow keys do, shows the first text.
  history->list->SetSelection(1);
  // SetSelection raises no event in wx, so the list event a key press would send is built with the
  // new row and processed directly, running the dialog's own handler.
  wxCommandEvent chosen(wxEVT_LISTBOX, history->list->GetId());
  chosen.SetEventObject(history->list);
  chosen.SetInt(1);
  history->list->GetEventHandler()->ProcessEvent(chosen);
  EXPECT_EQ(utf8(history->content->GetValue()), "the best editor? why, of course it is VS Code");

  const auto tree = test::read_accessibility_tree("Edit History");
  EXPECT_TRUE(test::find_accessible(tree, "push button", "Close")) << test::describe(tree);
  for (const char* name : {"Version", "Content", "Details"}) {
    bool found = false;
    for (const auto& node : tree) found = found || (node.name == name && node.role != "label");
    EXPECT_TRUE(found) << name << "\n" << test::describe(tree);
  }
  // No list, table, button or text field in the dialog may reach a screen reader without a name.
  for (const auto& node : tree)
    if (node.role == "push button" || node.role == "list" || node.role == "table" || node.role == "text") {
      EXPECT_FALSE(node.name.empty()) << node.role << " without a name\n" << test::describe(tree);
    }
  history->Close();
  test::click(viewer->close);
  wxTheApp->Yield(true);
}

TEST_F(Viewers, PollWindowVotesWithTheTickedOptions) {
  // The first fetch of the poll says the user has voted, so the dialog shows results instead of a
  // form.
  server_.on("GET", "/api/v1/polls/1", FakeResponse::from_fixture("test_polls", "GET", "/api/v1/polls/1"));
  server_.on("POST", "/api/v1/polls/1/votes",
             FakeResponse::from_fixture("test_polls", "POST", "/api/v1/polls/1/votes"));
  json post = fixture_body("test_polls", "POST", "/api/v1/statuses");
  StatusPtr status = mastodon_status_to_universal(post);
  // The fresh poll says the user has voted: results, not a form.
  bool saw_results = false;
  // Runs while the modal dialog with this title is shown. EndModal lets show_poll_dialog return.
  test::when_dialog_shown("Poll Results (You voted)", [&](wxDialog& dialog) {
    auto& poll = dynamic_cast<PollVoteGui&>(dialog);
    saw_results = poll.results && poll.vote == nullptr;
    EXPECT_THAT(utf8(poll.results->GetValue()), HasSubstr("  sixty-nine: 100.0% (1 votes) (Your vote)"));
    const auto tree = test::read_accessibility_tree("Poll Results (You voted)");
    EXPECT_TRUE(test::find_accessible(tree, "push button", "Close")) << test::describe(tree);
    dialog.EndModal(wxID_CANCEL);
  });
  show_poll_dialog(nullptr, account_, status);
  EXPECT_TRUE(saw_results);

  json open_poll = fixture_body("test_polls", "GET", "/api/v1/polls/1");
  // The second fetch shows an open poll with no votes of the user's, so the voting form with two
  // check boxes appears.
  open_poll["voted"] = false;
  open_poll["own_votes"] = json::array();
  server_.on("GET", "/api/v1/polls/1", FakeResponse::json(open_poll));
  test::when_dialog_shown("Vote in Poll", [&](wxDialog& dialog) {
    auto& poll = dynamic_cast<PollVoteGui&>(dialog);
    ASSERT_EQ(poll.option_controls.size(), 2u);
    const auto tree = test::read_accessibility_tree("Vote in Poll");
    for (const char* name : {"four twenty", "sixty-nine", "Vote", "Close"})
      EXPECT_TRUE(test::find_accessible(tree, "check box", name) ||
                  test::find_accessible(tree, "push button", name))
          << name << "\n"
          << test::describe(tree);
    // Voting with nothing ticked only speaks a prompt and sends nothing.
    test::click(poll.vote);
    EXPECT_THAT(speech_->texts(), ElementsAre("Please select an option"));
    // Ticks the second option, index 1, which the vote request sends as its only choice.
    dynamic_cast<wxCheckBox*>(poll.option_controls[1])->SetValue(true);
    // A vote the server took ends the dialog (the helper fails a dialog
    // left open).
    test::click(poll.vote);
  });
  show_poll_dialog(nullptr, account_, status);
  auto sent = server_.requests_to("POST", "/api/v1/polls/1/votes");
  ASSERT_EQ(sent.size(), 1u);
  // choices[]=1 form-encoded, with the brackets escaped as %5B%5D.
  EXPECT_EQ(sent[0].body, "choices%5B%5D=1");
  // The prompt from the empty vote comes before the confirmation of the real one.
  EXPECT_THAT(speech_->texts(), ElementsAre("Please select an option", "Vote submitted"));
}

}  // namespace
}  // namespace quelto
