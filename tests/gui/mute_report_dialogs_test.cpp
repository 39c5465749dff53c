// The timed mute dialog and the report dialog on screen: every control as a
// screen reader finds it over AT-SPI, the focus, and what pressing their
// buttons sends to the fake Mastodon server and says.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "app/account.h"
#include "base/config.h"
#include "gui/gui_test.h"
#include "gui/mute_dialog.h"
#include "gui/report_dialog.h"
#include "platforms/mastodon/mastodon_models.h"
#include "support/account_test_base.h"
#include "support/fake_mastodon.h"
#include "support/fake_platform.h"
#include "support/mastodon_fixtures.h"

namespace quelto {
namespace {

using json = nlohmann::json;
using test::Accessible;
using test::FakeResponse;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Expected = std::vector<std::pair<std::string, std::string>>;

// Each (role, name) pair must appear somewhere in the tree, in any order. A miss prints the pair
// and the whole tree.
void expect_named(const std::vector<Accessible>& tree, const Expected& expected) {
  for (const auto& [role, name] : expected)
    EXPECT_TRUE(test::find_accessible(tree, role, name)) << role << ": " << name << "\n"
                                                         << test::describe(tree);
}

// A control named `name` that is not its label.
bool named_control(const std::vector<Accessible>& tree, const std::string& name) {
  // Skipping "label" nodes keeps a static text with the same words from passing for the control
  // itself.
  return std::any_of(tree.begin(), tree.end(),
                     [&](const Accessible& node) { return node.name == name && node.role != "label"; });
}

// The fixture uses the base's app_, server_ and speech_. Routes are set before the account opens,
// so its first requests are answered.
class Dialogs : public test::AccountTestBase {
 protected:
  void SetUp() override {
    AccountTestBase::SetUp();
    ASSERT_TRUE(test::start_gui());
    // The preference is set before open_settled, so the session starts without streaming.
    app_.prefs->set("streaming", false);
    // Any account POST gets the recorded mute answer, which matches admin_'s id below.
    server_.on("POST", "/api/v1/accounts/*",
               FakeResponse::from_fixture("test_account_mute_unmute", "POST",
                                          "/api/v1/accounts/117020565693913441/mute"));
    // The instance answer is a minimal one, carrying only two rules with ids "1" and "2".
    server_.on("GET", "/api/v2/instance",
               FakeResponse::json(json{{"rules", json::array({json{{"id", "1"}, {"text", "No spam"}},
                                                              json{{"id", "2"}, {"text", "Be kind"}}})}}));
    // context_ is kept for remote_post. The same body answers every GET under /api/v1/statuses/.
    context_ =
        test::fixture_body("test_entity_context", "GET", "/api/v1/statuses/110446983926957470/context");
    server_.on("GET", "/api/v1/statuses/*", FakeResponse::json(context_));
    server_.on("POST", "/api/v1/reports",
               FakeResponse::from_fixture("test_report", "POST", "/api/v1/reports/"));
    account_ = open_settled();
    // This waits until no timeline is still initial, so that startup loading has finished.
    // Clearing afterwards keeps the later IsEmpty and ElementsAre checks from seeing startup
    // traffic.
    ASSERT_TRUE(test::wait_until([&] {
      for (const auto& tl : account_->timelines_snapshot())
        if (tl->is_initial()) return false;
      return true;
    }));
    speech_->clear();
    server_.clear_requests();
  }
  // Pending events from closed dialogs are run before the base tears the account down.
  void TearDown() override { wxTheApp->Yield(true); }

  // A post by the recorded thread's author, from another server.
  StatusPtr remote_post() {
    // The first ancestor is copied, given the recorded thread's status id, and given an author on
    // another server.
    json post = context_["ancestors"][0];
    post["id"] = "110446983926957470";
    post["account"]["acct"] = "halcy@icosahedron.website";
    return mastodon_status_to_universal(post);
  }

