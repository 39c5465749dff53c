#pragma once

#include <wx/dialog.h>

#include <string>
#include <vector>

#include "compose/spelling.h"

class wxButton;
class wxCommandEvent;
class wxListBox;
class wxStaticText;
class wxTextCtrl;

namespace quelto {

// Steps through the words the dictionary rejected, on a copy of the
// compose text: Replace, Replace All, Ignore, Ignore All. Ends with the OK
// identifier (Done, or after the last word) or the cancel identifier.
// The steps themselves are SpellCheckSession's.
class SpellCheckDialog : public wxDialog {
 public:
  SpellCheckDialog(wxWindow* parent, SpellDictionary& dictionary, std::vector<std::string> misspelled,
                   std::string text);

  // The text with every replacement made so far.
  const std::string& corrected_text() const { return session_.text(); }

  wxTextCtrl* word_text = nullptr;
  wxTextCtrl* replace_text = nullptr;
  wxListBox* suggestions = nullptr;
  wxButton* replace_btn = nullptr;
  wxButton* replace_all_btn = nullptr;
  wxButton* ignore_btn = nullptr;
  wxButton* ignore_all_btn = nullptr;
  wxButton* done_btn = nullptr;
  wxButton* cancel_btn = nullptr;

 private:
  void show_current_word();
  void on_suggestion_select(wxCommandEvent& event);
  std::string replacement() const;

  SpellCheckSession session_;
};

// The Spell Check button of the compose window: checks `field` (the post
// text), speaks what there is to say, runs the dialog over `parent` and
// puts the corrected text back when it ends with OK.
void run_spell_check(wxWindow* parent, wxTextCtrl* field);

}  // namespace quelto
