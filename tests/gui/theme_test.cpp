// The dark theme: what it paints, and when it is on.
#include "gui/theme.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "app/application.h"
#include "base/config.h"
#include "gui/gui_test.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

// Fixture for every test here: a temporary home, a started GUI, and an Application registered as
// the app for tests, with dark_mode read from its prefs.
class Theme : public ::testing::Test {
 protected:
  // The GUI must start before any window is made. The app is registered before prefs is filled,
  // and each test then changes dark_mode on that same Config.
  void SetUp() override {
    ASSERT_TRUE(test::start_gui());
    detail::set_app_for_tests(&app_);
    app_.prefs = std::make_unique<Config>("Quelto", true);
  }
  // Unregisters app_ so that no later code reaches this fixture's Application after it is
  // destroyed.
  void TearDown() override { detail::set_app_for_tests(nullptr); }

  test::TempHome home_;
  Application app_;
};

// The dialog holds a notebook, which holds a page, which holds the controls, so the one
// apply_theme call on the dialog has to reach windows three levels down.
TEST_F(Theme, DarkPaintsPanelsTextFieldsButtonsAndLabelsOfEveryDepth) {
  app_.prefs->set("dark_mode", "on");
  auto* dialog = new wxDialog(nullptr, wxID_ANY, "Options");
  auto* notebook = new wxNotebook(dialog, wxID_ANY);
  auto* page = new wxPanel(notebook);
  notebook->AddPage(page, "General");
  auto* check = new wxCheckBox(page, wxID_ANY, "Speak");
  auto* button = new wxButton(page, wxID_ANY, "OK");
  auto* field = new wxTextCtrl(page, wxID_ANY);
  auto* list = new wxListBox(page, wxID_ANY);
  apply_theme(dialog);

  // Expected colours: dialog, notebook, page and check box backgrounds 32,32,32; text 255,255,255;
  // button background 60,60,60; text field and list background 45,45,45.
  EXPECT_EQ(dialog->GetBackgroundColour(), wxColour(32, 32, 32));
  EXPECT_EQ(notebook->GetBackgroundColour(), wxColour(32, 32, 32));
  EXPECT_EQ(page->GetBackgroundColour(), wxColour(32, 32, 32));
  EXPECT_EQ(page->GetForegroundColour(), wxColour(255, 255, 255));
  EXPECT_EQ(check->GetForegroundColour(), wxColour(255, 255, 255));
  EXPECT_EQ(check->GetBackgroundColour(), wxColour(32, 32, 32));
  EXPECT_EQ(button->GetBackgroundColour(), wxColour(60, 60, 60));
  EXPECT_EQ(button->GetForegroundColour(), wxColour(255, 255, 255));
  EXPECT_EQ(field->GetBackgroundColour(), wxColour(45, 45, 45));
  EXPECT_EQ(list->GetBackgroundColour(), wxColour(45, 45, 45));
  dialog->Destroy();
}

TEST_F(Theme, OnlyOnOrAutoOnADarkDesktopTurnsItOn) {
  // Xvfb's default GTK theme is light.
  ASSERT_FALSE(is_os_dark_mode());
  // One preference value (none means the key is removed) and whether dark mode should come out on.
  struct Case {
    std::optional<ojson> setting;
    bool dark;
  };
  // Only the exact string "on" turns dark mode on. "On" fails on case and 1 fails on type. "auto"
  // is off here because the desktop was asserted light above.
  const std::vector<Case> cases = {
      {ojson("on"), true},  {ojson("off"), false}, {ojson("auto"), false},
      {ojson("On"), false}, {ojson(1), false},     {std::nullopt, false},
  };
  // Each case sets or erases the key, so no value is left over from the case before. A failure
  // prints the value's dump, or "missing".
  for (const auto& c : cases) {
    if (c.setting)
      app_.prefs->set("dark_mode", *c.setting);
    else
      app_.prefs->erase("dark_mode");
    EXPECT_EQ(get_dark_mode_enabled(), c.dark) << (c.setting ? c.setting->dump() : "missing");
  }

  // Off leaves the toolkit's own colours.
  app_.prefs->set("dark_mode", "auto");
  // With "auto" on a light desktop, apply_theme must leave the button's own colour as it was and
  // must not paint the dialog 32,32,32.
  auto* dialog = new wxDialog(nullptr, wxID_ANY, "Options");
  auto* button = new wxButton(dialog, wxID_ANY, "OK");
  const wxColour before = button->GetBackgroundColour();
  apply_theme(dialog);
  EXPECT_EQ(button->GetBackgroundColour(), before);
  EXPECT_NE(dialog->GetBackgroundColour(), wxColour(32, 32, 32));
  dialog->Destroy();

  // Without preferences, nothing is themed.
  app_.prefs.reset();
  // prefs is now null, and dark mode must still come out off, not fail.
  EXPECT_FALSE(get_dark_mode_enabled());
}

