// The sign-in dialogs as a screen-reader user meets them: real windows on
// Xvfb, their controls read back over AT-SPI, and their answers for each
// way out.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/clipbrd.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include <functional>

#include "gui/accessibility.h"
#include "gui/ask.h"
#include "gui/gui_test.h"
#include "gui/main_window.h"
#include "gui/platform_dialog.h"
#include "gui/wx_ui_port.h"

namespace quelto {
namespace {

using test::Accessible;

// Each test gets a running GUI before anything else: if test::start_gui returns false, the fatal
// assertion ends SetUp and the test body is not run. install_dialog_roles is only reached after
// that check passes.
class SignInDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::start_gui());
    install_dialog_roles();
  }
};

// Every control the user can reach, with its role and name, in order.
void expect_controls(const std::vector<Accessible>& tree,
                     const std::vector<std::pair<std::string, std::string>>& expected) {
  // Only nodes with the "focusable" state or the "label" role are kept, in tree order. Panels and
  // other unreachable parts drop out, and a reordered tab sequence fails the comparison. The whole
  // tree is printed on a mismatch.
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& node : tree) {
    if (node.has_state("focusable") || node.role == "label") seen.emplace_back(node.role, node.name);
  }
  EXPECT_EQ(seen, expected) << test::describe(tree);
}

TEST_F(SignInDialogs, PlatformChoiceReadsAsAQuestionWithTwoRadioButtons) {
  std::vector<Accessible> tree;
  // The callback is registered before the blocking call that shows the dialog. It runs while the
  // modal dialog is up, records what it needs and closes the dialog, so that call can return.
  test::when_dialog_shown("Select Platform", [&](wxDialog& dialog) {
    // The tree is copied out so its assertions run after the dialog has closed.
    tree = test::read_accessibility_tree("Select Platform");
    EXPECT_EQ(wxWindow::FindFocus(), static_cast<PlatformSelectDialog&>(dialog).mastodon_radio);
    test::click(dialog.FindWindow(wxID_OK));
  });
  // OK without touching the buttons takes Mastodon.
  EXPECT_EQ(select_platform(), "mastodon");

  // tree[0] is the dialog itself, so the tree must not be empty before it is indexed.
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree[0].name, "Select Platform");
  EXPECT_EQ(tree[0].role, "dialog");
  EXPECT_TRUE(tree[0].has_state("modal"));
  expect_controls(tree, {{"label", "Which platform would you like to add?"},
                         {"radio button", "Mastodon"},
                         {"radio button", "Bluesky"},
                         {"push button", "OK"},
                         {"push button", "Cancel"}});
  // find_accessible's result is tested before it is dereferenced. The ASSERT stops the test
  // instead of reading a missing node.
  auto mastodon = test::find_accessible(tree, "radio button", "Mastodon");
  ASSERT_TRUE(mastodon);
  EXPECT_TRUE(mastodon->has_state("checked"));
  EXPECT_TRUE(mastodon->has_state("focused"));
  auto ok = test::find_accessible(tree, "push button", "OK");
  ASSERT_TRUE(ok);
  // "is-default" means Enter activates OK, which a keyboard user relies on.
  EXPECT_TRUE(ok->has_state("is-default"));
}

