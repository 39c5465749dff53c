// A user's way through account management, window by window: with a
// Mastodon account open, a Bluesky account is created on the local AT
// Protocol network from the Accounts dialog and signed in to, the two are
// switched between, one gets a new sound pack and timeline order, the other
// is removed, and the next start opens exactly the one left, as it was set.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "app/application.h"
#include "base/config.h"
#include "base/credential_store.h"
#include "gui/accessibility.h"
#include "gui/account_options_gui.h"
#include "gui/accounts_dialog.h"
#include "gui/gui_test.h"
#include "gui/main_window.h"
#include "gui/platform_dialog.h"
#include "gui/signup_dialogs.h"
#include "gui/wx_ui_port.h"
#include "models/user.h"
#include "support/account_test_base.h"
#include "support/atproto_network.h"

namespace quelto::test {
namespace {

namespace fs = std::filesystem;

// Converts through UTF-8 so window labels and titles compare with plain std::string literals,
// non-ASCII text included.
std::string utf8(const wxString& text) {
  return std::string(text.utf8_str());
}

// Pumps wx events in 5 ms steps until `done` holds, returning false once `limit` has passed.
// `done` is checked before any pumping, so a condition that is already true returns at once.
// Yield(true) only yields if needed, so a call made from inside another yield does nothing instead
// of failing.
bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The button of `parent` whose label (mnemonic included) is `label`.
wxButton* button_labelled(wxWindow* parent, const std::string& label) {
  // Searches depth-first in child order and returns the first match. The label is compared with
  // its mnemonic, so the Bluesky choice is found as "&Bluesky", not "Bluesky".
  for (wxWindow* child : parent->GetChildren()) {
    if (auto* button = dynamic_cast<wxButton*>(child); button && utf8(button->GetLabel()) == label)
      return button;
    if (auto* found = button_labelled(child, label)) return found;
  }
  return nullptr;
}

// The one top-level window of type T on screen now, if any.
template <typename T>
T* shown_window() {
  // Hidden windows, and windows already being destroyed but still in wxTopLevelWindows, are passed
  // over, so a dialog that was just closed is not found again.
  for (wxWindow* window : wxTopLevelWindows)
    if (auto* found = dynamic_cast<T*>(window); found && found->IsShown() && !found->IsBeingDeleted())
      return found;
  return nullptr;
}

// Acts on the modal dialog titled `title` once it is up, like
// when_dialog_shown, but from a timer of its own rather than posted calls:
// several can wait at once, each for a dialog that comes up inside another
// one's action, without the posted retries of one keeping another dialog's
// loop from ending.
class WhenShown : public wxTimer {
 public:
  // The 5 ms repeating timer starts in the constructor, and the deadline counts from then. So a
  // watcher must be built before the call that brings its dialog up, because that call usually
  // blocks in the dialog's modal loop, where the timer still fires.
  WhenShown(wxString title, std::function<void(wxDialog&)> action,
            std::chrono::seconds limit = std::chrono::seconds(60), bool must_appear = true)
      : must_appear_(must_appear),
        title_(std::move(title)),
        action_(std::move(action)),
        deadline_(std::chrono::steady_clock::now() + limit) {
    Start(5);
  }
  ~WhenShown() override { Stop(); }
  bool done() const { return done_; }

  // `done_` is set and the timer stopped before the action runs, because the action usually opens
  // a nested modal loop in which further ticks would otherwise act on the same dialog again. If
  // the action leaves the same dialog still modal, it is cancelled so the test's own modal loop
  // can return and does not hang.
  void Notify() override {
    if (done_) return;
    if (wxDialog* dialog = shown_modal_dialog(title_)) {
      Stop();
      done_ = true;
      action_(*dialog);
      if (dialog == shown_modal_dialog(title_)) {
        ADD_FAILURE() << "the test left \"" << title_ << "\" open; cancelling it";
        dialog->EndModal(wxID_CANCEL);
      }
      return;
    }
    // On timeout done() also turns true. The failure is reported only when the dialog had to
    // appear.
    if (std::chrono::steady_clock::now() > deadline_) {
      Stop();
      done_ = true;
      if (must_appear_) ADD_FAILURE() << "no dialog \"" << title_ << "\" appeared";
    }
  }

