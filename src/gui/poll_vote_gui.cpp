/*
 * Shows a post's poll either as a voting form or as read-only results. poll_offers_vote chooses
 * between them once, in the constructor. The voting form makes one control per option title, check
 * boxes for a multiple-choice poll and one radio group otherwise. Vote runs on_vote, which
 * collects the ticked positions with chosen and keeps the dialog open unless vote_in_poll
 * succeeds. show_poll_dialog fetches the poll's current state before building the dialog and runs
 * it modally.
 */
#include "gui/poll_vote_gui.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/account.h"
#include "gui/accessibility.h"
#include "gui/theme.h"
#include "gui/wx_text.h"

namespace quelto {

namespace {}  // namespace

PollVoteGui::PollVoteGui(wxWindow* parent, std::shared_ptr<Account> account, StatusPtr status,
                         PollState state)
    : wxDialog(parent, wxID_ANY, wx(poll_title(state.poll)), wxDefaultPosition, wxSize(500, 450),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      account_(std::move(account)),
      status_(std::move(status)),
      state_(std::move(state)) {
  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);
  // One clock reading serves both the info line and the results text, so both describe the same
  // moment.
  const auto now = std::chrono::system_clock::now();
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  if (poll_offers_vote(state_.poll)) {
    // An empty question leaves the label out.
    if (auto question = poll_question(*status_, 200); !question.empty()) {
      auto* label = new wxStaticText(panel, wxID_ANY, wx(question));
      label->Wrap(450);
      box->Add(label, 0, wxALL, 5);
    }
    if (auto info = poll_info_line(state_.poll, now); !info.empty())
      box->Add(new wxStaticText(panel, wxID_ANY, wx(info)), 0, wxALL, 5);
    box->Add(new wxStaticText(panel, wxID_ANY, "&Options:"), 0, wxALL, 5);
    // A poll that is not a JSON object, or has no "multiple" key, counts as single choice.
    const bool multiple = state_.poll.is_object() && state_.poll.value("multiple", false);
    bool first = true;
    for (const auto& title : poll_option_titles(state_.poll)) {
      wxControl* control = nullptr;
      if (multiple)
        control = new wxCheckBox(panel, wxID_ANY, wx(title));
      else
        control = new wxRadioButton(panel, wxID_ANY, wx(title), wxDefaultPosition, wxDefaultSize,
                                    first ? wxRB_GROUP : 0);
      set_accessible_name(control, title);
      option_controls.push_back(control);
      box->Add(control, 0, wxALL, 5);
      first = false;
    }
    box->AddSpacer(10);
    vote = new wxButton(panel, wxID_OK, "&Vote");
    set_accessible_name(vote, "Vote");
    vote->SetDefault();
    buttons->Add(vote, 0, wxALL, 5);
    close = new wxButton(panel, wxID_CANCEL, "&Close");
    // Vote keeps wxID_OK, but its handler does not skip the event, so the dialog closes only
    // through on_vote's EndModal.
    vote->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_vote(); });
  } else {
    box->Add(new wxStaticText(panel, wxID_ANY, "Poll &Results:"), 0, wxALL, 5);
    results =
        new wxTextCtrl(panel, wxID_ANY, wx(poll_results_text(*status_, state_.poll, now)), wxDefaultPosition,
                       wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxHSCROLL);
    set_accessible_name(results, "Poll Results");
    box->Add(results, 1, wxEXPAND | wxALL, 5);
    close = new wxButton(panel, wxID_CANCEL, "&Close");
    close->SetDefault();
  }
  set_accessible_name(close, "Close");
  buttons->Add(close, 0, wxALL, 5);
  box->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);
  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  SetSizer(outer);
  SetSize(wxSize(500, 450));
  SetEscapeId(wxID_CANCEL);
  apply_theme(this);
  if (!option_controls.empty())
    option_controls.front()->SetFocus();
  else if (results)
    results->SetFocus();
}

std::vector<int> PollVoteGui::chosen() const {
  std::vector<int> positions;
  for (std::size_t i = 0; i < option_controls.size(); ++i) {
    bool on = false;
    // Each control is either a check box or a radio button, so at most one cast succeeds. A
    // position is the control's index; ticking the second and fourth of four boxes gives {1, 3}.
    if (auto* check = dynamic_cast<wxCheckBox*>(option_controls[i])) on = check->GetValue();
    if (auto* radio = dynamic_cast<wxRadioButton*>(option_controls[i])) on = radio->GetValue();
    if (on) positions.push_back(static_cast<int>(i));
  }
  return positions;
}

void PollVoteGui::on_vote() {
  if (vote_in_poll(*account_, state_, chosen())) EndModal(wxID_OK);
}

void show_poll_dialog(wxWindow* parent, const std::shared_ptr<Account>& account, const StatusPtr& status) {
  if (!account || !status) return;
  // The dialog decides between voting form and results from this freshly read state, not from the
  // poll the post carried.
  PollState state = refresh_poll(*account, *status);
  PollVoteGui dialog(parent, account, status, std::move(state));
  dialog.ShowModal();
}

}  // namespace quelto
