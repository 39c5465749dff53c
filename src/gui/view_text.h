#pragma once

#include <wx/dialog.h>

#include <string>

class wxTextCtrl;

namespace quelto {

// A modeless, parentless window titled "Text" that shows a text exactly as
// given in one read-only field that never wraps (long lines scroll
// sideways). Closing it (the close box, "&Close", Escape) destroys it.
class ViewTextGui : public wxDialog {
 public:
  explicit ViewTextGui(const std::string& text);

  void on_close(wxCommandEvent& event);

  wxTextCtrl* text = nullptr;

 private:
  void on_close_window(wxCloseEvent& event);
};

// Opens a text window and shows it; it destroys itself when closed.
ViewTextGui* show_text(const std::string& text);

}  // namespace quelto
