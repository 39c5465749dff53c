#pragma once

// The program keeps its texts in UTF-8; the toolkit's strings are made from
// them, and read back into them, here.
#include <wx/string.h>

#include <string>
#include <string_view>

namespace quelto {

inline wxString wx(std::string_view text) {
  return wxString::FromUTF8(text.data(), text.size());
}
inline std::string utf8(const wxString& text) {
  return std::string(text.utf8_str());
}

}  // namespace quelto