// Every case shows a fresh dialog. Only OK yields an answer, and it is the selection at the moment
// of the click.
TEST_F(SignInDialogs, PlatformChoiceAnswersForEveryWayOut) {
  struct Case {
    std::string what;
    std::function<void(PlatformSelectDialog&)> act;
    std::optional<std::string> answer;
  };
  const std::vector<Case> cases = {
      {"Bluesky then OK",
       [](PlatformSelectDialog& d) {
         d.bluesky_radio->SetValue(true);
         test::click(d.FindWindow(wxID_OK));
       },
       "bluesky"},
      {"Bluesky then back to Mastodon",
       [](PlatformSelectDialog& d) {
         d.bluesky_radio->SetValue(true);
         d.mastodon_radio->SetValue(true);
         test::click(d.FindWindow(wxID_OK));
       },
       "mastodon"},
      {"Cancel", [](PlatformSelectDialog& d) { test::click(d.FindWindow(wxID_CANCEL)); }, std::nullopt},
      {"closing the window",
       [](PlatformSelectDialog& d) {
         d.bluesky_radio->SetValue(true);
         d.Close();
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    // c is captured by reference. That is valid because the callback runs inside select_platform,
    // within the same loop pass.
    test::when_dialog_shown("Select Platform",
                            [&](wxDialog& d) { c.act(static_cast<PlatformSelectDialog&>(d)); });
    EXPECT_EQ(select_platform(), c.answer) << c.what;
  }
}

TEST_F(SignInDialogs, BlueskyLoginNamesEveryField) {
  std::vector<Accessible> tree;
  test::when_dialog_shown("Bluesky Login", [&](wxDialog& dialog) {
    auto& login = static_cast<BlueskyAuthDialog&>(dialog);
    tree = test::read_accessibility_tree("Bluesky Login");
    EXPECT_EQ(wxWindow::FindFocus(), login.handle_input);
    // The service field starts filled with the default address, and the handle field holds the
    // focus.
    EXPECT_EQ(login.service_input->GetValue(), "https://bsky.social");
    test::click(dialog.FindWindow(wxID_CANCEL));
  });
  EXPECT_EQ(get_bluesky_credentials(), std::nullopt);

  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree[0].name, "Bluesky Login");
  EXPECT_EQ(tree[0].role, "dialog");
  expect_controls(tree, {{"label", "Enter your Bluesky handle and an App Password."},
                         {"push button", "How do I create an App Password?"},
                         {"label", "Handle (for example yourname.bsky.social):"},
                         {"text", "Handle"},
                         {"label", "App Password:"},
                         {"password text", "App Password"},
                         {"label", "Service URL (leave blank for default):"},
                         {"text", "Service URL"},
                         {"push button", "Login"},
                         {"push button", "Cancel"}});
  auto handle = test::find_accessible(tree, "text", "Handle");
  ASSERT_TRUE(handle);
  EXPECT_TRUE(handle->has_state("focused"));
  auto login = test::find_accessible(tree, "push button", "Login");
  ASSERT_TRUE(login);
  EXPECT_TRUE(login->has_state("is-default"));
}

TEST_F(SignInDialogs, BlueskyLoginAnswers) {
  struct Case {
    std::string handle, password, service;
    bool login;  // else Cancel
    std::optional<BlueskyCredentials> answer;
  };
  const std::vector<Case> cases = {
      {"  alice.test ", " pw with spaces ", "", true,
       BlueskyCredentials{"alice.test", " pw with spaces ", "https://bsky.social"}},
      {"alice.test", "pw", "  http://127.0.0.1:2583  ", true,
       BlueskyCredentials{"alice.test", "pw", "http://127.0.0.1:2583"}},
      {"alice.test", "pw", "   ", true, BlueskyCredentials{"alice.test", "pw", "https://bsky.social"}},
      {"   ", "pw", "", true, std::nullopt},
      {"alice.test", "", "", true, std::nullopt},
      {"alice.test", "pw", "", false, std::nullopt},
  };
  for (const auto& c : cases) {
    test::when_dialog_shown("Bluesky Login", [&](wxDialog& dialog) {
      auto& login = static_cast<BlueskyAuthDialog&>(dialog);
      // FromUTF8 carries the std::string test values into the wx fields without depending on the
      // locale.
      login.handle_input->SetValue(wxString::FromUTF8(c.handle));
      login.password_input->SetValue(wxString::FromUTF8(c.password));
      login.service_input->SetValue(wxString::FromUTF8(c.service));
      // The button with wxID_OK is the one read back as "Login" in the tree test above.
      test::click(dialog.FindWindow(c.login ? wxID_OK : wxID_CANCEL));
    });
    EXPECT_EQ(get_bluesky_credentials(), c.answer) << "handle '" << c.handle << "', login " << c.login;
  }
}

// The text field's accessible name is the prompt itself, "Instance URL:", and the default value is
// prefilled.
TEST_F(SignInDialogs, PromptNamesItsFieldByTheQuestion) {
  std::vector<Accessible> tree;
  test::when_dialog_shown("Mastodon Sign-in", [&](wxDialog& dialog) {
    tree = test::read_accessibility_tree("Mastodon Sign-in");
    EXPECT_EQ(static_cast<wxTextEntryDialog&>(dialog).GetValue(), "mastodon.social");
    test::click(dialog.FindWindow(wxID_OK));
  });
  // A null parent shows the prompt without an owner window.
  EXPECT_EQ(ask(nullptr, "Instance URL:", "Mastodon Sign-in", "mastodon.social"), "mastodon.social");

  expect_controls(tree, {{"label", "Instance URL:"},
                         {"text", "Instance URL:"},
                         {"push button", "OK"},
                         {"push button", "Cancel"}});
  auto field = test::find_accessible(tree, "text", "Instance URL:");
  ASSERT_TRUE(field);
  EXPECT_TRUE(field->has_state("focused"));
}

// Without a browser the sign-in address is shown to be read and copied,
// and is on the clipboard already.
TEST_F(SignInDialogs, AddressBoxShowsTheAddressReadOnlyAndCopiesIt) {
  // The address contains '&' and '+'. Every check compares bytes, so any escaping, cutting or
  // reencoding would fail.
  const std::string address = "https://mastodon.example/oauth/authorize?client_id=abc&scope=read+write";
  std::vector<Accessible> tree;
  wxString shown, selected, copied;
  // editable starts true, so if no text field is found, the later EXPECT_FALSE(editable) fails
  // too.
  bool editable = true;
  test::when_dialog_shown("Sign-in Address", [&](wxDialog& dialog) {
    tree = test::read_accessibility_tree("Sign-in Address");
    // dynamic_cast gives null when the focus is on something other than a text control, such as
    // the OK button.
    auto* field = dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus());
    EXPECT_NE(field, nullptr) << "the address field has the focus";
    if (field) {
      shown = field->GetValue();
      selected = field->GetStringSelection();
      editable = field->IsEditable();
    }
    // The clipboard is read while the dialog is still open. If Open fails, copied stays empty and
    // the later comparison fails.
    if (wxTheClipboard->Open()) {
      wxTextDataObject data;
      if (wxTheClipboard->GetData(data)) copied = data.GetText();
      wxTheClipboard->Close();
    }
    test::click(dialog.FindWindow(wxID_OK));
  });
  show_address_box(nullptr, "Sign-in Address", "Open this address elsewhere.", address);

  EXPECT_EQ(shown.utf8_string(), address);
  EXPECT_EQ(selected.utf8_string(), address) << "focused with the whole address selected";
  EXPECT_FALSE(editable);
  EXPECT_EQ(copied.utf8_string(), address);
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree[0].name, "Sign-in Address");
  EXPECT_EQ(tree[0].role, "dialog");
  expect_controls(tree,
                  {{"label", "Open this address elsewhere."}, {"text", "Address"}, {"push button", "OK"}});
  auto field = test::find_accessible(tree, "text", "Address");
  ASSERT_TRUE(field);
  EXPECT_FALSE(field->has_state("editable"));
}

