/*
 * Shows the profile editor as a modeless, parentless window that destroys itself on close. The
 * ProfileEditor it owns supplies the starting values and performs the update. The window fills its
 * fields from those values, reads them back into a ProfileFormValues and closes when the update
 * succeeds. show_profile_editor opens no window when ProfileEditor::open returns nothing.
 */
#include "gui/profile_gui.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/application.h"
#include "base/config.h"
#include "gui/accessibility.h"
#include "gui/theme.h"
#include "tools/profile.h"

namespace quelto {

namespace {

bool word_wrap() {
  auto& app = get_app();
  // With no preferences loaded, word wrap is on; otherwise "word_wrap" decides, defaulting to
  // true.
  return !app.prefs || app.prefs->get<bool>("word_wrap", true);
}

}  // namespace

ProfileGui::ProfileGui(std::unique_ptr<ProfileEditor> editor)
    : wxDialog(nullptr, wxID_ANY, "Profile Editor", wxDefaultPosition, wxSize(350, 200),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      editor_(std::move(editor)) {
  const ProfileFormValues& values = editor_->values();
  const long wrap = word_wrap() ? wxTE_WORDWRAP : wxTE_DONTWRAP;
  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);

  box->Add(new wxStaticText(panel, wxID_ANY, "Display Name"), 0, wxLEFT | wxTOP | wxRIGHT, 5);
  display_name = new wxTextCtrl(panel, wxID_ANY, wxString::FromUTF8(values.display_name));
  set_accessible_name(display_name, "Display Name");
  box->Add(display_name, 0, wxEXPAND | wxALL, 5);

  box->Add(new wxStaticText(panel, wxID_ANY, "Bio"), 0, wxLEFT | wxTOP | wxRIGHT, 5);
  bio = new wxTextCtrl(panel, wxID_ANY, wxString::FromUTF8(values.bio), wxDefaultPosition, wxSize(-1, 80),
                       wxTE_MULTILINE | wrap);
  set_accessible_name(bio, "Bio");
  box->Add(bio, 1, wxEXPAND | wxALL, 5);

  box->Add(new wxStaticText(panel, wxID_ANY, "Profile Fields (Name: Value, one per line)"), 0,
           wxLEFT | wxTOP | wxRIGHT, 5);
  fields = new wxTextCtrl(panel, wxID_ANY, wxString::FromUTF8(values.fields), wxDefaultPosition,
                          wxSize(-1, 80), wxTE_MULTILINE | wrap);
  set_accessible_name(fields, "Profile Fields (Name: Value, one per line)");
  box->Add(fields, 1, wxEXPAND | wxALL, 5);

  locked = new wxCheckBox(panel, wxID_ANY, "Lock account (manually approve followers)");
  set_accessible_name(locked, "Lock account (manually approve followers)");
  locked->SetValue(values.locked);
  box->Add(locked, 0, wxALL, 5);

  // Update has a plain id, so a click or Enter reaches only on_update and does not end the window
  // by itself.
  update = new wxButton(panel, wxID_ANY, "&Update");
  set_accessible_name(update, "Update");
  update->SetDefault();
  box->Add(update, 0, wxALL, 5);
  cancel = new wxButton(panel, wxID_CANCEL, "&Cancel");
  set_accessible_name(cancel, "Cancel");
  box->Add(cancel, 0, wxALL, 5);

  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  SetSizer(outer);
  SetSize(wxSize(350, 200));
  // Every control must be reachable: the window grows to hold them.
  SetMinSize(GetBestSize());
  SetDefaultItem(update);
  SetEscapeId(wxID_CANCEL);

  update->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_update(); });
  // Cancel goes through Close, so it reaches the same close handler as the close box, and Escape
  // reaches it through Cancel.
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
  // The window was created with new and has no parent, so the close handler destroys it, and the
  // owned editor goes with it.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
  display_name->SetFocus();
  apply_theme(this);
}

ProfileGui::~ProfileGui() = default;

ProfileFormValues ProfileGui::form_values() const {
  ProfileFormValues values;
  // Text is read back as UTF-8, matching the FromUTF8 used to fill the fields.
  values.display_name = std::string(display_name->GetValue().utf8_str());
  values.bio = std::string(bio->GetValue().utf8_str());
  values.fields = std::string(fields->GetValue().utf8_str());
  values.locked = locked->GetValue();
  return values;
}

void ProfileGui::on_update() {
  // On success Close runs the same close handler as Cancel, which destroys the window.
  if (editor_->update(form_values())) Close();
}

ProfileGui* show_profile_editor(std::shared_ptr<Account> account) {
  auto editor = ProfileEditor::open(std::move(account));
  if (!editor) return nullptr;
  // The window takes ownership of the editor; the returned pointer refers to a window that
  // destroys itself on close.
  auto* gui = new ProfileGui(std::move(editor));
  gui->Show();
  return gui;
}

}  // namespace quelto
