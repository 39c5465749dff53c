// The spell-check dialog and the mention menu as a screen-reader user
// meets them: real windows on Xvfb, the dialog read back over AT-SPI, and
// the compose text after each way out.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>

#include "app/account.h"
#include "app/application.h"
#include "base/config.h"
#include "gui/gui_test.h"
#include "gui/mention_menu.h"
#include "gui/spell_check_gui.h"
#include "gui/tweet_gui.h"
#include "models/user_cache.h"
#include "support/fake_platform.h"
#include "support/recording_speech.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using test::Accessible;

// Saves what the window shows into the build tree, for people to look at.
void save_screenshot(wxWindow* window, const std::string& name) {
  // Copies the client area pixel for pixel from a client DC into a bitmap of the same size, so the
  // image matches what the window draws at that moment.
  wxClientDC source(window);
  const wxSize size = window->GetClientSize();
  wxBitmap bitmap(size);
  wxMemoryDC target(bitmap);
  target.Blit(0, 0, size.x, size.y, &source, 0, 0);
  // Deselecting the bitmap from the memory DC ends its use there, which wxWidgets needs before the
  // bitmap is saved.
  target.SelectObject(wxNullBitmap);
  // The path is relative to the working directory the test runs in; create_directories leaves an
  // existing folder alone.
  std::filesystem::create_directories("artifacts");
  bitmap.SaveFile(wxString::FromUTF8("artifacts/" + name), wxBITMAP_TYPE_PNG);
}

// Each test gets a new frame with one multiline text control acting as the compose text, and
// speech recorded for the whole test.
class ComposeTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT here stops the test before any window is made when test::start_gui reports failure.
    ASSERT_TRUE(test::start_gui());
    frame_ = new wxFrame(nullptr, wxID_ANY, "Compose tools");
    text_ = new wxTextCtrl(frame_, wxID_ANY, "", wxDefaultPosition, wxSize(400, 200), wxTE_MULTILINE);
    // Counts text events. set_text uses ChangeValue, which sends none, so the count only grows
    // from changes the code under test makes.
    text_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { ++text_events_; });
    frame_->Show();
  }
  void TearDown() override {
    // Clears any popup hook a test installed, since those lambdas capture the test's locals by
    // reference and must not run after it ends.
    MentionMenu::set_popup({});
    // Destroy defers deletion of a top-level window; the Yield then runs that deletion and any
    // pending events before the next test starts.
    if (frame_) frame_->Destroy();
    wxTheApp->Yield(true);
  }

  // ChangeValue puts the text in without a text event. The cursor is a character position, e.g. 6
  // in "hi @bo" is its end.
  void set_text(const std::string& text, long cursor) {
    text_->ChangeValue(wxString::FromUTF8(text));
    text_->SetInsertionPoint(cursor);
  }
  std::string text() const { return std::string(text_->GetValue().utf8_str()); }
  // True when any recorded utterance equals the sentence exactly; a partial match does not count.
  bool said(const std::string& sentence) {
    const auto texts = speech_->texts();
    return std::find(texts.begin(), texts.end(), sentence) != texts.end();
  }

  test::ScopedRecordingSpeech speech_;
  wxFrame* frame_ = nullptr;
  wxTextCtrl* text_ = nullptr;
  int text_events_ = 0;
};

