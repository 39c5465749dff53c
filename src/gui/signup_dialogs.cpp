/*
 * Dialogs that create a Mastodon or Bluesky account, run one after another by show_signup_dialog
 * with one shared HttpClient. PlatformSignupDialog records the chosen network. The Mastodon path
 * checks a server with MastodonInstanceDialog and passes its InstanceCheck to
 * MastodonSignupDialog, while Bluesky goes straight to BlueskySignupDialog. Each form copies its
 * fields into a form struct and lets a checker refuse it, speaking the reason and focusing the
 * field it names. Otherwise the form yields to the event loop, runs the blocking request, and
 * reports the result by speech and a message box.
 */
#include "gui/signup_dialogs.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/application.h"
#include "base/config.h"
#include "base/speech.h"
#include "base/version.h"
#include "gui/accessibility.h"
#include "gui/theme.h"
#include "gui/wx_text.h"
#include "net/http_client.h"

namespace quelto {

namespace {

wxButton* named_button(wxWindow* parent, int id, const std::string& label) {
  auto* button = new wxButton(parent, id, wx(label));
  // The visible label keeps its & mnemonic; the accessible name is the label passed through
  // label_without_mnemonic.
  set_accessible_name(button, label_without_mnemonic(label));
  return button;
}

// A label and its field, the field named after it.
wxTextCtrl* labelled_field(wxWindow* parent, wxSizer* box, const std::string& label, const std::string& name,
                           long style = 0, wxSize size = wxDefaultSize) {
  box->Add(new wxStaticText(parent, wxID_ANY, wx(label)), 0, wxLEFT | wxRIGHT | wxTOP, 5);
  auto* field = new wxTextCtrl(parent, wxID_ANY, "", wxDefaultPosition, size, style);
  set_accessible_name(field, name);
  // Multiline fields get proportion 1 so they take the spare height; single-line fields keep their
  // natural height.
  box->Add(field, (style & wxTE_MULTILINE) ? 1 : 0, wxEXPAND | wxALL, 5);
  return field;
}

bool word_wrap() {
  auto& app = get_app();
  // Wrapping is on when no preferences are loaded or the setting is absent.
  return !app.prefs || app.prefs->get<bool>("word_wrap", true);
}

// Lets the status text and speech out before a request blocks the window.
void let_events_out() {
  // Yield(true) returns at once when already yielding, instead of nesting.
  if (wxTheApp) wxTheApp->Yield(true);
}

void focus_field(wxWindow* field) {
  // Null-tolerant because the Mastodon reason field exists only on some servers.
  if (field) field->SetFocus();
}

}  // namespace

// --- the flow -----------------------------------------------------------------

void show_signup_dialog(wxWindow* parent, const std::string& bluesky_service) {
  // One client serves every dialog of the flow.
  auto http = std::make_shared<HttpClient>(user_agent());
  std::optional<std::string> network;
  {
    PlatformSignupDialog choice(parent);
    if (choice.ShowModal() != wxID_OK) return;
    network = choice.result;
  }
  // A nullopt or other value matches neither branch, so the flow just ends.
  if (network == "mastodon") {
    MastodonInstanceDialog check(parent, http);
    // The form opens only after an OK and when the check produced a server address or an invite
    // code.
    if (check.ShowModal() == wxID_OK && (check.last.instance_url || check.last.invite_code)) {
      MastodonSignupDialog form(parent, http, check.last);
      // The form's outcome is not used here: nothing is stored and the flow ends.
      form.ShowModal();
    }
  } else if (network == "bluesky") {
    BlueskySignupDialog form(parent, http, bluesky_service);
    form.ShowModal();
  }
}

PlatformSignupDialog::PlatformSignupDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Create Account", wxDefaultPosition, wxSize(400, 200)) {
  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(new wxStaticText(this, wxID_ANY, "Select a platform to create an account on:"), 0, wxALL, 5);
  auto* mastodon = named_button(this, wxID_ANY, "&Mastodon");
  auto* bluesky = named_button(this, wxID_ANY, "&Bluesky");
  auto* cancel = named_button(this, wxID_CANCEL, "&Cancel");
  for (auto* button : {mastodon, bluesky, cancel}) box->Add(button, 0, wxALL, 5);
  // Only these two buttons set result; Cancel ends the dialog through wxID_CANCEL's default
  // handling.
  mastodon->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    result = "mastodon";
    EndModal(wxID_OK);
  });
  bluesky->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    result = "bluesky";
    EndModal(wxID_OK);
  });
  SetSizer(box);
  SetSize(wxSize(400, 200));
  apply_theme(this);
  mastodon->SetFocus();
}

