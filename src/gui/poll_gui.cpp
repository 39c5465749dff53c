/*
 * Builds the poll setup dialog: a duration choice from poll_durations(), two check boxes, four
 * option fields, and OK and Cancel buttons. No handlers are bound, so the standard OK and Cancel
 * ids let wx end the modal loop. The getters translate control state once ShowModal returns, and
 * the option fields are public members with no getter.
 */
#include "gui/poll_gui.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "compose/poll_rules.h"
#include "gui/accessibility.h"
#include "gui/theme.h"

namespace quelto {

PollGui::PollGui(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Create Poll", wxDefaultPosition, wxSize(400, 350)) {
  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);

  box->Add(new wxStaticText(panel, wxID_ANY, "&Duration:"), 0, wxLEFT | wxTOP, 10);
  wxArrayString labels;
  for (const auto& row : poll_durations()) labels.Add(wxString::FromUTF8(row.label));
  duration = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, labels);
  // The preselected row is kDefaultPollDurationRow rather than row 0, so an untouched dialog gives
  // that row's duration.
  duration->SetSelection(kDefaultPollDurationRow);
  set_accessible_name(duration, "Duration");
  box->Add(duration, 0, wxEXPAND | wxALL, 10);

  multiple = new wxCheckBox(panel, wxID_ANY, "&Allow multiple choices");
  box->Add(multiple, 0, wxALL, 10);
  hide_totals = new wxCheckBox(panel, wxID_ANY, "&Hide results until poll ends");
  box->Add(hide_totals, 0, wxALL, 10);

  auto option = [&](const char* label, const char* name) {
    box->Add(new wxStaticText(panel, wxID_ANY, label), 0, wxLEFT | wxTOP, 10);
    // wxTE_DONTWRAP keeps each option a single-line field that scrolls sideways.
    auto* field = new wxTextCtrl(panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_DONTWRAP);
    set_accessible_name(field, name);
    box->Add(field, 0, wxEXPAND | wxALL, 10);
    return field;
  };
  opt1 = option("Option &1:", "Option 1");
  opt2 = option("Option &2:", "Option 2");
  opt3 = option("Option &3 (optional):", "Option 3");
  opt4 = option("Option &4 (optional):", "Option 4");

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* ok = new wxButton(panel, wxID_OK, "&OK");
  ok->SetDefault();
  buttons->Add(ok, 0, wxALL, 5);
  buttons->Add(new wxButton(panel, wxID_CANCEL, "&Cancel"), 0, wxALL, 5);
  box->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);

  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  SetSizer(outer);
  // The options must all be reachable: the dialog grows to its contents
  // when they do not fit the first size.
  SetMinSize(wxSize(400, 350));
  // Fit comes after SetMinSize, so the window takes its content's best size but never less than
  // 400 by 350.
  Fit();
  SetDefaultItem(ok);
  duration->SetFocus();
  // The theme is applied last, when every control exists, so each of them receives it.
  apply_theme(this);
}

int PollGui::get_expires_in() const {
  // The row index goes to poll_seconds_for_row unchanged, including wxNOT_FOUND (-1) when no row
  // is selected.
  return poll_seconds_for_row(duration->GetSelection());
}

bool PollGui::get_multiple() const {
  return multiple->GetValue();
}

bool PollGui::get_hide_totals() const {
  return hide_totals->GetValue();
}

}  // namespace quelto