// The text holds teh in three cases, teh inside a URL, and qqzx. The checks show that the URL is
// skipped, one Replace All covers every case form, and ignoring the last word ends the dialog.
TEST_F(ComposeTools, SpellCheckDialogNamesEveryControlAndReplacesAllCases) {
  set_text("teh cat saw Teh dog at https://teh.example and TEH qqzx", 0);
  std::vector<Accessible> tree;
  std::string first_word, first_replacement;
  bool the_suggested = false;
  // The callback runs while the modal dialog is up, so it mostly stores what it sees; the checks
  // on those values follow once run_spell_check returns.
  test::when_dialog_shown("Spell Check", [&](wxDialog& shown) {
    auto& dialog = static_cast<SpellCheckDialog&>(shown);
    // The accessibility tree has to be read now, while the dialog still exists.
    tree = test::read_accessibility_tree("Spell Check");
    first_word = std::string(dialog.word_text->GetValue().utf8_str());
    first_replacement = std::string(dialog.replace_text->GetValue().utf8_str());
    // Case-sensitive lookup: only an exact "the" entry counts.
    the_suggested = dialog.suggestions->FindString("the", true) != wxNOT_FOUND;
    EXPECT_EQ(wxWindow::FindFocus(), dialog.replace_text);
    // Every control lies inside the dialog, none cut off.
    const wxRect inside(wxPoint(0, 0), dialog.GetClientSize());
    // Each child's rectangle is in client coordinates, so containment in the client rectangle
    // means no control is clipped.
    for (wxWindow* control : dialog.GetChildren()) {
      EXPECT_TRUE(inside.Contains(control->GetRect())) << control->GetLabel();
    }
    EXPECT_GE(dialog.GetSize().x, 400);
    EXPECT_GE(dialog.GetSize().y, 300);
    save_screenshot(&dialog, "spell_check.png");
    // The replacement is typed in lower case, so after Replace All the Teh and TEH forms also read
    // "the", as the final text shows.
    dialog.replace_text->ChangeValue("the");
    test::click(dialog.replace_all_btn);
    // Replace All moves past every case form of teh, so the next word offered is qqzx.
    EXPECT_EQ(std::string(dialog.word_text->GetValue().utf8_str()), "qqzx");
    test::click(dialog.ignore_btn);  // the last word: the dialog ends by itself
  });
  // The hook above is registered first because this call shows the dialog modally and returns only
  // after it closes.
  run_spell_check(frame_, text_);

  EXPECT_EQ(first_word, "teh");
  EXPECT_FALSE(first_replacement.empty()) << "the first suggestion fills the replace field";
  EXPECT_TRUE(the_suggested);
  // The URL keeps its teh and the ignored qqzx stays as typed.
  EXPECT_EQ(text(), "the cat saw the dog at https://teh.example and the qqzx");
  EXPECT_GT(text_events_, 0) << "the compose window hears of the new text";
  // The counts include the current word, and the three forms of teh count as one: 2 when teh is
  // offered, then 1 for qqzx.
  EXPECT_TRUE(said("teh, 2 remaining"));
  EXPECT_TRUE(said("qqzx, 1 remaining"));
  EXPECT_TRUE(said("Spell check complete"));

  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree[0].name, "Spell Check");
  // The root node is the dialog itself and must report the modal state.
  EXPECT_TRUE(tree[0].has_state("modal"));
  // Each label and the field it names are listed separately: a field's name drops the colon its
  // label shows.
  for (const auto& [role, name] :
       std::vector<std::pair<std::string, std::string>>{{"label", "Misspelled word:"},
                                                        {"text", "Misspelled word"},
                                                        {"label", "Replace with:"},
                                                        {"text", "Replace with"},
                                                        {"label", "Suggestions:"},
                                                        {"push button", "Replace"},
                                                        {"push button", "Replace All"},
                                                        {"push button", "Ignore"},
                                                        {"push button", "Ignore All"},
                                                        {"push button", "Done"},
                                                        {"push button", "Cancel"}}) {
    EXPECT_TRUE(test::find_accessible(tree, role, name)) << role << ": " << name << "\n"
                                                         << test::describe(tree);
  }
  // Any node named Suggestions that is not a label passes, so the list is accepted whatever role
  // the toolkit reports for it.
  const bool list_named = std::any_of(tree.begin(), tree.end(), [](const Accessible& node) {
    return node.name == "Suggestions" && node.role != "label";
  });
  EXPECT_TRUE(list_named) << test::describe(tree);
}

