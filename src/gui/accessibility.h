#pragma once

#include <string>

class wxWindow;

namespace quelto {

// Gives a control the name a screen reader reads. wxGTK's SetName does not
// reach the accessibility tree, so this sets the ATK name on the native
// widget (for lists and multi-line text, on the focusable child of the
// scrolled window wx wraps them in).
void set_accessible_name(wxWindow* control, const std::string& name);

// The label without its mnemonic marks: "&Close" -> "Close", "&&" -> "&".
std::string label_without_mnemonic(const std::string& label);

}  // namespace quelto