// --- Mastodon -------------------------------------------------------------------

MastodonInstanceDialog::MastodonInstanceDialog(wxWindow* parent, std::shared_ptr<HttpClient> http)
    : wxDialog(parent, wxID_ANY, "Select Mastodon Instance", wxDefaultPosition, wxSize(500, 400)),
      http_(std::move(http)) {
  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(new wxStaticText(this, wxID_ANY, "Enter a Mastodon instance URL or paste an invite link:"), 0,
           wxALL, 5);
  url_field = labelled_field(this, box, "&Instance or Invite Link:", "Instance or Invite Link");
  url_field->SetHint("mastodon.social or https://mastodon.social/invite/CODE");
  check_button = named_button(this, wxID_ANY, "&Check Registration Status");
  box->Add(check_button, 0, wxALL, 5);
  status = labelled_field(this, box, "Status:", "Registration Status",
                          wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP, wxSize(-1, 100));
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // It carries wxID_OK, but its bound handler does not call Skip, so the dialog ends only when
  // on_continue allows it.
  continue_button = named_button(this, wxID_OK, "C&ontinue");
  auto* cancel = named_button(this, wxID_CANCEL, "&Cancel");
  row->Add(continue_button, 0, wxALL, 5);
  row->Add(cancel, 0, wxALL, 5);
  box->Add(row);
  // Stays disabled until a check sets can_continue.
  continue_button->Disable();
  check_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_check(); });
  continue_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_continue(); });
  SetSizer(box);
  SetSize(wxSize(500, 400));
  apply_theme(this);
  url_field->SetFocus();
}

void MastodonInstanceDialog::on_check() {
  const auto input = parse_instance_input(utf8(url_field->GetValue()));
  // Cleared before every check so that an invite code from an earlier input cannot carry over;
  // last is then passed in as the previous state.
  last.invite_code.reset();
  // A refused input is only spoken; the status text and the Continue state stay as the last check
  // left them.
  if (input.refusal) {
    speak(*input.refusal);
    return;
  }
  status->SetValue("Checking...");
  speak("Checking registration status");
  // Lets "Checking..." and the speech appear before check_instance blocks the window.
  let_events_out();
  last = check_instance(*http_, input, last);
  status->SetValue(wx(last.status_text));
  continue_button->Enable(last.can_continue);
  speak(last.spoken);
}

void MastodonInstanceDialog::on_continue() {
  // Requires a server address plus either open registrations or an invite code, whatever the
  // button state.
  if (last.instance_url && (last.registrations_open || last.invite_code)) EndModal(wxID_OK);
}