  std::shared_ptr<AccountSession> account_;
  json context_;
  // The id of admin_ matches the path recorded in the mute fixture.
  UserPtr admin_ = std::make_shared<UniversalUser>(UniversalUser{
      .id = "117020565693913441", .acct = "admin", .username = "admin", .display_name = "admin"});
};

// when_dialog_shown registers a callback for the dialog with that title, which runs while the
// modal dialog is up. Values it reads are copied into locals and checked after show_mute_dialog
// returns.
TEST_F(Dialogs, MuteDialogNamesEveryControlAndSendsTheChosenDuration) {
  std::vector<Accessible> tree;
  bool focus_on_duration = false;
  wxSize size;
  test::when_dialog_shown("Mute admin", [&](wxDialog& shown) {
    auto& dialog = static_cast<MuteDialog&>(shown);
    tree = test::read_accessibility_tree("Mute admin");
    focus_on_duration = wxWindow::FindFocus() == dialog.duration_choice;
    size = dialog.GetSize();
    EXPECT_EQ(dialog.duration_choice->GetSelection(), 0);
    EXPECT_TRUE(dialog.mute_notifications->GetValue());
    EXPECT_EQ(dialog.GetDefaultItem(), dialog.mute_button);
    // Index 0 is the default shown above. Index 5 is sent as duration 86400 seconds, and the
    // speech below words it as "1 day".
    dialog.duration_choice->SetSelection(5);
    dialog.mute_notifications->SetValue(false);
    // Clicking Mute here ends the modal loop, so show_mute_dialog returns only after the request
    // has been sent and spoken.
    test::click(dialog.mute_button);
  });
  show_mute_dialog(nullptr, account_, admin_);

  EXPECT_TRUE(focus_on_duration);
  EXPECT_GE(size.x, 350);
  EXPECT_GE(size.y, 250);
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree[0].name, "Mute admin");
  EXPECT_TRUE(tree[0].has_state("modal"));
  expect_named(tree, {{"label", "Mute duration:"},
                      {"check box", "Also mute notifications from this user"},
                      {"push button", "Mute"},
                      {"push button", "Cancel"}});
  // The choice's accessible name is the label's text without its colon, so a control rather than
  // the label has to carry it.
  EXPECT_TRUE(named_control(tree, "Mute duration")) << test::describe(tree);

