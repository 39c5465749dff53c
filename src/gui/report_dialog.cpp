/*
 * Builds and runs the report dialog from a ReportDraft prepared by open_report. The constructor
 * always shows the category rows and a comment field. For Mastodon it adds a rules list that stays
 * hidden until a category calls for it, and a forward box when the draft has a label for it. A
 * posts list appears when the draft has one. on_category_change shows or hides the rules, choice
 * reads every control back into a ReportChoice, and on_submit sends it through submit_report,
 * ending with OK only on success. Cancel and closing the window end it with Cancel.
 */
#include "gui/report_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "actions/report_commands.h"
#include "app/account.h"
#include "gui/accessibility.h"

namespace quelto {

namespace {

wxArrayString to_wx(const std::vector<std::string>& rows) {
  wxArrayString out;
  for (const auto& row : rows) out.Add(wxString::FromUTF8(row));
  return out;
}

}  // namespace

ReportDialog::ReportDialog(wxWindow* parent, std::shared_ptr<Account> account, ReportDraft draft)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(draft.title), wxDefaultPosition, wxSize(500, 500)),
      account_(std::move(account)),
      draft_(std::move(draft)) {
  auto* panel = new wxPanel(this);
  // The panel is kept so on_category_change can lay it out again after showing or hiding the
  // rules.
  panel_ = panel;
  auto* box = new wxBoxSizer(wxVERTICAL);

  box->Add(new wxStaticText(panel, wxID_ANY, "&Category:"), 0, wxLEFT | wxRIGHT | wxTOP, 10);
  category = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, to_wx(draft_.category_rows()));
  category->SetSelection(0);
  set_accessible_name(category, "Category");
  box->Add(category, 0, wxEXPAND | wxALL, 10);

  if (draft_.mastodon) {
    rules_label = new wxStaticText(panel, wxID_ANY, "&Rules violated:");
    box->Add(rules_label, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    std::vector<std::string> texts;
    for (const auto& rule : draft_.rules) texts.push_back(rule.text);
    rules = new wxCheckListBox(panel, wxID_ANY, wxDefaultPosition, wxSize(450, 120), to_wx(texts));
    set_accessible_name(rules, "Rules violated");
    box->Add(rules, 0, wxEXPAND | wxALL, 10);
    // Both start hidden, and on_category_change is the only place that shows them.
    rules_label->Hide();
    rules->Hide();
  }

  if (draft_.has_post_list) {
    box->Add(new wxStaticText(panel, wxID_ANY, "&Posts to include in report:"), 0, wxLEFT | wxRIGHT | wxTOP,
             10);
    posts =
        new wxCheckListBox(panel, wxID_ANY, wxDefaultPosition, wxSize(450, 100), to_wx(draft_.post_rows()));
    // Each post row starts ticked or not as posts_ticked says, matched by position.
    for (std::size_t i = 0; i < draft_.posts_ticked.size(); ++i)
      posts->Check(static_cast<unsigned int>(i), draft_.posts_ticked[i]);
    set_accessible_name(posts, "Posts to include in report");
    box->Add(posts, 0, wxEXPAND | wxALL, 10);
  }

  box->Add(new wxStaticText(panel, wxID_ANY, "&Additional details (optional):"), 0, wxLEFT | wxRIGHT | wxTOP,
           10);
  comment = new wxTextCtrl(panel, wxID_ANY, "", wxDefaultPosition, wxSize(450, 80), wxTE_MULTILINE);
  set_accessible_name(comment, "Additional details (optional)");
  box->Add(comment, 0, wxEXPAND | wxALL, 10);

  if (draft_.mastodon && !draft_.forward_label.empty()) {
    forward = new wxCheckBox(panel, wxID_ANY, wxString::FromUTF8(draft_.forward_label));
    forward->SetValue(true);
    box->Add(forward, 0, wxALL, 10);
  }

  box->Add(new wxStaticText(panel, wxID_ANY, wxString::FromUTF8(draft_.notice)), 0, wxALL, 10);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  // Submit has a plain id, so a click reaches only on_submit and the dialog stays open when
  // submit_report fails.
  submit_button = new wxButton(panel, wxID_ANY, "&Submit Report");
  buttons->Add(submit_button, 0, wxALL, 5);
  cancel_button = new wxButton(panel, wxID_CANCEL, "&Cancel");
  buttons->Add(cancel_button, 0, wxALL, 5);
  box->Add(buttons, 0, wxALIGN_CENTER | wxALL, 10);

  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  SetSizer(outer);
  SetMinSize(wxSize(500, 500));
  Fit();

  category->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { on_category_change(); });
  submit_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_submit(); });
  cancel_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); });
  Bind(wxEVT_CLOSE_WINDOW, &ReportDialog::on_close, this);
  category->SetFocus();
}

ReportChoice ReportDialog::choice() const {
  ReportChoice out;
  out.category_row = category->GetSelection();
  if (rules)
    for (unsigned int i = 0; i < rules->GetCount(); ++i) out.rules_ticked.push_back(rules->IsChecked(i));
  if (posts)
    for (unsigned int i = 0; i < posts->GetCount(); ++i) out.posts_ticked.push_back(posts->IsChecked(i));
  out.comment = std::string(comment->GetValue().utf8_str());
  // forward is false when the check box was never created.
  out.forward = forward && forward->GetValue();
  return out;
}

void ReportDialog::on_category_change() {
  if (!rules) return;
  const bool shown = draft_.shows_rules(category->GetSelection());
  rules_label->Show(shown);
  rules->Show(shown);
  // The panel's sizer moves the controls below the list, and the dialog's layout then follows the
  // panel.
  panel_->Layout();
  Layout();
}

void ReportDialog::on_submit() {
  if (account_ && submit_report(*account_, draft_, choice())) EndModal(wxID_OK);
}

void ReportDialog::on_close(wxCloseEvent& event) {
  (void)event;
  // Closing the window ends the modal loop with Cancel; the event is not passed on to wx's default
  // close handling.
  EndModal(wxID_CANCEL);
}

void show_report_dialog(wxWindow* parent, const std::shared_ptr<Account>& account, const StatusPtr& post,
                        const UserPtr& user) {
  if (!account) return;
  // user_to_report picks the reported user from the post and the given user; no dialog opens when
  // it finds nobody.
  UserPtr reported = user_to_report(post, user);
  if (!reported) return;
  ReportDialog dialog(parent, account, open_report(*account, reported, post));
  dialog.ShowModal();
}

}  // namespace quelto
