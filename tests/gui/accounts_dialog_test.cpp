// The Accounts and Account Options dialogs on screen, read over AT-SPI, and
// an account removal on real folders and the session's real keyring.
#include "gui/accounts_dialog.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "gui/accessibility.h"
#include "gui/account_options_gui.h"
#include "gui/gui_test.h"
#include "gui/signup_dialogs.h"
#include "net/http_client.h"
#include "options/account_list.h"
#include "options/account_removal.h"
#include "options/three_accounts.h"

namespace quelto::test {
namespace {

namespace fs = std::filesystem;

// Runs the wx event loop until done returns true or 20 seconds pass, and returns false on a
// timeout so the caller can assert on it. The 5 ms sleep keeps the loop from spinning between
// yields.
bool pump_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// For each (role, name) pair, expects a node in the tree with that role and name. On a miss, the
// whole tree is printed so the actual names can be compared.
void expect_names(const std::vector<Accessible>& tree,
                  const std::vector<std::pair<std::string, std::string>>& wanted) {
  for (const auto& [role, name] : wanted)
    EXPECT_TRUE(find_accessible(tree, role, name)) << role << " " << name << "\n" << describe(tree);
}

// Removal with the desktop keyring in place of the test's memory store.
class AccountsDialog : public ThreeAccounts {
 protected:
  // The GUI is started before the ThreeAccounts set-up runs. Stores 0 to 3 and a leftover
  // "Quelto/account1.removing" are cleared so that tokens from an earlier run cannot satisfy the
  // lookups. An unreachable keyring skips the test, unless QUELTO_REQUIRE_KEYRING is "1", where it
  // fails instead. Only after that is the keyring made the credential store.
  void SetUp() override {
    ASSERT_TRUE(start_gui());
    ThreeAccounts::SetUp();
    const char* required = std::getenv("QUELTO_REQUIRE_KEYRING");
    const bool must = required && std::string(required) == "1";
    auto keyring = std::make_shared<SecretServiceCredentialStore>();
    try {
      for (int n = 0; n < 4; ++n) keyring->remove_store(Application::account_store_name(n));
      keyring->remove_store("Quelto/account1.removing");
    } catch (const CredentialStoreError& e) {
      if (must) FAIL() << e.what();
      GTEST_SKIP() << "no keyring in this session: " << e.what();
    }
    keyring_ = keyring;
    set_credential_store(keyring_);
  }
  // The dialog is destroyed before the fixture's own teardown. A skipped SetUp leaves keyring_
  // null, so the store cleanup runs only when a keyring was reached.
  void TearDown() override {
    if (gui_) gui_->Destroy();
    ThreeAccounts::TearDown();
    if (!keyring_) return;
    for (int n = 0; n < 4; ++n) keyring_->remove_store(Application::account_store_name(n));
  }
  // The dialog is kept in gui_ so that TearDown destroys it. The caller gets it back only once it
  // is on screen.
  AccountsGui* open_dialog() {
    gui_ = new AccountsGui();
    gui_->Show();
    EXPECT_TRUE(pump_until([&] { return gui_->IsShownOnScreen(); }));
    return gui_;
  }
  std::shared_ptr<SecretServiceCredentialStore> keyring_;
  AccountsGui* gui_ = nullptr;
};

TEST_F(AccountsDialog, ScreenReaderReadsEveryControlAndTheRows) {
  open_three();
  install_dialog_roles();
  auto* gui = open_dialog();
  EXPECT_EQ(gui->list->GetCount(), 3u);
  EXPECT_EQ(gui->list->GetSelection(), 0);
  const auto tree = read_accessibility_tree("Accounts");
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree[0].role, "dialog");
  expect_names(tree, {{"label", "Accounts"},
                      {"table", "Accounts"},
                      {"push button", "Switch"},
                      {"push button", "Add account"},
                      {"push button", "Create account"},
                      {"push button", "Remove account"},
                      {"push button", "Cancel"}});
  // One cell per account, read as its row.
  std::vector<std::string> cells;
  // Cells are taken in tree order and must match the list's strings in the same order, one per
  // account.
  for (const auto& node : tree)
    if (node.role == "table cell") cells.push_back(node.name);
  std::vector<std::string> rows;
  for (unsigned i = 0; i < gui->list->GetCount(); ++i) rows.emplace_back(gui->list->GetString(i).utf8_str());
  EXPECT_EQ(cells, rows) << describe(tree);
  EXPECT_EQ(rows.front(), account_row_text(*session(0)));
  auto list = find_accessible(tree, "table", "Accounts");
  ASSERT_TRUE(list);
  // Without a window manager a modeless window is never made active, so
  // the focus is asked of the toolkit rather than of the accessible state.
  EXPECT_EQ(wxWindow::FindFocus(), gui->list) << "the list has the focus when the dialog opens";
  auto load = find_accessible(tree, "push button", "Switch");
  ASSERT_TRUE(load);
  // Switch carries the default state, so Enter in the dialog activates it.
  EXPECT_TRUE(load->has_state("is-default"));
}

// Removes account 1 of three, so account 2 must be renumbered to 1, together with its keyring
// token, preferences and timeline cache.
TEST_F(AccountsDialog, RemovingTheMiddleAccountMovesTheThirdWithItsKeyringToken) {
  open_three();
  auto middle = session(1);
  auto third = session(2);
  auto* gui = open_dialog();
  std::vector<std::string> asked;
  // Refusing the first confirmation must leave all three accounts and folder(2) in place.
  // Accepting the second one goes ahead with the removal.
  gui->confirm_removal = [&](const std::string& question) {
    asked.push_back(question);
    return asked.size() > 1;  // No the first time, Yes the second
  };
  gui->list->SetSelection(1);
  click(gui->remove);
  EXPECT_EQ(app_.accounts_snapshot().size(), 3u);
  EXPECT_TRUE(fs::exists(folder(2)));
  click(gui->remove);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], removal_question(middle->me->acct));
  EXPECT_EQ(gui->list->GetCount(), 2u);
  EXPECT_EQ(app_.prefs->get<int>("accounts", 0), 2);
  EXPECT_EQ(speech_->texts().back(), "Account " + middle->me->acct + " removed");

  // The keyring itself, not the process's memory.
  EXPECT_EQ(keyring_->lookup("Quelto/account1", "access_token"), token_of(2));
  EXPECT_FALSE(keyring_->lookup("Quelto/account2", "access_token"));
  EXPECT_FALSE(keyring_->lookup("Quelto/account1.removing", "access_token"));
  EXPECT_EQ(keyring_->lookup("Quelto/account0", "access_token"), token_of(0));
  EXPECT_EQ(third->number(), 1);
  EXPECT_EQ(third->prefs.get("access_token", ""), token_of(2));
  EXPECT_TRUE(third->timeline_cache()->get_user(owner_of(2)));
  EXPECT_FALSE(fs::exists(folder(2)));

  gui->list->SetSelection(0);
  click(gui->remove);
  click(gui->remove);
  // Two left: one more goes; with one left, the last cannot.
  gui->list->SetSelection(0);
  click(gui->remove);
  EXPECT_EQ(speech_->texts().back(), "Cannot remove the only account");
  gui->list->SetSelection(wxNOT_FOUND);
  click(gui->remove);
  EXPECT_EQ(speech_->texts().back(), "No account selected");
}