 private:
  // False for dialogs whose absence is the expected outcome.
  bool must_appear_;
  wxString title_;
  std::function<void(wxDialog&)> action_;
  std::chrono::steady_clock::time_point deadline_;
  bool done_ = false;
};

// Answers the message box titled `title` (a GTK box, outside wx's modal
// loop) with `response` once it is on screen, keeping its text.
class BoxWatch {
 public:
  // The check runs from a GLib timeout on the default main context, so it fires from whatever loop
  // is running, the message box's own loop included.
  BoxWatch(std::string title, int response, bool must_appear = true,
           std::chrono::seconds limit = std::chrono::seconds(60))
      : title_(std::move(title)),
        response_(response),
        must_appear_(must_appear),
        deadline_(std::chrono::steady_clock::now() + limit) {
    source_ = g_timeout_add(5, &BoxWatch::look, this);
  }
  // `source_` is zeroed whenever look() removes itself, so the source is removed here only if it
  // is still pending, and never twice.
  ~BoxWatch() {
    if (source_) g_source_remove(source_);
  }
  // The GLib source holds a raw pointer to this object, so a copy would share the source ID and
  // answer for the wrong object.
  BoxWatch(const BoxWatch&) = delete;
  BoxWatch& operator=(const BoxWatch&) = delete;
  bool answered() const { return answered_; }
  const std::string& text() const { return text_; }

 private:
  // Looks over all GTK toplevels for a mapped message dialog with this exact title; if there are
  // several, the last one in the list wins. Until the deadline it keeps polling; after it, it
  // gives up and removes itself.
  static gboolean look(gpointer data) {
    auto* self = static_cast<BoxWatch*>(data);
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* box = nullptr;
    for (GList* item = windows; item; item = item->next) {
      auto* candidate = GTK_WINDOW(item->data);
      const char* title = gtk_window_get_title(candidate);
      if (GTK_IS_MESSAGE_DIALOG(candidate) && title && self->title_ == title &&
          gtk_widget_get_mapped(GTK_WIDGET(candidate)))
        box = candidate;
    }
    g_list_free(windows);
    if (!box) {
      if (std::chrono::steady_clock::now() < self->deadline_) return G_SOURCE_CONTINUE;
      if (self->must_appear_) ADD_FAILURE() << "no box \"" << self->title_ << "\" came on screen";
      self->source_ = 0;
      return G_SOURCE_REMOVE;
    }
    gchar* text = nullptr;
    gchar* secondary = nullptr;
    // Both strings come back as allocated copies, hence the g_free calls. The stored text is the
    // primary text, then a blank line and the secondary text when that is non-empty.
    g_object_get(box, "text", &text, "secondary-text", &secondary, nullptr);
    self->text_ = text ? text : "";
    if (secondary && *secondary) self->text_ += std::string("\n\n") + secondary;
    g_free(text);
    g_free(secondary);
    // The watch records its result before responding, so the result is already in place when the
    // response ends the box and the blocked caller goes on.
    self->answered_ = true;
    self->source_ = 0;
    gtk_dialog_response(GTK_DIALOG(box), self->response_);
    return G_SOURCE_REMOVE;
  }

