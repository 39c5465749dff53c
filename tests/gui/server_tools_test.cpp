// The server tools' windows as a user meets them, against the fake
// Mastodon server with recorded answers: the server information window
// (and a fetch that outlives its window), the lists dialog and its form,
// the server filters and their form, and the profile editor, each read
// over AT-SPI as a screen reader reads it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "app/account.h"
#include "app/application.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "gui/accessibility.h"
#include "gui/filters_gui.h"
#include "gui/gui_test.h"
#include "gui/lists_gui.h"
#include "gui/profile_gui.h"
#include "gui/server_info_gui.h"
#include "gui/user_view_gui.h"
#include "gui/wx_ui_port.h"
#include "support/fake_mastodon.h"
#include "support/mastodon_fixtures.h"
#include "support/recording_speech.h"
#include "support/temp_home.h"
#include "tools/server_info.h"

namespace quelto {
namespace {

using json = nlohmann::json;
using test::FakeResponse;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The wxString is converted to UTF-8 so it can be compared with std::string literals.
std::string utf8(const wxString& text) {
  return std::string(text.utf8_str());
}

// The event loop is polled every 2 ms until done() holds, for up to 10 seconds. It returns false
// on timeout so that callers can ASSERT on it.
bool pump_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The first live top-level window of type T is returned. Closed or destroyed top-level windows
// stay listed until idle deletion, so those already being deleted are skipped.
template <typename T>
T* open_window_of_type() {
  for (wxWindow* top : wxTopLevelWindows)
    if (auto* found = dynamic_cast<T*>(top); found && !found->IsBeingDeleted()) return found;
  return nullptr;
}

// Every name the screen reader finds, for checks and failure messages.
void expect_named(const std::vector<test::Accessible>& tree, const std::string& role,
                  const std::vector<std::string>& names) {
  // Each name is checked on its own under the one role, and a miss prints the full tree.
  for (const auto& name : names)
    EXPECT_TRUE(test::find_accessible(tree, role, name)) << role << " " << name << "\n"
                                                         << test::describe(tree);
}

// A real Application is built with one Mastodon account pointed at the fake server, and the UI
// port is swapped in for the test's lifetime.
class ServerTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::start_gui());
    install_dialog_roles();
    // Empty arrays answer the timeline endpoints the session may fetch as it opens.
    for (const char* path : {"/api/v1/notifications", "/api/v1/conversations", "/api/v1/accounts/*",
                             "/api/v1/timelines/home", "/api/v1/timelines/list/*"})
      server_.on("GET", path, FakeResponse::json(json::array()));
    server_.serve_sign_in();
    // The previous port is kept so that TearDown can put it back.
    previous_port_ = ui_port();
    set_ui_port(port_);
    detail::set_app_for_tests(&app_);

    // account0 is set up as a signed-in Mastodon account on the fake server.
    Config prefs("Quelto/account0", true);
    prefs.set("platform_type", "mastodon");
    prefs.set("instance_url", server_.base_url());
    prefs.set("client_id", "id");
    prefs.set("client_secret", "secret");
    prefs.set("access_token", "the-token");
    {
      Config global("Quelto", true);
      // With accounts set to 1, load creates exactly one account, as the assert below checks.
      global.set("accounts", 1);
      global.set("check_for_updates", false);
      global.set("streaming", false);
    }
    ApplicationHooks hooks;
    hooks.accounts = make_account_factory();
    app_.set_hooks(hooks);
    app_.load();
    ASSERT_EQ(app_.accounts_snapshot().size(), 1u);
    // The test waits for the session's ready flag, then clears the requests and speech from
    // startup.
    ASSERT_TRUE(pump_until([&] { return session().ready.load(); }));
    server_.clear_requests();
    speech_->clear();
  }

  void TearDown() override {
    // The window list is copied first, because Destroy can change wxTopLevelWindows during the
    // loop.
    for (wxWindow* top : std::vector<wxWindow*>(wxTopLevelWindows.begin(), wxTopLevelWindows.end()))
      if (dynamic_cast<InstanceViewerDialog*>(top) || dynamic_cast<ListsGui*>(top) ||
          dynamic_cast<ProfileGui*>(top))
        top->Destroy();
    wxTheApp->Yield(true);
    // Responses held by on_silent are released, and instance fetches are awaited, before the
    // accounts shut down.
    server_.release_silent();
    wait_for_instance_fetches(std::chrono::seconds(10));
    wxTheApp->Yield(true);
    for (auto& account : app_.accounts_snapshot())
      if (auto object = std::dynamic_pointer_cast<AccountSession>(account)) object->shutdown();
    // The app pointer is unhooked before the old UI port is restored.
    detail::set_app_for_tests(nullptr);
    set_ui_port(previous_port_);
  }

  // at(0) throws if loading made no account.
  std::shared_ptr<Account> account() { return app_.accounts_snapshot().at(0); }
  AccountSession& session() { return *std::dynamic_pointer_cast<AccountSession>(account()); }

  test::TempHome home_;
  test::ScopedRecordingSpeech speech_;
  test::FakeMastodonServer server_;
  std::shared_ptr<WxUiPort> port_ = std::make_shared<WxUiPort>();
  std::shared_ptr<UiPort> previous_port_;
  // Members are destroyed in reverse order, so app_ goes first, before the port, server, speech
  // and temp home.
  Application app_;
};

