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

}  // namespace quelto
