/*
 * Paints windows in a fixed dark palette, and decides whether to do so at all. apply_theme asks
 * get_dark_mode_enabled, which reads the global `dark_mode` preference: "on" means yes, "auto"
 * defers to is_os_dark_mode, and anything else means no. Only on a yes does apply_dark_colours
 * walk the window tree, colouring each window by its control kind and then refreshing it.
 * is_os_dark_mode asks GTK first, then wx, and falls back to the window background's brightness.
 * Exceptions in these steps are caught and become "not dark" or a control left uncoloured.
 */
#include "gui/theme.h"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "app/application.h"
#include "base/config.h"

namespace quelto {

namespace {

const wxColour kDarkBackground(32, 32, 32);
const wxColour kDarkForeground(255, 255, 255);
const wxColour kTextBackground(45, 45, 45);
const wxColour kButtonBackground(60, 60, 60);

// Every window first gets the general dark pair. Then the first matching kind overrides it: entry
// and list controls get the lighter text background, and buttons get the button background. Labels
// and check or radio boxes set only the foreground, so they keep the dark background from the
// first step.
void colour_one(wxWindow* window) {
  window->SetBackgroundColour(kDarkBackground);
  window->SetForegroundColour(kDarkForeground);
  if (dynamic_cast<wxTextCtrl*>(window) || dynamic_cast<wxListBox*>(window) ||
      dynamic_cast<wxListCtrl*>(window) || dynamic_cast<wxComboBox*>(window) ||
      dynamic_cast<wxChoice*>(window)) {
    window->SetBackgroundColour(kTextBackground);
    window->SetForegroundColour(kDarkForeground);
  } else if (dynamic_cast<wxButton*>(window)) {
    window->SetBackgroundColour(kButtonBackground);
    window->SetForegroundColour(kDarkForeground);
  } else if (dynamic_cast<wxCheckBox*>(window) || dynamic_cast<wxRadioButton*>(window) ||
             dynamic_cast<wxStaticText*>(window)) {
    window->SetForegroundColour(kDarkForeground);
  } else if (dynamic_cast<wxNotebook*>(window) || dynamic_cast<wxPanel*>(window)) {
    window->SetBackgroundColour(kDarkBackground);
    window->SetForegroundColour(kDarkForeground);
  }
}

}  // namespace

void apply_dark_colours(wxWindow* window) {
  if (!window) return;
  try {
    colour_one(window);
  } catch (...) {
    // A control that refuses a colour keeps its own; the rest is themed.
  }
  // Recurses depth first, so every descendant is painted, not only direct children. Each child is
  // done before its parent's Refresh.
  for (wxWindow* child : window->GetChildren()) apply_dark_colours(child);
  try {
    window->Refresh();
  } catch (...) {
  }
}

std::optional<bool> toolkit_dark_answer() {
  // GTK's own word first: the application's dark-variant setting, or a
  // theme named as the dark one ("Adwaita-dark", "Adwaita:dark").
  if (GtkSettings* settings = gtk_settings_get_default()) {
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    // Reads both properties in one call; the trailing nullptr ends the name/value list. The theme
    // name comes back as an allocated copy, which is why g_free follows.
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme,
                 nullptr);
    // The name is copied before it is freed. An unset theme (null) becomes an empty string, which
    // matches neither dark suffix.
    std::string name = theme ? theme : "";
    g_free(theme);
    // Lowercased so that "Adwaita-Dark" and "adwaita-dark" both match the suffix test.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool named_dark = name.ends_with("-dark") || name.ends_with(":dark");
    // Only a yes is taken from GTK. A light-looking GTK answer falls through to wx rather than
    // ending the search.
    if (prefer_dark || named_dark) return true;
  }
  // Then wx's, read from the theme's own colours, whichever way it goes.
  if (wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW).IsOk() &&
      wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT).IsOk())
    return wxSystemSettings::GetAppearance().IsDark();
  return std::nullopt;
}

bool is_os_dark_mode() {
  try {
    if (auto answer = toolkit_dark_answer()) return *answer;
    // No answer: the window background's brightness decides.
    const wxColour bg = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    if (!bg.IsOk()) return false;
    // Standard luma weights on a 0–1 scale. A background of (255,255,255) gives 1.0, which is
    // light. One of (40,40,40) gives 40/255 ≈ 0.16, which is dark.
    const double luminance = (0.299 * bg.Red() + 0.587 * bg.Green() + 0.114 * bg.Blue()) / 255.0;
    return luminance < 0.5;
  } catch (...) {
    return false;
  }
}

// The match is exact and case-sensitive, so "On", "AUTO", "off" and any other value all count as
// off.
bool dark_mode_enabled_for(const std::string& setting) {
  if (setting == "on") return true;
  if (setting == "auto") return is_os_dark_mode();
  return false;
}

bool get_dark_mode_enabled() {
  try {
    auto& app = get_app();
    // No loaded preferences, a missing key, a non-string value or an exception during the lookup
    // all mean off.
    if (!app.prefs) return false;
    auto value = app.prefs->find("dark_mode");
    if (!value || !value->is_string()) return false;
    return dark_mode_enabled_for(value->get<std::string>());
  } catch (...) {
    return false;
  }
}

void apply_theme(wxWindow* window) {
  // A null window or a dark setting that is off leaves the window in the toolkit's own colours.
  if (!window || !get_dark_mode_enabled()) return;
  apply_dark_colours(window);
}

}  // namespace quelto