// Removing account 0 shifts folders 1 and 2 down by one. Only the move of folder(2) throws, so the
// move before it has already happened and must be undone. Every store must then hold its own
// token, every folder must exist, the numbering must be unchanged and the count must stay at 3.
TEST_F(AccountsDialog, AMoveThatFailsHalfWayLeavesTheKeyringAsItWas) {
  open_three();
  // The test runs as root, which a read-only folder does not stop: the
  // move of the last folder is made to fail instead, after the first one
  // went through.
  auto first = session(0);
  RemovalOps ops = RemovalOps::real();
  ops.rename_folder = [&](const fs::path& from, const fs::path& to) {
    if (from == folder(2))
      throw fs::filesystem_error("cannot move", from, to,
                                 std::make_error_code(std::errc::read_only_file_system));
    fs::rename(from, to);
  };
  const auto outcome = remove_account(app_, first, ops);
  EXPECT_FALSE(outcome.removed);
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(keyring_->lookup(Application::account_store_name(n), "access_token"), token_of(n)) << n;
    EXPECT_TRUE(fs::exists(folder(n)));
    EXPECT_EQ(session(n)->number(), n);
  }
  EXPECT_FALSE(keyring_->lookup("Quelto/account0.removing", "access_token"));
  EXPECT_EQ(app_.prefs->get<int>("accounts", 0), 3);
}

TEST_F(AccountsDialog, SwitchMakesTheRowCurrentAndCloses) {
  open_three();
  auto* gui = open_dialog();
  gui->list->SetSelection(2);
  click(gui->load);
  // The switch destroys the dialog, so gui_ is cleared to keep TearDown from destroying it a
  // second time.
  gui_ = nullptr;  // destroyed by the switch
  EXPECT_EQ(app_.current_account, session(2));
}