  std::string title_;
  int response_;
  bool must_appear_;
  std::chrono::steady_clock::time_point deadline_;
  guint source_ = 0;
  bool answered_ = false;
  std::string text_;
};

// Rows in list order, as UTF-8.
std::vector<std::string> rows_of(wxListBox* list) {
  std::vector<std::string> rows;
  for (unsigned i = 0; i < list->GetCount(); ++i) rows.push_back(utf8(list->GetString(i)));
  return rows;
}

// Only an AccountSession has timelines; any other account gives an empty list, so its
// timeline_names are empty too.
std::vector<std::shared_ptr<Timeline>> timelines_of(Account& account) {
  auto* session = dynamic_cast<AccountSession*>(&account);
  return session ? session->timelines_snapshot() : std::vector<std::shared_ptr<Timeline>>{};
}

std::vector<std::string> timeline_names(Account& account) {
  std::vector<std::string> names;
  for (const auto& timeline : timelines_of(account))
    if (timeline) names.push_back(timeline->name);
  return names;
}

// Eight characters drawn from 36 letters and digits give a new handle such as "walk-k3x9a0qz.test"
// on each run, so sign-up is unlikely to hit a handle that is already taken on the network.
std::string fresh_handle() {
  static const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::string tag;
  for (int i = 0; i < 8; ++i) tag += alphabet[device() % 36];
  return "walk-" + tag + ".test";
}

// Empty when no user is signed in. The test treats an empty result as a failed sign-in.
std::string acct_of(const Account& account) {
  auto me = account.signed_in_user();
  return me ? me->acct : std::string();
}

// Blocks until every timeline of the account has gone idle, so later checks see built timelines
// rather than ones still loading.
void wait_first_loads(Account& account) {
  for (const auto& timeline : timelines_of(account))
    if (timeline) timeline->wait_idle();
}

// A Mastodon account on the fake server in folder 0, the session's real
// keyring, the real dialogs over the main window, and the local AT Protocol
// network for the Bluesky account the walk creates.
class AccountsWalk : public AccountTestBase {
 protected:
  // Without a PDS URL the test is skipped, unless QUELTO_REQUIRE_ATPROTO=1 turns that into a
  // failure. The same rule applies to the keyring through QUELTO_REQUIRE_KEYRING.
  void SetUp() override {
    AccountTestBase::SetUp();
    auto url = atproto_pds_url();
    if (!url) {
      const char* required = std::getenv("QUELTO_REQUIRE_ATPROTO");
      if (required && std::string(required) == "1") FAIL() << "the local AT Protocol network is not running";
      GTEST_SKIP() << "QUELTO_ATPROTO_PDS_URL not set";
    }
    pds_ = *url;
    ASSERT_TRUE(start_gui());
    install_dialog_roles();
    auto keyring = std::make_shared<SecretServiceCredentialStore>();
    try {
      // Stores 0 to 2 are emptied first, so no secrets from an earlier run reach this one. A
      // CredentialStoreError here means the session has no usable keyring.
      for (int n = 0; n < 3; ++n) keyring->remove_store(Application::account_store_name(n));
    } catch (const CredentialStoreError& e) {
      const char* required = std::getenv("QUELTO_REQUIRE_KEYRING");
      if (required && std::string(required) == "1") FAIL() << e.what();
      GTEST_SKIP() << "no keyring in this session: " << e.what();
    }
    // `keyring_` and `previous_port_` are set only after both checks have passed, so after a skip
    // TearDown finds them null and leaves the keyring and the UI port alone.
    keyring_ = keyring;
    set_credential_store(keyring_);
    previous_port_ = ui_port();
    set_ui_port(port_);
    detail::set_app_for_tests(&app_);
  }

  // The window is closed before the accounts are cleared. The accounts of both applications are
  // cleared under their own mutex; `next_` is null unless the second start ran. The stores are
  // emptied again, so the walk leaves nothing in the session keyring.
  void TearDown() override {
    close_main_window();
    for (Application* app : {&app_, next_.get()}) {
      if (!app) continue;
      std::lock_guard lock(app->accounts_mutex);
      app->accounts.clear();
      app->current_account.reset();
    }
    detail::set_app_for_tests(nullptr);
    if (previous_port_) set_ui_port(previous_port_);
    if (keyring_)
      for (int n = 0; n < 3; ++n) keyring_->remove_store(Application::account_store_name(n));
  }

  // Installs an empty end-of-run action before on_close and yields once so the close is handled.
  // Both pointers are then cleared, so a second call does nothing.
  void close_main_window() {
    if (!gui_) return;
    gui_->set_end_of_run([] {});
    gui_->on_close();
    wxTheApp->Yield(true);
    gui_ = nullptr;
    window = nullptr;
  }

  // What a start does: the main window, then the configured accounts.
  void start(Application& app) {
    // The hooks are copied from `app_` even when `next_` is started, and only the account factory
    // is replaced, built from the test's settings. The app is registered before MainGui is built,
    // and load() runs after that; every account's first loads are then awaited.
    ApplicationHooks hooks = app_.hooks();
    hooks.accounts = make_account_factory(settings_);
    app.set_hooks(hooks);
    detail::set_app_for_tests(&app);
    gui_ = new MainGui("Quelto 0.5.0", MainGui::Options{.tray_icon = false, .fixed_hotkeys = false});
    window = gui_;
    app.load();
    for (const auto& account : app.accounts_snapshot()) wait_first_loads(*account);
  }