TEST_F(ServerTools, TheServerInformationWindowShowsTheRecordedServer) {
  server_.on("GET", "/api/v2/instance",
             FakeResponse::from_fixture("test_instance", "GET", "/api/v2/instance/"));
  auto* viewer = view_instance(account());
  EXPECT_EQ(utf8(viewer->GetTitle()), "Instance Info");
  // The fetch is asynchronous, so the test pumps events until the text starts with "Name: ".
  ASSERT_TRUE(pump_until([&] { return utf8(viewer->text->GetValue()).starts_with("Name: "); }));
  const std::string text = utf8(viewer->text->GetValue());
  EXPECT_THAT(text, HasSubstr("Domain: localhost:3000\nVersion: 4.6.4\n"));
  EXPECT_THAT(text, HasSubstr("Media Limits:\n  Max Image Size: 16.0 MB\n  Max Video Size: 99.0 MB\n"));
  EXPECT_THAT(text, HasSubstr("Registration:\n  Open\n"));
  // The caret is left at the start, so reading begins at the top.
  EXPECT_EQ(viewer->text->GetInsertionPoint(), 0);
  EXPECT_THAT(speech_->texts(), ElementsAre("Instance info loaded for Mastodon"));
  // A close button with wxID_CANCEL is what Escape triggers in a wx dialog.
  EXPECT_EQ(viewer->close->GetId(), wxID_CANCEL);

  ASSERT_TRUE(pump_until([&] { return viewer->IsShownOnScreen(); }));
  const auto tree = test::read_accessibility_tree("Instance Info");
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree[0].role, "dialog");
  expect_named(tree, "push button", {"Refresh", "Close"});
  bool named = false;
  for (const auto& node : tree) named = named || node.name == "Instance Information";
  EXPECT_TRUE(named) << test::describe(tree);

  // Refresh shows the fetch again.
  speech_->clear();
  test::click(viewer->refresh);
  // Refresh puts the placeholder text in at once. The second fetch is confirmed by its speech and
  // by a request count of two.
  EXPECT_EQ(utf8(viewer->text->GetValue()), "Loading instance information...");
  ASSERT_TRUE(pump_until([&] { return !speech_->texts().empty(); }));
  EXPECT_EQ(server_.requests_to("GET", "/api/v2/instance").size(), 2u);
}

// on_silent holds the instance answer back. The window closes before the answer is released, and
// nothing may be spoken afterwards.
TEST_F(ServerTools, AFetchThatEndsAfterItsWindowClosedIsDropped) {
  server_.on_silent("GET", "/api/v2/instance");
  auto* viewer = view_instance(account(), std::string(server_.base_url()));
  // With an explicit URL, that URL is appended to the title.
  EXPECT_EQ(utf8(viewer->GetTitle()), "Instance Info: " + server_.base_url());
  ASSERT_TRUE(server_.wait_for_requests(1));
  viewer->Close();
  wxTheApp->Yield(true);
  EXPECT_EQ(open_window_of_type<InstanceViewerDialog>(), nullptr);
  server_.release_silent();
  ASSERT_TRUE(wait_for_instance_fetches(std::chrono::seconds(20)));
  // Repeated yields drain any callbacks queued by the finished fetch.
  for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
  EXPECT_TRUE(speech_->texts().empty());
}