// Both ways out run over the same text. Replace changes only the first teh; Cancel then throws
// that away and Done keeps it.
TEST_F(ComposeTools, SpellCheckCancelKeepsTheTextAndDoneHandsItBack) {
  const std::string typed = "teh one, teh two, xzzq";
  for (const int way_out : {wxID_CANCEL, wxID_OK}) {
    set_text(typed, 0);
    test::when_dialog_shown("Spell Check", [&](wxDialog& shown) {
      auto& dialog = static_cast<SpellCheckDialog&>(shown);
      dialog.replace_text->ChangeValue("the");
      test::click(dialog.replace_btn);
      // Either click ends the dialog, so run_spell_check returns.
      test::click(way_out == wxID_OK ? dialog.done_btn : dialog.cancel_btn);
    });
    run_spell_check(frame_, text_);
    // After Done only the first teh is corrected; the second teh and xzzq stay as typed.
    EXPECT_EQ(text(), way_out == wxID_OK ? "the one, teh two, xzzq" : typed);
  }
}

// Whitespace alone, and text whose only unknown words sit in a URL and a hashtag, each give
// exactly one spoken sentence and leave the text as it was.
TEST_F(ComposeTools, SpellCheckSpeaksWhenThereIsNothingToShow) {
  for (const auto& [typed, sentence] : std::vector<std::pair<std::string, std::string>>{
           {"  \n ", "No text to check"},
           {"all fine here https://qqzx.example #qqzx", "No spelling errors found"}}) {
    set_text(typed, 0);
    // Cleared per case so the comparison sees only this case's speech.
    speech_->clear();
    run_spell_check(frame_, text_);
    EXPECT_EQ(speech_->texts(), std::vector<std::string>{sentence});
    EXPECT_EQ(text(), typed);
  }
}

// An account whose backend holds some users and answers a search.
class CachedUsersAccount : public Account {
 public:
  // Puts two users in a cache of its own, one bare acct and one with a domain, both with empty
  // display names.
  CachedUsersAccount() {
    platform.user_cache = std::make_shared<UserCache>();
    for (const char* acct : {"bonnie", "bob@example.org"}) {
      platform.user_cache->add_user(
          std::make_shared<UniversalUser>(UniversalUser{.id = acct, .acct = acct, .display_name = ""}));
    }
  }
  int number() const override { return 0; }
  // platform is mutable so this const method can hand out a writable pointer; tests read its call
  // counts afterwards.
  PlatformAccount* backend() const override { return &platform; }
  std::shared_ptr<UserCache> user_cache() const override { return platform.user_cache; }
  mutable test::FakePlatform platform;
};

TEST_F(ComposeTools, MentionMenuOffersTheUsersAndReplacesTheWord) {
  CachedUsersAccount account;
  MentionMenu mentions(frame_);
  std::vector<std::string> labels;
  // Replaces the real popup: it records the menu's labels and sends the first item's menu event,
  // so complete acts at once without a visible menu.
  MentionMenu::set_popup([&](wxWindow&, wxMenu& menu) {
    for (wxMenuItem* item : menu.GetMenuItems())
      labels.push_back(std::string(item->GetItemLabelText().utf8_str()));
    // Choosing the first entry, as a click would.
    wxCommandEvent chosen(wxEVT_MENU, menu.FindItemByPosition(0)->GetId());
    menu.ProcessEvent(chosen);
  });
  // Cursor 6 is the end of "@bo". The chosen acct replaces the word with a space after it: 4
  // characters before, 15 of acct and the space give length and cursor 20.
  set_text("hi @bo", 6);
  mentions.complete(account, text_, false);
  EXPECT_EQ(labels, (std::vector<std::string>{"bob@example.org (@bob@example.org)", "bonnie (@bonnie)"}));
  EXPECT_EQ(text(), "hi @bob@example.org ");
  EXPECT_EQ(text_->GetInsertionPoint(), 20);
  EXPECT_EQ(account.platform.calls["search_users"], 1) << "two cached users are topped up";

  // The Recipient field of a message takes the acct alone.
  set_text("@bon", 2);
  labels.clear();
  // In recipient mode the field gets the bare acct with no @, and the cursor may sit inside the
  // word: 2 is between b and o of "@bon".
  mentions.complete(account, text_, true);
  EXPECT_EQ(labels, std::vector<std::string>{"bonnie (@bonnie)"});
  EXPECT_EQ(text(), "bonnie ");
}

