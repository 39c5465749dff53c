/*
 * Builds and runs the timed mute dialog. The constructor lays out a duration choice filled from
 * mute_durations(), a notifications check box that starts ticked, and Mute and Cancel buttons.
 * Mute is bound to on_mute, which packs the selected row and the check box into a MuteChoice,
 * hands it to mute_for and ends the modal loop with OK. show_mute_dialog turns away a null account
 * or user, then builds the dialog on the stack and blocks in ShowModal until it closes.
 */
#include "gui/mute_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "actions/mute_timed.h"
#include "app/account.h"
#include "gui/accessibility.h"

namespace quelto {

// With no user the title is a bare "Mute " and the dialog still opens; on_mute then sends nothing.
MuteDialog::MuteDialog(wxWindow* parent, std::shared_ptr<Account> account, UserPtr user)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8("Mute " + (user ? user->acct : std::string())),
               wxDefaultPosition, wxSize(350, 250)),
      account_(std::move(account)),
      user_(std::move(user)) {
  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);

  box->Add(new wxStaticText(panel, wxID_ANY, "&Mute duration:"), 0, wxALL, 10);
  wxArrayString labels;
  for (const auto& row : mute_durations()) labels.Add(wxString::FromUTF8(row.label));
  duration_choice = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, labels);
  // Row 0 is preselected, so Enter alone mutes for the first duration listed.
  duration_choice->SetSelection(0);
  set_accessible_name(duration_choice, "Mute duration");
  box->Add(duration_choice, 0, wxEXPAND | wxALL, 10);

  mute_notifications = new wxCheckBox(panel, wxID_ANY, "Also mute &notifications from this user");
  mute_notifications->SetValue(true);
  box->Add(mute_notifications, 0, wxALL, 10);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  mute_button = new wxButton(panel, wxID_OK, "&Mute");
  mute_button->SetDefault();
  buttons->Add(mute_button, 0, wxALL, 5);
  cancel_button = new wxButton(panel, wxID_CANCEL, "&Cancel");
  buttons->Add(cancel_button, 0, wxALL, 5);
  box->Add(buttons, 0, wxALIGN_CENTER | wxALL, 10);

  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  SetSizer(outer);
  SetMinSize(wxSize(350, 250));
  Fit();
  SetDefaultItem(mute_button);
  // The bound handler does not skip the event, so wx's default OK handling never runs and on_mute
  // has to end the dialog itself.
  mute_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_mute(); });
  duration_choice->SetFocus();
}

void MuteDialog::on_mute() {
  if (account_ && user_) {
    MuteChoice choice;
    choice.duration_row = duration_choice->GetSelection();
    choice.notifications = mute_notifications->GetValue();
    mute_for(*account_, *user_, choice);
  }
  // The dialog ends with OK whatever mute_for returns, and also when there was no account or user
  // to send.
  EndModal(wxID_OK);
}

void show_mute_dialog(wxWindow* parent, const std::shared_ptr<Account>& account, const UserPtr& user) {
  if (!account || !user) return;
  MuteDialog dialog(parent, account, user);
  dialog.ShowModal();
}

}  // namespace quelto