TEST_F(ServerTools, TheListsDialogAndItsForm) {
  const auto made =
      FakeResponse::json(json::array({test::fixture_body("test_list_update", "POST", "/api/v1/lists")}));
  // The first GET of the lists returns none, and the next returns the created list. This sequence
  // lets the dialog refill after Create.
  server_.on("GET", "/api/v1/lists", std::vector<FakeResponse>{FakeResponse::json(json::array()), made});
  server_.on("POST", "/api/v1/lists",
             FakeResponse::from_fixture("test_list_update", "POST", "/api/v1/lists"));

  auto* lists = show_lists(account());
  ASSERT_NE(lists, nullptr);
  EXPECT_EQ(lists->list->GetCount(), 0u);
  // With no list present, every button that acts on a selection starts disabled.
  EXPECT_FALSE(lists->load->IsEnabled());
  EXPECT_TRUE(lists->new_list->IsEnabled());
  EXPECT_FALSE(lists->edit->IsEnabled());
  EXPECT_FALSE(lists->members->IsEnabled());
  EXPECT_FALSE(lists->remove->IsEnabled());
  EXPECT_TRUE(lists->cancel->IsEnabled());

  ASSERT_TRUE(pump_until([&] { return lists->IsShownOnScreen(); }));
  auto tree = test::read_accessibility_tree("Lists");
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree[0].role, "dialog");
  expect_named(tree, "push button",
               {"Load list", "New list", "Edit list", "View list members", "Remove list", "Cancel"});
  bool named = false;
  for (const auto& node : tree) named = named || node.name == "Lists";
  EXPECT_TRUE(named);

  std::vector<test::Accessible> form_tree;
  test::when_dialog_shown("New list", [&](wxDialog& dialog) {
    form_tree = test::read_accessibility_tree("New list");
    auto* form = dynamic_cast<NewListGui*>(&dialog);
    ASSERT_NE(form, nullptr);
    // Replies choice index 1 is sent as replies_policy "list".
    EXPECT_EQ(form->replies->GetSelection(), 1);
    EXPECT_FALSE(form->exclusive->GetValue());
    form->name->SetValue("ham burglars");
    test::click(form->create);
  });
  test::click(lists->new_list);
  expect_named(form_tree, "push button", {"Create list", "Cancel"});
  expect_named(form_tree, "check box", {"Hide list members from home timeline"});
  bool form_named = false;
  for (const auto& node : form_tree) form_named = form_named || node.name == "Name of list";
  EXPECT_TRUE(form_named) << test::describe(form_tree);

  auto created = server_.requests_to("POST", "/api/v1/lists");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].form(),
            (QueryParams{{"title", "ham burglars"}, {"replies_policy", "list"}, {"exclusive", "false"}}));
  // After creation the list is refetched, and the new row is selected, which enables the buttons.
  ASSERT_EQ(lists->list->GetCount(), 1u);
  EXPECT_EQ(utf8(lists->list->GetString(0)), "ham burglars");
  EXPECT_EQ(lists->list->GetSelection(), 0);
  EXPECT_TRUE(lists->load->IsEnabled());
  EXPECT_TRUE(lists->edit->IsEnabled());
  EXPECT_TRUE(lists->members->IsEnabled());

  // View list members: the user viewer over them, modal, the lists dialog
  // still open behind it.
  server_.on(
      "GET", "/api/v1/lists/2/accounts",
      FakeResponse::from_fixture("test_list_add_remove_account", "GET", "/api/v1/lists/3/accounts", 0));
  std::string member_row;
  test::when_dialog_shown("List members", [&](wxDialog& dialog) {
    auto* viewer = dynamic_cast<UserViewGui*>(&dialog);
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->IsModal());
    member_row = utf8(viewer->list->GetString(0));
    test::click(viewer->close);
  });
  test::click(lists->members);
  EXPECT_THAT(member_row, ::testing::StartsWith("admin"));
  // The lists dialog is still open behind the modal member viewer.
  EXPECT_EQ(open_window_of_type<ListsGui>(), lists);

  // Load list opens it as a timeline and the dialog closes.
  test::click(lists->load);
  wxTheApp->Yield(true);
  EXPECT_EQ(open_window_of_type<ListsGui>(), nullptr);
  bool opened = false;
  // Loading a list adds a timeline named after it with " List" appended.
  for (const auto& tl : session().timelines_snapshot()) opened = opened || tl->name == "ham burglars List";
  EXPECT_TRUE(opened);
}