  // The Accounts command of the main window, and the dialog it shows.
  AccountsGui* open_accounts_dialog() {
    // On timeout this records a failure and returns null, so callers assert on the result.
    gui_->on_accounts();
    AccountsGui* dialog = nullptr;
    EXPECT_TRUE(pump_until([&] {
      dialog = shown_window<AccountsGui>();
      return dialog && dialog->IsShownOnScreen();
    }));
    return dialog;
  }

  std::string title() const { return utf8(gui_->GetTitle()); }
  // True if the exact text is anywhere among the spoken texts recorded so far.
  bool heard(const std::string& text) {
    const auto texts = speech_->texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  // URL of the local PDS; sign-up, login and the service field all use it.
  std::string pds_;
  std::shared_ptr<SecretServiceCredentialStore> keyring_;
  std::shared_ptr<WxUiPort> port_ = std::make_shared<WxUiPort>();
  std::shared_ptr<UiPort> previous_port_;
  MainGui* gui_ = nullptr;
  // The application of the second start, kept so TearDown can clear its accounts.
  std::unique_ptr<Application> next_;
};

TEST_F(AccountsWalk, CreateSignInSwitchSetRemoveAndStartAgain) {
  // Account 0 is a Mastodon account on the fake server, with its secrets in the keyring store.
  store({{"platform_type", "mastodon"},
         {"instance_url", server_.base_url()},
         {"client_id", "walk-id"},
         {"client_secret", "walk-secret"},
         {"access_token", "walk-mastodon-token"}});
  {
    Config global("Quelto", true);
    // One configured account, and no update check to add its own dialog or requests.
    global.set("accounts", 1);
    global.set("check_for_updates", false);
  }
  // A second sound pack beside the default one.
  const fs::path pack = home_.config_folder() / "sounds" / "walkpack";
  // A full copy of the default pack under another name, so choosing it changes only the pack name.
  fs::create_directories(pack);
  fs::copy(fs::path(QUELTO_SOURCE_DIR) / "data" / "sounds" / "default", pack, fs::copy_options::recursive);

  start(app_);
  ASSERT_EQ(app_.accounts_snapshot().size(), 1u);
  auto mastodon = app_.accounts_snapshot()[0];
  const std::string mastodon_acct = acct_of(*mastodon);
  ASSERT_FALSE(mastodon_acct.empty());
  // The window takes the account's title once its timelines are built.
  EXPECT_TRUE(pump_until([&] { return title().rfind(mastodon_acct + " - Quelto", 0) == 0; })) << title();

  // --- Create account: the network choice, then the Bluesky form ---------------
  const std::string handle = fresh_handle();
  const std::string password = "walk-password-1234";
  auto* accounts = open_accounts_dialog();
  ASSERT_TRUE(accounts);
  // Sign-up goes to the local PDS instead of the dialog's default service.
  accounts->bluesky_signup_service = pds_;
  const auto rows_before = rows_of(accounts->list);
  EXPECT_EQ(rows_before.size(), 1u);
  std::string created_text;
  bool platform_asked = false;
  // Both watchers are armed before Create is clicked. The form comes up inside the platform
  // choice's action, and each watcher waits on its own timer, so the choice's loop can still end.
  WhenShown platform("Create Account", [&](wxDialog& choice) {
    platform_asked = true;
    const auto tree = read_accessibility_tree("Create Account");
    for (const char* name : {"Mastodon", "Bluesky", "Cancel"})
      EXPECT_TRUE(find_accessible(tree, "push button", name)) << name << "\n" << describe(tree);
    EXPECT_TRUE(find_accessible(tree, "label", "Select a platform to create an account on:"))
        << describe(tree);
    click(button_labelled(&choice, "&Bluesky"));
  });
  WhenShown signup_form("Create Bluesky Account", [&](wxDialog& shown) {
    auto& form = static_cast<BlueskySignupDialog&>(shown);
    form.handle->SetValue(wxString::FromUTF8(handle));
    form.email->SetValue(wxString::FromUTF8(handle.substr(0, handle.find('.')) + "@example.test"));
    form.password->SetValue(wxString::FromUTF8(password));
    form.confirm_password->SetValue(wxString::FromUTF8(password));
    // Both boxes are watched from inside the form's action, before OK is clicked. The success text
    // is read after the click returns, when the box has been answered.
    BoxWatch success("Success", GTK_RESPONSE_OK);
    // A refusal would leave the form open behind its box: what it said
    // fails the test.
    BoxWatch refused("Error", GTK_RESPONSE_OK, false);
    click(shown.FindWindow(wxID_OK));
    created_text = success.text();
    EXPECT_FALSE(refused.answered()) << refused.text();
  });
  // Blocks in the platform choice's modal loop until both watchers have acted.
  click(accounts->create);
  EXPECT_TRUE(platform_asked);
  EXPECT_TRUE(signup_form.done());
  EXPECT_NE(created_text.find("Your handle: " + handle), std::string::npos) << created_text;
  EXPECT_TRUE(heard("Account created successfully"));
  // Sign-up stores nothing: the dialog and the accounts are as they were.
  ASSERT_EQ(shown_window<AccountsGui>(), accounts);
  EXPECT_EQ(rows_of(accounts->list), rows_before);
  EXPECT_EQ(app_.accounts_snapshot().size(), 1u);
  // Sign-up wrote no folder for a second account.
  EXPECT_FALSE(fs::exists(home_.config_folder() / "account1"));

  // --- Add account: sign in with the new account --------------------------------
  WhenShown choose_network("Select Platform", [&](wxDialog& shown) {
    static_cast<PlatformSelectDialog&>(shown).bluesky_radio->SetValue(true);
    click(shown.FindWindow(wxID_OK));
  });
  WhenShown login("Bluesky Login", [&](wxDialog& shown) {
    auto& login = static_cast<BlueskyAuthDialog&>(shown);
    login.handle_input->SetValue(wxString::FromUTF8(handle));
    login.password_input->SetValue(wxString::FromUTF8(password));
    login.service_input->SetValue(wxString::FromUTF8(pds_));
    click(shown.FindWindow(wxID_OK));
  });
  click(accounts->new_button);
  EXPECT_TRUE(choose_network.done() && login.done());
  ASSERT_TRUE(pump_until([] { return shown_window<AccountsGui>() == nullptr; }))
      << "a successful Add closes the dialog";
  ASSERT_EQ(app_.accounts_snapshot().size(), 2u);
  // The added account is second in the list and becomes the current one.
  auto bluesky = app_.accounts_snapshot()[1];
  wait_first_loads(*bluesky);
  EXPECT_EQ(acct_of(*bluesky), handle);
  EXPECT_EQ(MainGui::current_account(), bluesky);
  EXPECT_EQ(title().rfind(handle + " - Quelto", 0), 0u) << title();
  // The main list shows exactly the current account's timelines, which is what the switch checks
  // below rely on.
  EXPECT_TRUE(pump_until([&] { return rows_of(gui_->list) == timeline_names(*bluesky); }))
      << testing::PrintToString(rows_of(gui_->list));
  EXPECT_EQ(app_.prefs->get<int>("accounts", 0), 2);
  ASSERT_NE(timeline_names(*mastodon), timeline_names(*bluesky)) << "the lists tell the accounts apart";

  // --- Switch, both ways -------------------------------------------------------
  accounts = open_accounts_dialog();
  ASSERT_TRUE(accounts);
  const auto rows = rows_of(accounts->list);
  ASSERT_EQ(rows.size(), 2u);
  // A Mastodon row reads "<acct> on <server>", while the Bluesky row is the bare handle.
  EXPECT_EQ(rows[0].rfind(mastodon_acct + " on ", 0), 0u) << rows[0];
  EXPECT_EQ(rows[1], handle);
  EXPECT_EQ(accounts->list->GetSelection(), 1) << "the current account's row";
  {
    // What a screen reader reads: each account's row by its name.
    const auto tree = read_accessibility_tree("Accounts");
    std::vector<std::string> cells;
    for (const auto& node : tree)
      if (node.role == "table cell") cells.push_back(node.name);
    EXPECT_EQ(cells, rows) << describe(tree);
  }
  // SetSelection sends no event, so only the Load click acts on the chosen row. After the switch
  // the dialog closes on its own.
  accounts->list->SetSelection(0);
  click(accounts->load);
  EXPECT_EQ(MainGui::current_account(), mastodon);
  EXPECT_EQ(title().rfind(mastodon_acct + " - Quelto", 0), 0u) << title();
  EXPECT_TRUE(pump_until([&] { return rows_of(gui_->list) == timeline_names(*mastodon); }))
      << testing::PrintToString(rows_of(gui_->list));
  ASSERT_TRUE(pump_until([] { return shown_window<AccountsGui>() == nullptr; }));

  accounts = open_accounts_dialog();
  ASSERT_TRUE(accounts);
  // The dialog opens on the current account's row, now the Mastodon one.
  EXPECT_EQ(accounts->list->GetSelection(), 0);
  accounts->list->SetSelection(1);
  click(accounts->load);
  EXPECT_EQ(MainGui::current_account(), bluesky);
  EXPECT_EQ(title().rfind(handle + " - Quelto", 0), 0u) << title();
  EXPECT_TRUE(pump_until([&] { return rows_of(gui_->list) == timeline_names(*bluesky); }))
      << testing::PrintToString(rows_of(gui_->list));
  ASSERT_TRUE(pump_until([] { return shown_window<AccountsGui>() == nullptr; }));

  // --- Account Options of the Bluesky account -----------------------------------
  gui_->on_account_options();
  AccountOptionsGui* options = nullptr;
  ASSERT_TRUE(pump_until([&] {
    options = shown_window<AccountOptionsGui>();
    return options && options->IsShownOnScreen();
  }));
  EXPECT_EQ(utf8(options->GetTitle()), "Account Options for @" + handle);
  bool destroyed = false;
  // wxWindowDestroyEvent is a command event, so the destroy events of child controls also reach
  // this handler; only the window's own event sets the flag. Skip lets the default handling go on.
  options->Bind(wxEVT_DESTROY, [&, options](wxWindowDestroyEvent& event) {
    if (event.GetEventObject() == options) destroyed = true;
    event.Skip();
  });
  {
    // A Bluesky account has no mentions option; its order page reads its
    // own timelines.
    const auto tree = read_accessibility_tree("Account Options for @" + handle);
    EXPECT_TRUE(find_accessible(tree, "table", "Soundpacks")) << describe(tree);
    EXPECT_TRUE(find_accessible(tree, "table cell", "walkpack")) << describe(tree);
    EXPECT_TRUE(find_accessible(tree, "table", "Timeline order")) << describe(tree);
    EXPECT_FALSE(find_accessible(tree, "check box", "Show mentions in notifications buffer"))
        << describe(tree);
    EXPECT_FALSE(find_accessible(tree, "table cell", "Conversations")) << describe(tree);
  }
  auto* packs = options->general->soundpackslist;
  const int walk_row = packs->FindString("walkpack", true);
  ASSERT_NE(walk_row, wxNOT_FOUND) << testing::PrintToString(rows_of(packs));
  // SetSelection alone fires no wxEVT_LISTBOX, so the event the dialog reacts to is built with the
  // row and sent by hand.
  packs->SetSelection(walk_row);
  wxCommandEvent chosen(wxEVT_LISTBOX, packs->GetId());
  chosen.SetEventObject(packs);
  chosen.SetInt(walk_row);
  packs->GetEventHandler()->ProcessEvent(chosen);
  // Page 1 of the notebook is the timeline order page.
  options->notebook->SetSelection(1);
  auto* order = options->timelines_panel->timeline_list;
  EXPECT_EQ(rows_of(order), (std::vector<std::string>{"Home", "Notifications", "Mentions", "Sent"}));
  // Moving "Sent" up from row 3 puts it at row 2, ahead of "Mentions".
  order->SetSelection(3);
  click(button_labelled(options->timelines_panel, "Move &Up"));
  EXPECT_EQ(rows_of(order), (std::vector<std::string>{"Home", "Notifications", "Sent", "Mentions"}));
  click(options->FindWindow(wxID_OK));
  // OK is taken to have saved only once the window is destroyed.
  ASSERT_TRUE(pump_until([&] { return destroyed; })) << "OK left the window in place";
  auto* bluesky_prefs = bluesky->preferences();
  ASSERT_TRUE(bluesky_prefs);
  EXPECT_EQ(bluesky_prefs->get("soundpack", ""), "walkpack");
  // The saved order uses lowercase timeline identifiers, not the shown names.
  EXPECT_EQ(bluesky_prefs->at("timeline_order"), ojson::array({"home", "notifications", "sent", "mentions"}));

  // --- Remove the Mastodon account, the question answered Yes --------------------
  accounts = open_accounts_dialog();
  ASSERT_TRUE(accounts);
  accounts->list->SetSelection(0);
  // The removal question is a GTK message box, so it is answered by a BoxWatch armed before the
  // click.
  BoxWatch confirm("Confirm Removal", GTK_RESPONSE_YES);
  click(accounts->remove);
  EXPECT_EQ(confirm.text(), "Are you sure you want to remove the account " + mastodon_acct +
                                "? This will delete all local data for this account.");
  EXPECT_EQ(rows_of(accounts->list), std::vector<std::string>{handle});
  EXPECT_TRUE(heard("Account " + mastodon_acct + " removed"));
  EXPECT_EQ(MainGui::current_account(), bluesky) << "the current account stays";
  ASSERT_EQ(app_.accounts_snapshot().size(), 1u);
  // With account 0 removed, the Bluesky account is renumbered from 1 to 0.
  EXPECT_EQ(bluesky->number(), 0);
  EXPECT_EQ(app_.prefs->get<int>("accounts", 0), 1);
  EXPECT_FALSE(fs::exists(home_.config_folder() / "account1"));
  click(accounts->close);
  ASSERT_TRUE(pump_until([] { return shown_window<AccountsGui>() == nullptr; }));

  // The keyring itself: the Mastodon secrets are gone, the Bluesky one moved
  // down with its folder.
  for (const char* key : {"access_token", "client_secret"})
    EXPECT_FALSE(keyring_->lookup("Quelto/account0", key)) << key;
  EXPECT_EQ(keyring_->lookup("Quelto/account0", "bluesky_password"), password);
  EXPECT_FALSE(keyring_->lookup("Quelto/account1", "bluesky_password"));

  // --- The next start ----------------------------------------------------------------
  close_main_window();
  {
    // The first application's sessions and the test's own references are dropped, so nothing from
    // the first start stays alive into the second.
    std::lock_guard lock(app_.accounts_mutex);
    app_.accounts.clear();
    app_.current_account.reset();
  }
  mastodon.reset();
  bluesky.reset();
  // The fake server's request count is taken as a baseline. If it stays the same, no Mastodon
  // account was opened on the next start.
  const auto mastodon_requests = server_.requests().size();
  // A fresh Application that reads the same configuration and keyring the walk left behind.
  next_ = std::make_unique<Application>();
  start(*next_);
  ASSERT_EQ(next_->accounts_snapshot().size(), 1u);
  auto reopened = next_->accounts_snapshot()[0];
  EXPECT_EQ(reopened->number(), 0);
  EXPECT_EQ(acct_of(*reopened), handle);
  EXPECT_EQ(MainGui::current_account(), reopened);
  EXPECT_TRUE(pump_until([&] { return title().rfind(handle + " - Quelto", 0) == 0; })) << title();
  ASSERT_TRUE(reopened->preferences());
  EXPECT_EQ(reopened->preferences()->get("soundpack", ""), "walkpack");
  // The order chosen in Account Options survives the restart.
  EXPECT_EQ(timeline_names(*reopened),
            (std::vector<std::string>{"Home", "Notifications", "Sent", "Mentions"}));
  EXPECT_EQ(server_.requests().size(), mastodon_requests) << "the removed account did not open";
  EXPECT_EQ(next_->prefs->get<int>("accounts", 0), 1);
}

}  // namespace
}  // namespace quelto::test
