#pragma once

#include <optional>
#include <string>

class wxWindow;

namespace quelto {

// The dark colour scheme, chosen by the global preference `dark_mode`
// ("off", "on" or "auto" to follow the desktop). Each window is themed once,
// right after it is built; windows already built keep their colours when the
// preference changes.

// Themes the window and everything inside it when the dark scheme is on;
// does nothing otherwise.
void apply_theme(wxWindow* window);
// Whether the dark scheme is on: "on", or "auto" on a dark desktop. Anything
// else, and preferences that cannot be read, mean no.
bool get_dark_mode_enabled();
// The same decision for a given preference value.
bool dark_mode_enabled_for(const std::string& setting);
// Whether the desktop's appearance is dark: the toolkit's answer when it
// gives one, else the brightness of the window background.
bool is_os_dark_mode();
// The toolkit's answer: GTK's dark-variant setting or a dark theme's name
// says dark; otherwise wx's reading of the theme's colours, when it has
// them. Nothing when neither can tell.
std::optional<bool> toolkit_dark_answer();
// Paints the window and its children dark, whatever the preference says.
void apply_dark_colours(wxWindow* window);

}  // namespace quelto