  auto sent = server_.requests_to("POST", "/api/v1/accounts/117020565693913441/mute");
  ASSERT_EQ(sent.size(), 1u);
  // notifications is "false" because the box was unticked just before Mute was pressed.
  EXPECT_EQ(sent[0].form(), (QueryParams{{"notifications", "false"}, {"duration", "86400"}}));
  EXPECT_THAT(speech_->texts(), ElementsAre("Muted admin 1 day"));
}

// In the first half Cancel closes the dialog with no request and no speech. In the second half the
// mute route is replaced with a 403, and the dialog must still close after speaking the failure.
TEST_F(Dialogs, MuteDialogCancelSendsNothingAndARefusalStillCloses) {
  test::when_dialog_shown(
      "Mute admin", [&](wxDialog& shown) { test::click(static_cast<MuteDialog&>(shown).cancel_button); });
  show_mute_dialog(nullptr, account_, admin_);
  EXPECT_THAT(server_.requests(), IsEmpty());
  EXPECT_THAT(speech_->texts(), IsEmpty());

  server_.on("POST", "/api/v1/accounts/*", FakeResponse::error(403, "This action is not allowed"));
  test::when_dialog_shown("Mute admin",
                          [&](wxDialog& shown) { test::click(static_cast<MuteDialog&>(shown).mute_button); });
  show_mute_dialog(nullptr, account_, admin_);
  EXPECT_THAT(speech_->texts(), ElementsAre("Failed to mute user"));
  // shown_modal_dialog returning nullptr shows that no "Mute admin" dialog is left up after the
  // refused request.
  EXPECT_EQ(test::shown_modal_dialog("Mute admin"), nullptr);
}

TEST_F(Dialogs, ReportDialogNamesEveryControlShowsRulesForAViolationAndSends) {
  // remote_post gives the author a domain, so the title carries the full handle and a forward box
  // appears.
  StatusPtr post = remote_post();
  const std::string title = "Report Post by @halcy@icosahedron.website";
  std::vector<Accessible> tree;
  bool rules_hidden_at_first = false, rules_shown_for_violation = false, rules_hidden_for_spam = false;
  bool focus_on_category = false;
  test::when_dialog_shown(wxString::FromUTF8(title), [&](wxDialog& shown) {
    auto& dialog = static_cast<ReportDialog&>(shown);
    focus_on_category = wxWindow::FindFocus() == dialog.category;
    rules_hidden_at_first = !dialog.rules->IsShown() && !dialog.rules_label->IsShown();
    EXPECT_EQ(dialog.category->GetCount(), 4u);
    EXPECT_EQ(dialog.category->GetString(0),
              "Spam - Unwanted commercial content, misleading links, or repetitive posts");
    // Index 1 is the rule-violation category. wx SetSelection sends no selection event, so
    // on_category_change is called by hand to show the rules list and its label.
    dialog.category->SetSelection(1);
    dialog.on_category_change();
    rules_shown_for_violation = dialog.rules->IsShown() && dialog.rules_label->IsShown();
    tree = test::read_accessibility_tree(title);
    // The post list is filled from the context fixture served for every status GET. Only the first
    // row, the reported post, starts ticked.
    ASSERT_EQ(dialog.posts->GetCount(), 3u);
    EXPECT_TRUE(dialog.posts->IsChecked(0));
    EXPECT_FALSE(dialog.posts->IsChecked(1));
    ASSERT_NE(dialog.forward, nullptr);
    EXPECT_TRUE(dialog.forward->GetValue());

    // Rules ticked under Rule Violation, then Spam: no rules go out.
    dialog.rules->Check(1, true);
    dialog.category->SetSelection(0);
    dialog.on_category_change();
    rules_hidden_for_spam = !dialog.rules->IsShown();
    // Ticking a third row makes two status_ids[] entries: the reported post plus this one.
    dialog.posts->Check(2, true);
    // ChangeValue sets the text without a change event. The surrounding spaces are trimmed in the
    // sent comment, which is "spam again".
    dialog.comment->ChangeValue("  spam again  ");
    test::click(dialog.submit_button);
  });
  show_report_dialog(nullptr, account_, post, nullptr);

  EXPECT_TRUE(focus_on_category);
  EXPECT_TRUE(rules_hidden_at_first);
  EXPECT_TRUE(rules_shown_for_violation);
  EXPECT_TRUE(rules_hidden_for_spam);
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree[0].name, title);
  EXPECT_TRUE(tree[0].has_state("modal"));
  expect_named(tree, {{"label", "Category:"},
                      {"label", "Rules violated:"},
                      {"label", "Posts to include in report:"},
                      {"label", "Additional details (optional):"},
                      {"check box", "Forward report to icosahedron.website"},
                      {"label", "This will report the post(s) and author to the moderation team."},
                      {"push button", "Submit Report"},
                      {"push button", "Cancel"}});
  for (const char* name :
       {"Category", "Rules violated", "Posts to include in report", "Additional details (optional)"})
    EXPECT_TRUE(named_control(tree, name)) << name << "\n" << test::describe(tree);

  auto sent = server_.requests_to("POST", "/api/v1/reports");
  ASSERT_EQ(sent.size(), 1u);
  // account_id 43 comes from the author of the recorded ancestor copied by remote_post. forward is
  // "true" because the box started ticked and was left alone.
  EXPECT_EQ(sent[0].form(), (QueryParams{{"account_id", "43"},
                                         {"comment", "spam again"},
                                         {"forward", "true"},
                                         {"category", "spam"},
                                         {"status_ids[]", "110446983926957470"},
                                         {"status_ids[]", "110446984249325790"}}));
  EXPECT_THAT(speech_->texts(), ElementsAre("Report submitted with 2 posts"));
}

