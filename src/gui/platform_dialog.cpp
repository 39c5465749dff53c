/*
 * Builds the two dialogs used when adding an account: a choice between Mastodon and Bluesky, and a
 * Bluesky sign-in form. Both use shared helpers that give each control a screen-reader name, add
 * an OK/Cancel row and size the window to at least a minimum. select_platform and
 * get_bluesky_credentials run a dialog modally on the stack and turn anything but OK into an empty
 * optional. The second also passes the raw field texts to usable_bluesky_credentials, which
 * decides whether they are enough.
 */
#include "gui/platform_dialog.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "gui/accessibility.h"
#include "gui/wx_text.h"

namespace quelto {

namespace {

// A control with its screen-reader name: the label without mnemonic marks.
template <class Control>
Control* named(Control* control, const std::string& name) {
  set_accessible_name(control, name);
  return control;
}

// An OK and a Cancel button in the platform's order, OK the default.
wxStdDialogButtonSizer* ok_cancel_row(wxDialog* dialog, const std::string& ok_label) {
  auto* row = new wxStdDialogButtonSizer();
  // The visible label may carry a mnemonic mark; the accessible name is that label with the mark
  // removed.
  auto* ok = named(new wxButton(dialog, wxID_OK, wx(ok_label)), label_without_mnemonic(ok_label));
  auto* cancel = named(new wxButton(dialog, wxID_CANCEL, "Cancel"), "Cancel");
  row->AddButton(ok);
  row->AddButton(cancel);
  // Realize must come after both AddButton calls because it orders the buttons for the platform;
  // SetDefault then makes Enter press OK.
  row->Realize();
  ok->SetDefault();
  return row;
}

// The given size in pixels, or more when the content needs it, so no
// control is ever cut off (fonts differ from desktop to desktop).
void size_at_least(wxDialog* dialog, wxSizer* sizer, int width, int height) {
  // SetSizerAndFit first sizes the window to its content, and then each axis takes the larger
  // value. For example, content fitting 280 by 170 with a request of 300 by 150 ends as 300 by
  // 170.
  dialog->SetSizerAndFit(sizer);
  const wxSize fitted = dialog->GetSize();
  dialog->SetSize(std::max(fitted.x, width), std::max(fitted.y, height));
  dialog->Centre();
}

}  // namespace

PlatformSelectDialog::PlatformSelectDialog(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Select Platform") {
  auto* box = new wxBoxSizer(wxVERTICAL);
  const std::string question = "Which platform would you like to add?";
  box->Add(named(new wxStaticText(this, wxID_ANY, wx(question)), question), 0, wxALIGN_CENTER | wxALL, 10);

  auto* choices = new wxBoxSizer(wxVERTICAL);
  // wxRB_GROUP on the first button starts the group, so the two buttons exclude each other.
  mastodon_radio =
      named(new wxRadioButton(this, wxID_ANY, "Mastodon", wxDefaultPosition, wxDefaultSize, wxRB_GROUP),
            "Mastodon");
  bluesky_radio = named(new wxRadioButton(this, wxID_ANY, "Bluesky"), "Bluesky");
  // Mastodon starts selected, so get_platform gives "mastodon" unless Bluesky is picked.
  mastodon_radio->SetValue(true);
  choices->Add(mastodon_radio, 0, wxALL, 5);
  choices->Add(bluesky_radio, 0, wxALL, 5);
  box->Add(choices, 0, wxALIGN_CENTER);

  box->Add(ok_cancel_row(this, "OK"), 0, wxALIGN_CENTER | wxALL, 10);
  size_at_least(this, box, 300, 150);
  mastodon_radio->SetFocus();
}

std::string PlatformSelectDialog::get_platform() const {
  // Only the Bluesky button is read: in a two-button group, not Bluesky means Mastodon.
  return bluesky_radio->GetValue() ? "bluesky" : "mastodon";
}

BlueskyAuthDialog::BlueskyAuthDialog(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Bluesky Login") {
  auto* box = new wxBoxSizer(wxVERTICAL);
  const auto add_label = [&](const std::string& text, int border_flags) {
    box->Add(named(new wxStaticText(this, wxID_ANY, wx(text)), text), 0, border_flags, 10);
  };
  const auto add_field = [&](const std::string& name, const std::string& value, long style) {
    auto* field =
        named(new wxTextCtrl(this, wxID_ANY, wx(value), wxDefaultPosition, wxDefaultSize, style), name);
    box->Add(field, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    return field;
  };

  add_label("Enter your Bluesky handle and an App Password.", wxLEFT | wxRIGHT | wxTOP);
  const std::string link_text = "How do I create an App Password?";
  box->Add(named(new wxHyperlinkCtrl(this, wxID_ANY, wx(link_text), wx(kBlueskyAppPasswordsPage)), link_text),
           0, wxLEFT | wxRIGHT | wxBOTTOM, 10);

  add_label("Handle (for example yourname.bsky.social):", wxLEFT | wxRIGHT | wxTOP);
  handle_input = add_field("Handle", "", 0);
  add_label("App Password:", wxLEFT | wxRIGHT | wxTOP);
  password_input = add_field("App Password", "", wxTE_PASSWORD);
  add_label("Service URL (leave blank for default):", wxLEFT | wxRIGHT | wxTOP);
  // The service field starts with the default service instead of blank.
  service_input = add_field("Service URL", std::string(kDefaultBlueskyService), 0);

  box->Add(ok_cancel_row(this, "Login"), 0, wxALIGN_CENTER | wxALL, 10);
  size_at_least(this, box, 400, 250);
  handle_input->SetFocus();
}

BlueskyCredentials BlueskyAuthDialog::get_credentials() const {
  return bluesky_credentials_from_fields(utf8(handle_input->GetValue()), utf8(password_input->GetValue()),
                                         utf8(service_input->GetValue()));
}

std::optional<std::string> select_platform(wxWindow* parent) {
  PlatformSelectDialog dialog(parent);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.get_platform();
}

std::optional<BlueskyCredentials> get_bluesky_credentials(wxWindow* parent) {
  BlueskyAuthDialog dialog(parent);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  // The fields are read here rather than through get_credentials. usable_bluesky_credentials
  // decides whether these texts still yield nothing after OK.
  return usable_bluesky_credentials(utf8(dialog.handle_input->GetValue()),
                                    utf8(dialog.password_input->GetValue()),
                                    utf8(dialog.service_input->GetValue()));
}

}  // namespace quelto
