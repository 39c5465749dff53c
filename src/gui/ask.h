#pragma once

#include <optional>
#include <string>

class wxWindow;

namespace quelto {

// A one-line text prompt: `message` above the field, `caption` as the
// title, `default_value` in the field. The text as typed after OK (not
// trimmed, possibly empty); nothing after Cancel.
std::optional<std::string> ask(wxWindow* parent = nullptr, const std::string& message = {},
                               const std::string& caption = {}, const std::string& default_value = {});

// The modal address box: `message` above a read-only field holding
// `address`, selected and focused so a screen reader reads it and Ctrl+C
// copies it, and an OK button. The address is put on the clipboard first.
void show_address_box(wxWindow* parent, const std::string& caption, const std::string& message,
                      const std::string& address);

}  // namespace quelto