// Shows the real GTK menu instead of a hook, and chooses from it once it is visible.
TEST_F(ComposeTools, MentionMenuPopsUpOverTheWindow) {
  CachedUsersAccount account;
  MentionMenu mentions(frame_);
  bool shown = false;
  int tries = 0;
  // Once the real menu is up, its first entry is chosen and it goes away,
  // as a click on it would do.
  std::function<void()> choose_when_shown = [&] {
    // Polls for the real menu. Until it is visible the check re-queues itself, at most 20000
    // times, so a menu that never appears does not keep the loop busy forever.
    wxMenu* menu = mentions.menu();
    if (!menu || !gtk_widget_get_visible(menu->m_menu)) {
      if (++tries < 20000) wxTheApp->CallAfter(choose_when_shown);
      return;
    }
    shown = true;
    wxCommandEvent chosen(wxEVT_MENU, menu->FindItemByPosition(0)->GetId());
    menu->ProcessEvent(chosen);
    // Closing the GTK menu ends the popup's wait, so complete goes on with the chosen entry.
    gtk_menu_popdown(GTK_MENU(menu->m_menu));
  };
  // Queued before complete, since complete does not return while the menu is up; the queued check
  // runs from inside that wait.
  wxTheApp->CallAfter(choose_when_shown);
  // Cursor 5 sits inside "@bon". The whole word becomes @bonnie, and as a space already follows,
  // no other space is added, leaving the cursor at 10, just after the name.
  set_text("to @bon and", 5);
  mentions.complete(account, text_, false);
  // Raising tries to the cap makes a retry still in the queue return without queuing another.
  tries = 20000;  // a retry still queued ends here
  // Runs that last retry now, while the locals it captures are still alive.
  wxTheApp->Yield(true);
  EXPECT_TRUE(shown);
  EXPECT_EQ(text(), "to @bonnie and");
  EXPECT_EQ(text_->GetInsertionPoint(), 10);
}

// With the cursor at the end each time, three inputs are refused: no @ before the word, an @ with
// nothing after it, and a name no user matches. Each gives one sentence and the popup never runs.
TEST_F(ComposeTools, MentionMenuRefusalsAreSpoken) {
  CachedUsersAccount account;
  MentionMenu mentions(frame_);
  bool popped = false;
  MentionMenu::set_popup([&](wxWindow&, wxMenu&) { popped = true; });
  for (const auto& [typed, sentence] : std::vector<std::pair<std::string, std::string>>{
           {"hello", "Place cursor on a username starting with @ to autocomplete."},
           {"hi @", "Type a username after @ to autocomplete."},
           {"hi @zed", "No matching users found for zed"}}) {
    set_text(typed, static_cast<long>(typed.size()));
    speech_->clear();
    mentions.complete(account, text_, false);
    EXPECT_EQ(speech_->texts(), std::vector<std::string>{sentence});
    EXPECT_EQ(text(), typed);
  }
  EXPECT_FALSE(popped);
}

// The compose window's two buttons, pressed as a user would.
class WindowAccount : public CachedUsersAccount {
 public:
  // Supporting every feature makes the compose window build all its controls, the Autocomplete and
  // Spell Check buttons among them.
  Config* preferences() override { return &prefs_; }
  bool supports_feature(std::string_view) const override { return true; }

