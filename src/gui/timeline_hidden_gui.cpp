/*
 * Lists an account's hidden timelines in a modeless window and unhides the selected one. refill
 * reads the names through hidden_timeline_names and keeps the selection near where it was. It runs
 * at construction, after each Unhide, and each time the window becomes active. on_unhide passes
 * the selected row index to unhide_hidden_timeline, so each row must match the account's list at
 * that moment.
 */
#include "gui/timeline_hidden_gui.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "accounts/account_session.h"
#include "gui/accessibility.h"
#include "gui/list_rows.h"
#include "gui/theme.h"
#include "tools/timeline_hidden.h"

namespace quelto {

HiddenTimelinesGui::HiddenTimelinesGui(std::shared_ptr<Account> account)
    : wxDialog(nullptr, wxID_ANY, "Hidden timelines", wxDefaultPosition, wxSize(350, 200)),
      keep_(std::move(account)),
      account_(std::dynamic_pointer_cast<AccountSession>(keep_)) {
  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(new wxStaticText(panel, wxID_ANY, "&Timelines"), 0, wxALL, 5);
  list = new wxListBox(panel, wxID_ANY);
  set_accessible_name(list, "Timelines");
  box->Add(list, 1, wxEXPAND | wxALL, 5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  unhide_btn = new wxButton(panel, wxID_ANY, "&Unhide");
  cancel_btn = new wxButton(panel, wxID_CANCEL, "&Cancel");
  set_accessible_name(unhide_btn, "Unhide");
  set_accessible_name(cancel_btn, "Cancel");
  buttons->Add(unhide_btn, 0, wxALL, 5);
  buttons->Add(cancel_btn, 0, wxALL, 5);
  box->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);
  unhide_btn->SetDefault();
  SetDefaultItem(unhide_btn);
  unhide_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_unhide(); });
  cancel_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Destroy(); });
  // Cancel and the close box both destroy the window directly, since nothing else owns it.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
  Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
    if (event.GetActive()) refill();
    // Skip lets wx's own activation handling run too.
    event.Skip();
  });

  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  SetSizer(outer);
  SetSize(wxSize(350, 200));
  refill();
  list->SetFocus();
  apply_theme(this);
}

void HiddenTimelinesGui::refill() {
  const int before = list->GetSelection();
  replace_rows(list, account_ ? hidden_timeline_names(*account_) : std::vector<std::string>{});
  const int count = static_cast<int>(list->GetCount());
  // Keeps the selected position, clamped to the new end. If row 3 was selected and the list shrank
  // to 2 rows, row 1 is selected. With no earlier selection, row 0 is picked; an empty list
  // selects nothing.
  if (count > 0) list->SetSelection(before == wxNOT_FOUND ? 0 : std::min(before, count - 1));
}

void HiddenTimelinesGui::on_unhide() {
  const int row = list->GetSelection();
  if (row == wxNOT_FOUND || !account_) return;
  // The refill right after drops the unhidden row, and the selection moves to the row that took
  // its place.
  unhide_hidden_timeline(*account_, static_cast<std::size_t>(row));
  refill();
}

void show_hidden_timelines(const std::shared_ptr<Account>& account) {
  if (!account) return;
  auto* dialog = new HiddenTimelinesGui(account);
  dialog->Show();
}

}  // namespace quelto
