/*
 * Steps through the misspelled words of a text with a spell session and writes the corrections
 * back. Each action button runs one session operation with the replacement text, then
 * show_current_word loads the next word, its suggestions and its announcement. Once the session is
 * finished it ends the dialog with wxID_OK instead. run_spell_check opens a dictionary and lets
 * start_spell_check decide whether anything needs checking. It then runs the dialog modally and
 * updates the field only when the dialog returns OK.
 */
#include "gui/spell_check_gui.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "base/speech.h"
#include "gui/accessibility.h"
#include "gui/theme.h"
#include "gui/wx_text.h"

namespace quelto {

namespace {

// Returns the control it names, so creating and naming fit in one expression.
template <class Control>
Control* named(Control* control, const std::string& name) {
  set_accessible_name(control, name);
  return control;
}

wxButton* button(wxWindow* parent, int id, const std::string& label) {
  return named(new wxButton(parent, id, wx(label)), label_without_mnemonic(label));
}

}  // namespace

SpellCheckDialog::SpellCheckDialog(wxWindow* parent, SpellDictionary& dictionary,
                                   std::vector<std::string> misspelled, std::string text)
    : wxDialog(parent, wxID_ANY, "Spell Check", wxDefaultPosition, wxSize(400, 300),
               wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL),
      session_(dictionary, std::move(misspelled), std::move(text)) {
  auto* box = new wxBoxSizer(wxVERTICAL);
  // Static labels are named too, without their mnemonic, like the buttons.
  auto label = [&](const std::string& text) {
    box->Add(named(new wxStaticText(this, wxID_ANY, wx(text)), label_without_mnemonic(text)), 0,
             wxLEFT | wxTOP, 10);
  };

  label("Misspelled word:");
  word_text = named(new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY),
                    "Misspelled word");
  box->Add(word_text, 0, wxEXPAND | wxALL, 10);

  label("&Replace with:");
  replace_text = named(new wxTextCtrl(this, wxID_ANY), "Replace with");
  box->Add(replace_text, 0, wxEXPAND | wxALL, 10);

  label("&Suggestions:");
  suggestions = named(new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(350, 100)), "Suggestions");
  box->Add(suggestions, 0, wxALL, 10);

  auto* actions = new wxBoxSizer(wxHORIZONTAL);
  replace_btn = button(this, wxID_ANY, "&Replace");
  replace_all_btn = button(this, wxID_ANY, "Replace &All");
  ignore_btn = button(this, wxID_ANY, "&Ignore");
  ignore_all_btn = button(this, wxID_ANY, "Ignore A&ll");
  for (wxButton* b : {replace_btn, replace_all_btn, ignore_btn, ignore_all_btn}) actions->Add(b, 0, wxALL, 5);
  box->Add(actions, 0, wxALL, 5);

  auto* ending = new wxBoxSizer(wxHORIZONTAL);
  done_btn = button(this, wxID_OK, "&Done");
  cancel_btn = button(this, wxID_CANCEL, "&Cancel");
  ending->Add(done_btn, 0, wxALL, 5);
  ending->Add(cancel_btn, 0, wxALL, 5);
  box->Add(ending, 0, wxALL, 5);
  // 400 by 300, or more when the fonts need it, so no control is cut off.
  SetSizerAndFit(box);
  const wxSize fitted = GetSize();
  // Example: a fitted size of 380 by 340 becomes 400 by 340.
  SetSize(std::max(fitted.x, 400), std::max(fitted.y, 300));

  suggestions->Bind(wxEVT_LISTBOX, &SpellCheckDialog::on_suggestion_select, this);
  // Wraps an action into an event handler that runs it and then advances the display, so no button
  // leaves the old word showing.
  auto step = [this](auto action) {
    return [this, action](wxCommandEvent&) {
      action();
      show_current_word();
    };
  };
  // One handler serves both the Replace button and a double-click on a suggestion, each replacing
  // with what the replace field holds.
  const auto replace = step([this] { session_.replace(replacement()); });
  suggestions->Bind(wxEVT_LISTBOX_DCLICK, replace);
  replace_btn->Bind(wxEVT_BUTTON, replace);
  replace_all_btn->Bind(wxEVT_BUTTON, step([this] { session_.replace_all(replacement()); }));
  ignore_btn->Bind(wxEVT_BUTTON, step([this] { session_.ignore(); }));
  ignore_all_btn->Bind(wxEVT_BUTTON, step([this] { session_.ignore_all(); }));

  // Loads the first word at construction.
  show_current_word();
  apply_theme(this);
}

std::string SpellCheckDialog::replacement() const {
  return utf8(replace_text->GetValue());
}

void SpellCheckDialog::show_current_word() {
  if (session_.finished()) {
    speak(kSpellCheckComplete);
    // The corrections go back to the compose window.
    if (IsModal()) {
      EndModal(wxID_OK);
    } else {
      SetReturnCode(wxID_OK);
      Hide();
    }
    return;
  }
  const std::string& word = session_.current_word();
  word_text->ChangeValue(wx(word));
  // The word itself is the fallback, so with no suggestions Replace keeps the word unless the user
  // edits it.
  replace_text->ChangeValue(wx(word));
  suggestions->Clear();
  for (const std::string& suggestion : session_.suggestions()) suggestions->Append(wx(suggestion));
  if (suggestions->GetCount() > 0) {
    suggestions->SetSelection(0);
    // With suggestions, the first one is selected and becomes the replacement; ChangeValue sends
    // no text events.
    replace_text->ChangeValue(suggestions->GetString(0));
  }
  speak(session_.announcement());
  replace_text->SetFocus();
}

void SpellCheckDialog::on_suggestion_select(wxCommandEvent& event) {
  const int chosen = event.GetSelection();
  // wxNOT_FOUND arrives when the selection is cleared; the field is then left alone.
  if (chosen != wxNOT_FOUND) replace_text->ChangeValue(suggestions->GetString(static_cast<unsigned>(chosen)));
}

void run_spell_check(wxWindow* parent, wxTextCtrl* field) {
  if (!field) return;
  // Opened anew for every check, so a dictionary installed meanwhile counts.
  const std::unique_ptr<SpellDictionary> dictionary = open_spell_dictionary();
  const std::string text = utf8(field->GetValue());
  SpellCheckStart start = start_spell_check(text, dictionary.get());
  // A spoken message means there is nothing to check, so no dialog is created.
  if (start.spoken) {
    speak(*start.spoken);
    return;
  }
  auto* dialog = new SpellCheckDialog(parent, *dictionary, std::move(start.misspelled), text);
  // Cancel leaves the field as it was.
  if (dialog->ShowModal() == wxID_OK) {
    // SetValue (not ChangeValue): the compose window recounts.
    field->SetValue(wx(dialog->corrected_text()));
  }
  // Allocated with new, so it is destroyed explicitly once the result is read.
  dialog->Destroy();
}

}  // namespace quelto