// Unlike the Bluesky login, the prompt keeps whitespace as typed, and an empty answer with OK is
// "" rather than nothing. SetValue replaces the default "old" before the click.
TEST_F(SignInDialogs, PromptAnswers) {
  struct Case {
    std::string typed;
    int button;
    std::optional<std::string> answer;
  };
  const std::vector<Case> cases = {
      {"", wxID_OK, ""},  // an empty answer is still an answer
      {"  code 123 ", wxID_OK, "  code 123 "},
      {"écrit", wxID_OK, "écrit"},
      {"typed", wxID_CANCEL, std::nullopt},
  };
  for (const auto& c : cases) {
    test::when_dialog_shown("Prompt", [&](wxDialog& dialog) {
      // Non-ASCII text such as "écrit" must come back unchanged through FromUTF8 and the returned
      // string.
      static_cast<wxTextEntryDialog&>(dialog).SetValue(wxString::FromUTF8(c.typed));
      test::click(dialog.FindWindow(c.button));
    });
    EXPECT_EQ(ask(nullptr, "Paste the code:", "Prompt", "old"), c.answer) << "typed '" << c.typed << "'";
  }
}

// The account's set-up asks through the program's UI port: each of its
// dialogs belongs to the main window when that is on screen, and the
// window system keeps the dialog over it. Without a main window, or while
// it is still hidden (the first sign-in at start-up), the dialog has no
// parent and is shown all the same.
TEST_F(SignInDialogs, SignInAsksOverTheMainWindowWhenItIsOnScreen) {
  WxUiPort port;
  struct Ask {
    std::string title;
    std::function<bool()> run;  // true when it answered nothing (cancelled)
  };
  // Every ask is cancelled in its callback, so each run must report true whatever the main
  // window's state.
  const std::vector<Ask> asks = {
      {"Select Platform", [&] { return !port.select_platform(); }},
      {"Bluesky Login", [&] { return !port.bluesky_credentials(); }},
      {"Mastodon Instance", [&] { return !port.prompt("Mastodon Instance", "Instance URL:", ""); }},
  };
  enum class MainWindow { none, hidden, shown };
  // The global is saved here and restored after the loop, so later tests see its earlier value.
  MainGui* previous = window;
  // The window is created once and shown only in the last state. Show is never undone, so "hidden"
  // must come before "shown" in the loop.
  auto* gui = new MainGui("Quelto", MainGui::Options{.tray_icon = false, .fixed_hotkeys = false});
  for (const auto state : {MainWindow::none, MainWindow::hidden, MainWindow::shown}) {
    window = state == MainWindow::none ? nullptr : gui;
    if (state == MainWindow::shown) gui->Show();
    for (const auto& ask : asks) {
      SCOPED_TRACE(ask.title + (state == MainWindow::none     ? " without a main window"
                                : state == MainWindow::hidden ? " with the main window hidden"
                                                              : " with the main window shown"));
      // The parent starts as a non-null marker that is never dereferenced. If the callback never
      // runs, the parent check fails in every state, since the expected value is either gui or
      // nullptr.
      wxWindow* parent = reinterpret_cast<wxWindow*>(1);
      GtkWindow* transient_for = nullptr;
      bool shown = false;
      test::when_dialog_shown(wxString::FromUTF8(ask.title), [&](wxDialog& dialog) {
        shown = dialog.IsShown();
        parent = dialog.GetParent();
        // GetHandle is a GtkWidget here. It is checked with GTK_IS_WINDOW before the cast, and the
        // transient parent is what keeps the dialog over the main window.
        if (auto* widget = static_cast<GtkWidget*>(dialog.GetHandle()); widget && GTK_IS_WINDOW(widget))
          transient_for = gtk_window_get_transient_for(GTK_WINDOW(widget));
        test::click(dialog.FindWindow(wxID_CANCEL));
      });
      EXPECT_TRUE(ask.run());
      EXPECT_TRUE(shown);
      EXPECT_EQ(parent, state == MainWindow::shown ? gui : nullptr);
      // In the shown state, the dialog's transient parent must be the main window's own GtkWindow.
      // In the other states it must have none.
      EXPECT_EQ(transient_for, state == MainWindow::shown ? GTK_WINDOW(gui->GetHandle()) : nullptr);
    }
  }
  // The global is restored before Destroy, so it never points at a window being torn down.
  window = previous;
  gui->Destroy();
  // Destroy on a top-level window defers the deletion. Yielding gives pending events a pass before
  // the next test starts.
  wxTheApp->Yield(true);
}

}  // namespace
}  // namespace quelto