TEST_F(ServerTools, TheServerFiltersDialogAndItsForm) {
  server_.on("GET", "/api/v2/filters",
             FakeResponse::from_fixture("test_entity_filterv2", "GET", "/api/v2/filters"));
  server_.on("POST", "/api/v2/filters",
             FakeResponse::from_fixture("test_v2_filters_keywords", "POST", "/api/v2/filters"));
  std::vector<test::Accessible> tree, form_tree;
  std::vector<std::string> rows;
  // The filters dialog is modal. The Add Filter callback is registered inside the outer one,
  // because Add can only be pressed once the outer dialog is up.
  test::when_dialog_shown("Server Filters", [&](wxDialog& dialog) {
    auto* filters = dynamic_cast<ServerFiltersDialog*>(&dialog);
    ASSERT_NE(filters, nullptr);
    tree = test::read_accessibility_tree("Server Filters");
    for (unsigned i = 0; i < filters->list->GetCount(); ++i)
      rows.push_back(utf8(filters->list->GetString(i)));
    test::when_dialog_shown("Add Filter", [&](wxDialog& added) {
      form_tree = test::read_accessibility_tree("Add Filter");
      auto* form = dynamic_cast<EditFilterDialog*>(&added);
      ASSERT_NE(form, nullptr);
      form->title->SetValue("Test Filter");
      form->keywords->SetValue("spam\neggs");
      // Context box 1 is Notifications. Unticking it leaves home, public, thread and account in
      // the posted context.
      form->contexts[1]->SetValue(false);
      // Action index 1 is sent as filter_action "warn".
      form->action->SetSelection(1);
      test::click(form->save);
    });
    test::click(filters->add);
    // After the form has saved, the outer dialog is ended so that show_server_filters_dialog
    // returns.
    dialog.EndModal(wxID_CANCEL);
  });
  show_server_filters_dialog(account());

  // A row shows the filter's title, its keywords, and its action in brackets.
  EXPECT_THAT(rows, ElementsAre("animes: animes [warn]"));
  expect_named(tree, "push button", {"Add", "Edit", "Delete", "Refresh", "Close"});
  expect_named(form_tree, "push button", {"Save", "Cancel"});
  expect_named(form_tree, "check box",
               {"Match whole word only", "Home timeline", "Notifications", "Public timelines",
                "Conversations", "Profiles"});
  for (const char* name : {"Title", "Keywords (one per line)", "Action", "Expires"}) {
    bool found = false;
    for (const auto& node : form_tree) found = found || node.name == name;
    EXPECT_TRUE(found) << name << "\n" << test::describe(form_tree);
  }
  auto posted = server_.requests_to("POST", "/api/v2/filters");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].json_body()["context"], json::parse(R"(["home", "public", "thread", "account"])"));
  EXPECT_EQ(posted[0].json_body()["filter_action"], "warn");
  EXPECT_THAT(speech_->texts(), Contains("Filter created"));
}

TEST_F(ServerTools, TheProfileEditor) {
  // verify_credentials is answered with the update recording, so the editor opens filled with that
  // profile.
  server_.on("GET", "/api/v1/accounts/verify_credentials",
             FakeResponse::from_fixture("test_account_update_credentials", "PATCH",
                                        "/api/v1/accounts/update_credentials"));
  server_.on("PATCH", "/api/v1/accounts/update_credentials",
             FakeResponse::from_fixture("test_account_update_credentials", "PATCH",
                                        "/api/v1/accounts/update_credentials"));
  auto* editor = show_profile_editor(account());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(utf8(editor->GetTitle()), "Profile Editor");
  EXPECT_EQ(utf8(editor->display_name->GetValue()), "John Lennon");
  EXPECT_EQ(utf8(editor->bio->GetValue()), "I walk funny");
  EXPECT_EQ(utf8(editor->fields->GetValue()), "bread: toasty.\nlasagna: no!!!");
  EXPECT_TRUE(editor->locked->GetValue());

  ASSERT_TRUE(pump_until([&] { return editor->IsShownOnScreen(); }));
  const auto tree = test::read_accessibility_tree("Profile Editor");
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree[0].role, "dialog");
  expect_named(tree, "push button", {"Update", "Cancel"});
  expect_named(tree, "check box", {"Lock account (manually approve followers)"});
  for (const char* name : {"Display Name", "Bio", "Profile Fields (Name: Value, one per line)"}) {
    bool found = false;
    for (const auto& node : tree) found = found || node.name == name;
    EXPECT_TRUE(found) << name << "\n" << test::describe(tree);
  }

  // The newline in the bio is sent as typed. The single "Name: Value" line becomes
  // fields_attributes entry 0.
  editor->bio->SetValue("I walk\nfunny");
  editor->fields->SetValue("bread: toasty.");
  test::click(editor->update);
  wxTheApp->Yield(true);
  auto sent = server_.requests_to("PATCH", "/api/v1/accounts/update_credentials");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form(), (QueryParams{{"display_name", "John Lennon"},
                                         {"note", "I walk\nfunny"},
                                         {"locked", "true"},
                                         {"fields_attributes[0][name]", "bread"},
                                         {"fields_attributes[0][value]", "toasty."}}));
  // A successful update closes the editor.
  EXPECT_EQ(open_window_of_type<ProfileGui>(), nullptr);
}

}  // namespace
}  // namespace quelto