// The report route now answers 500. The dialog must stay open with the entered comment intact,
// speak the error, and then be closed here with Cancel.
TEST_F(Dialogs, AFailedReportLeavesTheDialogOpenAsEntered) {
  server_.on("POST", "/api/v1/reports", FakeResponse::error(500, "Something went wrong"));
  bool still_open = false;
  std::string comment_after;
  test::when_dialog_shown("Report @admin", [&](wxDialog& shown) {
    auto& dialog = static_cast<ReportDialog&>(shown);
    // This report is on a user with no post, so there is no post list. admin_'s acct has no
    // domain, so there is no forward box.
    EXPECT_EQ(dialog.posts, nullptr);
    EXPECT_EQ(dialog.forward, nullptr);
    dialog.comment->ChangeValue("keep me");
    test::click(dialog.submit_button);
    // Checked straight after the click, while the callback still runs inside the modal loop.
    still_open = test::shown_modal_dialog("Report @admin") == &dialog;
    comment_after = std::string(dialog.comment->GetValue().utf8_str());
    test::click(dialog.cancel_button);
  });
  show_report_dialog(nullptr, account_, nullptr, admin_);
  EXPECT_TRUE(still_open);
  EXPECT_EQ(comment_after, "keep me");
  EXPECT_THAT(speech_->texts(), ElementsAre("Error in Submit report: HTTP 500: Something went wrong"));
  // Only one request is made: the failure does not resend, and Cancel sends nothing.
  EXPECT_EQ(server_.requests_to("POST", "/api/v1/reports").size(), 1u);
}

// An account the test holds: a backend without a server and a Bluesky
// network in its preferences.
class BlueskyHeldAccount : public Account {
 public:
  // The Config is opened under "Quelto/account9" and marked as a Bluesky account through
  // platform_type.
  BlueskyHeldAccount() : prefs_("Quelto/account9", true) { prefs_.set("platform_type", "bluesky"); }
  int number() const override { return 0; }
  Config* preferences() override { return &prefs_; }
  // backend() is const but must return a non-const pointer, so backend_ is declared mutable.
  PlatformAccount* backend() const override { return &backend_; }

 private:
  Config prefs_;
  // The FakePlatform only reports its platform name as "bluesky". It has no server behind it, so
  // nothing reaches the fake Mastodon server.
  mutable test::FakePlatform backend_{PlatformCapabilities{.platform_name = "bluesky"}};
};

// A Bluesky report offers three categories, with no rules, posts or forward box. Cancel closes the
// dialog, and no request reaches server_.
TEST_F(Dialogs, BlueskyReportDialogHasOnlyTheCategoriesAndTheComment) {
  auto account = std::make_shared<BlueskyHeldAccount>();
  auto bob = std::make_shared<UniversalUser>(UniversalUser{.id = "did:plc:bob", .acct = "bob.test"});
  std::vector<Accessible> tree;
  test::when_dialog_shown("Report @bob.test", [&](wxDialog& shown) {
    auto& dialog = static_cast<ReportDialog&>(shown);
    EXPECT_EQ(dialog.category->GetCount(), 3u);
    EXPECT_EQ(dialog.rules, nullptr);
    EXPECT_EQ(dialog.posts, nullptr);
    EXPECT_EQ(dialog.forward, nullptr);
    tree = test::read_accessibility_tree("Report @bob.test");
    test::click(dialog.cancel_button);
  });
  show_report_dialog(nullptr, account, nullptr, bob);
  expect_named(tree, {{"label", "Category:"},
                      {"label", "Additional details (optional):"},
                      {"label", "This will report the user to the moderation team."},
                      {"push button", "Submit Report"},
                      {"push button", "Cancel"}});
  EXPECT_TRUE(named_control(tree, "Category")) << test::describe(tree);
  EXPECT_THAT(server_.requests(), IsEmpty());
}

// A status with no account cannot name whom to report. The refusal is spoken, and no dialog or
// request follows.
TEST_F(Dialogs, APostWithoutAnAuthorOpensNoReport) {
  auto post = std::make_shared<UniversalStatus>(UniversalStatus{.id = "5"});
  show_report_dialog(nullptr, account_, post, nullptr);
  EXPECT_THAT(speech_->texts(), ElementsAre("Cannot report: no user information available"));
  EXPECT_THAT(server_.requests(), IsEmpty());
}

}  // namespace
}  // namespace quelto