TEST_F(AccountsDialog, AccountOptionsReadsEveryControlAndOkStores) {
  open_three();
  install_dialog_roles();
  auto account = session(0);
  auto* options = new AccountOptionsGui(account);
  // OK destroys the window on the next idle turn; until then it holds the
  // account, whose refresh thread must be gone before the fixture's fake
  // clock is.
  bool destroyed = false;
  // The event object is compared so that only the dialog's own destruction sets the flag.
  options->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
    if (event.GetEventObject() == options) destroyed = true;
    event.Skip();
  });
  options->Show();
  ASSERT_TRUE(pump_until([&] { return options->IsShownOnScreen(); }));
  const std::string title = "Account Options for @" + account->me->acct;
  EXPECT_EQ(std::string(options->GetTitle().utf8_str()), title);
  auto tree = read_accessibility_tree(title);
  ASSERT_FALSE(tree.empty());
  expect_names(tree, {{"page tab list", "Account options pages"},
                      {"page tab", "General"},
                      {"page tab", "Timelines"},
                      {"page tab", "Aliases"},
                      {"table", "Soundpacks"},
                      {"slider", "Sound pan"},
                      {"slider", "Soundpack volume"},
                      {"text", "Post Footer (Optional)"},
                      {"check box", "Show mentions in notifications buffer"},
                      {"table", "Timeline order"},
                      {"push button", "Move Up"},
                      {"push button", "Move Down"},
                      {"push button", "Reset to Default"},
                      {"table", "Aliases"},
                      {"push button", "Edit"},
                      {"push button", "Remove"},
                      {"push button", "OK"},
                      {"push button", "Cancel"}});
  // The order page reads the timelines in their order.
  std::vector<std::string> cells;
  // Walks the flat tree in order. Once the "Timeline order" table is found, its table cells are
  // collected until a node at the same depth or shallower ends the table's subtree.
  bool in_order = false;
  int order_depth = 0;
  for (const auto& node : tree) {
    if (in_order && node.depth <= order_depth) in_order = false;
    if (in_order && node.role == "table cell") cells.push_back(node.name);
    if (node.role == "table" && node.name == "Timeline order") {
      in_order = true;
      order_depth = node.depth;
    }
  }
  EXPECT_EQ(cells, (std::vector<std::string>{"Home", "Notifications", "Mentions", "Conversations", "Sent"}))
      << describe(tree);
  EXPECT_EQ(std::string(options->general->footer->GetValue().utf8_str()), "footer of account 0");

  // On OK, the slider at -50 is stored as -1.0. Moving "Sent" (row 4) up swaps it with
  // "Conversations", as the stored order shows.
  options->general->soundpan->SetValue(-50);
  options->general->footer->SetValue("new footer");
  options->timelines_panel->timeline_list->SetSelection(4);
  options->timelines_panel->on_move_up();
  EXPECT_FALSE(options->alias_panel->edit->IsEnabled());
  click(options->FindWindow(wxID_OK));
  // OK destroys the window only on a later idle turn, so the test waits for that before reading
  // the preferences.
  ASSERT_TRUE(pump_until([&] { return destroyed; })) << "OK left the window in place";
  EXPECT_DOUBLE_EQ(account->prefs.get<double>("soundpan", 0), -1.0);
  EXPECT_EQ(account->prefs.get("footer", ""), "new footer");
  EXPECT_EQ(account->prefs.at("timeline_order"),
            ojson::array({"home", "notifications", "mentions", "sent", "conversations"}));
}

TEST_F(AccountsDialog, TheSignupFormsNameEveryControl) {
  install_dialog_roles();
  auto http = std::make_shared<HttpClient>("Quelto-test");
  {
    BlueskySignupDialog form(nullptr, http);
    form.Show();
    ASSERT_TRUE(pump_until([&] { return form.IsShownOnScreen(); }));
    const auto tree = read_accessibility_tree("Create Bluesky Account");
    expect_names(tree, {{"text", "Handle"},
                        {"text", "Email"},
                        {"password text", "Password"},
                        {"password text", "Confirm Password"},
                        {"text", "Invite Code"},
                        {"text", "Date of Birth"}});
    expect_names(tree, {{"push button", "Create Account"},
                        {"push button", "Open bsky.app Instead"},
                        {"push button", "Cancel"}});
    form.Hide();
  }
  {
    MastodonInstanceDialog check(nullptr, http);
    check.Show();
    ASSERT_TRUE(pump_until([&] { return check.IsShownOnScreen(); }));
    const auto tree = read_accessibility_tree("Select Mastodon Instance");
    expect_names(tree, {{"push button", "Check Registration Status"}, {"push button", "Continue"}});
    // The instance field's name is looked for in any role.
    bool named = false;
    for (const auto& node : tree) named = named || node.name == "Instance or Invite Link";
    EXPECT_TRUE(named) << describe(tree);
    // Continue stays disabled until a check has passed. A plain http address makes the check speak
    // kInsecureAddress.
    EXPECT_FALSE(check.continue_button->IsEnabled());
    check.url_field->SetValue("http://mastodon.example");
    click(check.check_button);
    EXPECT_EQ(speech_->texts().back(), kInsecureAddress);
    check.Hide();
  }
}

}  // namespace
}  // namespace quelto::test