MastodonSignupDialog::MastodonSignupDialog(wxWindow* parent, std::shared_ptr<HttpClient> http,
                                           const InstanceCheck& check)
    : wxDialog(parent, wxID_ANY, "Create Mastodon Account", wxDefaultPosition, wxSize(500, 500)),
      http_(std::move(http)),
      info_(check.instance_info) {
  // Empty when the check gave only an invite code.
  form_.instance_url = check.instance_url.value_or("");
  form_.invite_code = check.invite_code;
  form_.approval_required = check.approval_required;
  form_.reason_required = check.reason_required;
  auto* box = new wxBoxSizer(wxVERTICAL);
  const std::string heading = mastodon_form_heading(form_);
  auto* info = new wxStaticText(this, wxID_ANY, wx(heading));
  set_accessible_name(info, heading);
  box->Add(info, 0, wxALL, 5);
  username = labelled_field(this, box, "&Username:", "Username");
  email = labelled_field(this, box, "&Email:", "Email");
  password = labelled_field(this, box, "&Password:", "Password", wxTE_PASSWORD);
  confirm_password = labelled_field(this, box, "Con&firm Password:", "Confirm Password", wxTE_PASSWORD);
  // Without approval or a required reason, reason stays null and on_create sends an empty reason.
  if (form_.approval_required || form_.reason_required) {
    // With reason_required the label reads "&Reason for joining: (required)", otherwise
    // "(optional)".
    const std::string label =
        std::string("&Reason for joining:") + (form_.reason_required ? " (required)" : " (optional)");
    reason = labelled_field(this, box, label, "Reason for joining",
                            wxTE_MULTILINE | (word_wrap() ? wxTE_WORDWRAP : wxTE_DONTWRAP), wxSize(-1, 60));
  }
  rules = labelled_field(this, box, "Server &Rules:", "Server Rules",
                         wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxHSCROLL, wxSize(-1, 100));
  // Fetched while the dialog is being built, with the check's instance info when it has any and a
  // null pointer otherwise.
  rules->SetValue(wx(rules_text(*http_, form_.instance_url, info_ ? &*info_ : nullptr)));
  agree = new wxCheckBox(this, wxID_ANY, "I &agree to the instance rules and terms of service");
  set_accessible_name(agree, "I agree to the instance rules and terms of service");
  box->Add(agree, 0, wxALL, 5);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* create = named_button(this, wxID_OK, "&Create Account");
  auto* cancel = named_button(this, wxID_CANCEL, "&Cancel");
  row->Add(create, 0, wxALL, 5);
  row->Add(cancel, 0, wxALL, 5);
  box->Add(row);
  create->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_create(); });
  SetSizer(box);
  SetSize(wxSize(500, 500));
  apply_theme(this);
  username->SetFocus();
}

void MastodonSignupDialog::on_create() {
  // All fields are copied again on each press, so a retry sees the user's edits.
  form_.username = utf8(username->GetValue());
  form_.email = utf8(email->GetValue());
  form_.password = utf8(password->GetValue());
  form_.confirm_password = utf8(confirm_password->GetValue());
  form_.reason = reason ? utf8(reason->GetValue()) : std::string();
  form_.agreed = agree->GetValue();
  if (auto refusal = check_mastodon_form(form_)) {
    speak(refusal->spoken);
    // Maps the refused field to its control; Mastodon has no handle field, so that case leaves
    // focus where it is.
    switch (refusal->focus) {
      case SignupField::username:
        focus_field(username);
        break;
      case SignupField::email:
        focus_field(email);
        break;
      case SignupField::password:
        focus_field(password);
        break;
      case SignupField::confirm_password:
        focus_field(confirm_password);
        break;
      case SignupField::agreement:
        focus_field(agree);
        break;
      case SignupField::reason:
        focus_field(reason);
        break;
      case SignupField::handle:
        break;
    }
    return;
  }
  speak("Creating account, please wait");
  let_events_out();
  // Blocks until the server answers; the events let out just before carry the spoken wait message.
  const auto outcome = create_mastodon_account(*http_, form_);
  // On failure the dialog stays open with everything as entered, for another try.
  if (!outcome.created) {
    speak(outcome.spoken);
    wxMessageBox(wx(outcome.message), "Error", wxOK | wxICON_ERROR, this);
    return;
  }
  created_successfully = true;
  wxMessageBox(wx(outcome.message), "Account Created", wxOK | wxICON_INFORMATION, this);
  speak(outcome.spoken);
  // Ends with OK only after the account was created and the message was acknowledged.
  EndModal(wxID_OK);
}

// --- Bluesky -----------------------------------------------------------------------

