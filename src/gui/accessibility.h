#pragma once

#include <string>

class wxWindow;

namespace quelto {

// Gives a control the name a screen reader reads. wxGTK's SetName does not
// reach the accessibility tree, so this sets the ATK name on the native
// widget (for lists and multi-line text, on the focusable child of the
// scrolled window wx wraps them in).
void set_accessible_name(wxWindow* control, const std::string& name);

// Every dialog of the program, from now on, reads as a dialog named by its
// title (GTK gives a wxDialog the role of a frame): an event filter marks
// each one as it is first shown. A field reached by Tab keeps its text
// unselected. Called once, after the toolkit starts.
void install_dialog_roles();
// Marks one window as a dialog (its name is its title, as GTK gives it).
void mark_as_dialog(wxWindow* dialog);

// The label without its mnemonic marks: "&Close" -> "Close", "&&" -> "&".
std::string label_without_mnemonic(const std::string& label);

}  // namespace quelto
