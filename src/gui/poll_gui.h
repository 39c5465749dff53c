#pragma once

#include <wx/dialog.h>

class wxCheckBox;
class wxChoice;
class wxTextCtrl;

namespace quelto {

// The modal dialog in which a poll is set up: its duration, multiple
// choice, hidden totals and up to four options. It checks nothing and
// stores nothing; the caller runs it and reads it after OK.
class PollGui : public wxDialog {
 public:
  explicit PollGui(wxWindow* parent = nullptr);

  // The selected duration in seconds (a day when none is selected).
  int get_expires_in() const;
  bool get_multiple() const;
  bool get_hide_totals() const;

  wxChoice* duration = nullptr;
  wxCheckBox* multiple = nullptr;
  wxCheckBox* hide_totals = nullptr;
  wxTextCtrl* opt1 = nullptr;
  wxTextCtrl* opt2 = nullptr;
  wxTextCtrl* opt3 = nullptr;
  wxTextCtrl* opt4 = nullptr;
};

}  // namespace quelto