BlueskySignupDialog::BlueskySignupDialog(wxWindow* parent, std::shared_ptr<HttpClient> http,
                                         std::string service)
    : wxDialog(parent, wxID_ANY, "Create Bluesky Account", wxDefaultPosition, wxSize(500, 450)),
      http_(std::move(http)),
      service_(service.empty() ? bluesky_signup_service() : std::move(service)) {
  // domain_ is both the suffix shown after the handle field and what create_bluesky_account
  // receives.
  domain_ = bluesky_handle_domain(bluesky_signup_service());
  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(new wxStaticText(this, wxID_ANY, "Create a new Bluesky account:"), 0, wxALL, 5);
  box->Add(new wxStaticText(this, wxID_ANY, "&Handle (username):"), 0, wxLEFT | wxRIGHT | wxTOP, 5);
  auto* handle_row = new wxBoxSizer(wxHORIZONTAL);
  handle = new wxTextCtrl(this, wxID_ANY);
  set_accessible_name(handle, "Handle");
  handle_row->Add(handle, 1, wxALL, 5);
  // With a domain_ of "example.org", the text after the field reads ".example.org".
  handle_row->Add(new wxStaticText(this, wxID_ANY, wx("." + domain_)), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  box->Add(handle_row, 0, wxEXPAND);
  email = labelled_field(this, box, "&Email:", "Email");
  password = labelled_field(this, box, "&Password:", "Password", wxTE_PASSWORD);
  confirm_password = labelled_field(this, box, "Con&firm Password:", "Confirm Password", wxTE_PASSWORD);
  invite_code = labelled_field(this, box, "&Invite Code (optional):", "Invite Code");
  date_of_birth = labelled_field(this, box, "&Date of Birth (YYYY-MM-DD):", "Date of Birth");
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* create = named_button(this, wxID_OK, "&Create Account");
  const std::string web = kBlueskyWebHost;
  auto* browser = named_button(this, wxID_ANY, "Open &" + web + " Instead");
  auto* cancel = named_button(this, wxID_CANCEL, "&Cancel");
  row->Add(create, 0, wxALL, 5);
  row->Add(browser, 0, wxALL, 5);
  row->Add(cancel, 0, wxALL, 5);
  box->Add(row);
  // The default button, so Enter in a field creates the account.
  create->SetDefault();
  create->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_create(); });
  browser->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_open_browser(); });
  SetSizer(box);
  SetSize(wxSize(500, 450));
  apply_theme(this);
  handle->SetFocus();
}

void BlueskySignupDialog::on_open_browser() {
  get_app().open_url(std::string("https://") + kBlueskyWebHost);
  speak("Opened Bluesky in browser. Create your account there, then use Add account to sign in.");
  wxMessageBox(
      "Bluesky has been opened in your browser.\n\nAfter creating your account there, close this dialog and "
      "use "
      "'Add account' to sign in with your new account.",
      "Bluesky Signup", wxOK | wxICON_INFORMATION, this);
  // Ends with Cancel because no account was made in this dialog.
  EndModal(wxID_CANCEL);
}

void BlueskySignupDialog::on_create() {
  // Positional: the values must follow BlueskySignupForm's member order (handle, email, password,
  // confirmation, invite code, date of birth); all are strings, so a reordered struct would
  // compile and mix them up.
  BlueskySignupForm form{utf8(handle->GetValue()),      utf8(email->GetValue()),
                         utf8(password->GetValue()),    utf8(confirm_password->GetValue()),
                         utf8(invite_code->GetValue()), utf8(date_of_birth->GetValue())};
  if (auto refusal = check_bluesky_form(form)) {
    speak(refusal->spoken);
    // Invite code, date of birth and any other field fall under default, leaving focus unchanged.
    switch (refusal->focus) {
      case SignupField::handle:
        focus_field(handle);
        break;
      case SignupField::email:
        focus_field(email);
        break;
      case SignupField::password:
        focus_field(password);
        break;
      case SignupField::confirm_password:
        focus_field(confirm_password);
        break;
      default:
        break;
    }
    return;
  }
  speak("Creating account, please wait");
  let_events_out();
  const auto outcome = create_bluesky_account(*http_, service_, domain_, form);
  // Spoken before the message box, on failure as on success.
  speak(outcome.spoken);
  if (!outcome.created) {
    wxMessageBox(wx(outcome.message), "Error", wxOK | wxICON_ERROR, this);
    // A failed request keeps the form open as entered.
    return;
  }
  wxMessageBox(wx(outcome.message), "Success", wxOK | wxICON_INFORMATION, this);
  EndModal(wxID_OK);
}

}  // namespace quelto