 private:
  Config prefs_{"Quelto/account0", true};
};

// Installs an application with its own preferences, which the compose window reads while it is
// open.
class ComposeWindowButtons : public ComposeTools {
 protected:
  void SetUp() override {
    ComposeTools::SetUp();
    app_.prefs = std::make_unique<Config>("Quelto", true);
    detail::set_app_for_tests(&app_);
  }
  void TearDown() override {
    // The window is destroyed and its deletion run before the application is uninstalled, so the
    // window is gone while that application is still in place.
    if (gui_) gui_->Destroy();
    wxTheApp->Yield(true);
    detail::set_app_for_tests(nullptr);
    ComposeTools::TearDown();
  }
  TweetGui* open(const std::string& inittext, const std::string& mode) {
    // Keeps the last window in gui_ for TearDown; a test that opens a second one destroys the
    // first itself.
    gui_ = new TweetGui(account_, inittext, mode);
    gui_->Show();
    return gui_;
  }
  static std::string value(wxTextCtrl* field) { return std::string(field->GetValue().utf8_str()); }

  test::TempHome home_;
  Application app_;
  std::shared_ptr<WindowAccount> account_ = std::make_shared<WindowAccount>();
  TweetGui* gui_ = nullptr;
};

// Post mode completes in the text. Message mode completes in the recipient field (text2) and
// leaves the text alone even when it holds a mention.
TEST_F(ComposeWindowButtons, UserAutocompleteCompletesTheTextOrTheRecipient) {
  MentionMenu::set_popup([](wxWindow&, wxMenu& menu) {
    wxCommandEvent chosen(wxEVT_MENU, menu.FindItemByPosition(0)->GetId());
    menu.ProcessEvent(chosen);
  });
  TweetGui* gui = open("", "post");
  ASSERT_TRUE(gui->autocomplete);
  // SetValue, unlike ChangeValue, sends a text event, so the title count is live before the click.
  gui->text->SetValue("hi @bo");
  gui->text->SetInsertionPoint(6);
  test::click(gui->autocomplete);
  EXPECT_EQ(value(gui->text), "hi @bob@example.org ");
  EXPECT_EQ(gui->text->GetInsertionPoint(), 20);
  // The title recounts after completion: 20 of 500 is 4 percent.
  EXPECT_EQ(std::string(gui->GetTitle().utf8_str()), "post - 20 of 500 characters (4 Percent)");
  gui->Destroy();

  gui = open("@bon", "message");
  // text2 starts as "@bon", and cursor 4 is its end.
  gui->text2->SetInsertionPoint(4);
  gui->text->SetValue("@bo is not looked at here");
  test::click(gui->autocomplete);
  EXPECT_EQ(value(gui->text2), "bonnie ");
  EXPECT_EQ(value(gui->text), "@bo is not looked at here");
}

// Replace All leaves no other unknown word, so the dialog ends by itself and the window recounts:
// 19 of 500 is 3.8 percent, shown as 3.
TEST_F(ComposeWindowButtons, SpellCheckCorrectsTheTextAndRecountsIt) {
  TweetGui* gui = open("", "post");
  ASSERT_TRUE(gui->spell_btn);
  gui->text->SetValue("teh cat and Teh dog");
  test::when_dialog_shown("Spell Check", [gui](wxDialog& shown) {
    auto& dialog = static_cast<SpellCheckDialog&>(shown);
    EXPECT_EQ(dialog.GetParent(), gui) << "over the compose window";
    dialog.replace_text->ChangeValue("the");
    test::click(dialog.replace_all_btn);
  });
  test::click(gui->spell_btn);
  EXPECT_EQ(value(gui->text), "the cat and the dog");
  EXPECT_EQ(std::string(gui->GetTitle().utf8_str()), "post - 19 of 500 characters (3 Percent)");
  EXPECT_TRUE(said("Spell check complete"));
}

}  // namespace
}  // namespace quelto