// Sets GTK's appearance settings for one test and puts them back.
class GtkAppearance {
 public:
  // Reads the current prefer-dark flag and theme name so the destructor can put them back.
  // g_object_get hands back a newly allocated string, which is copied and freed here; a null name
  // becomes "".
  GtkAppearance() : settings_(gtk_settings_get_default()) {
    gchar* theme = nullptr;
    g_object_get(settings_, "gtk-application-prefer-dark-theme", &prefer_dark_, "gtk-theme-name", &theme,
                 nullptr);
    theme_ = theme ? theme : "";
    g_free(theme);
  }
  // Restores the values read at construction, so later tests see the desktop's appearance
  // unchanged.
  ~GtkAppearance() { set(prefer_dark_, theme_); }
  // Sets both GTK properties in one g_object_set call; the property list ends with nullptr.
  void set(bool prefer_dark, const std::string& theme) {
    g_object_set(settings_, "gtk-application-prefer-dark-theme", prefer_dark ? TRUE : FALSE, "gtk-theme-name",
                 theme.c_str(), nullptr);
  }

 private:
  // The process-wide default GtkSettings; it is borrowed, not freed.
  GtkSettings* settings_;
  // Prefer-dark flag read at construction; FALSE until then.
  gboolean prefer_dark_ = FALSE;
  // Theme name read at construction, "" when GTK reported none.
  std::string theme_;
};

// Each case sets GTK's prefer-dark flag and theme name. The toolkit's answer, is_os_dark_mode,
// get_dark_mode_enabled and the painted dialog must all agree with the expected value.
TEST_F(Theme, AutoFollowsWhatTheToolkitSays) {
  GtkAppearance gtk;
  struct Case {
    bool prefer_dark;
    std::string theme;
    bool dark;
  };
  // A theme GTK does not have falls back to its light default colours:
  // only its name says dark, and the toolkit's word is taken over them.
  const std::vector<Case> cases = {
      {false, "Adwaita", false},      {true, "Adwaita", true},    {false, "Adwaita:dark", true},
      {false, "Nonesuch-Dark", true}, {false, "Nonesuch", false},
  };
  // "auto" makes the enabled state follow the desktop, which each case sets.
  app_.prefs->set("dark_mode", "auto");
  for (const auto& c : cases) {
    // Labels each failure with the theme and flag, e.g. "Adwaita preferring dark".
    SCOPED_TRACE(c.theme + (c.prefer_dark ? " preferring dark" : ""));
    gtk.set(c.prefer_dark, c.theme);
    // toolkit_dark_answer must hold a value in every case here, not be empty.
    EXPECT_EQ(toolkit_dark_answer(), std::optional<bool>(c.dark));
    EXPECT_EQ(is_os_dark_mode(), c.dark);
    EXPECT_EQ(get_dark_mode_enabled(), c.dark);
    auto* dialog = new wxDialog(nullptr, wxID_ANY, "Options");
    apply_theme(dialog);
    // Compares as a boolean: dark cases must paint the dialog 32,32,32 and light cases must not.
    EXPECT_EQ(dialog->GetBackgroundColour() == wxColour(32, 32, 32), c.dark);
    dialog->Destroy();
  }
}

}  // namespace
}  // namespace quelto
