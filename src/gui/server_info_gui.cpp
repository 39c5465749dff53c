/*
 * Shows a server's description of itself in a read-only box, fetched asynchronously. load_info
 * runs once at construction and again on each Refresh. Each fetch callback holds only a weak_ptr
 * to alive_, a shared cell pointing at the window. The window nulls that cell on close and in its
 * destructor, so a late result is dropped instead of reaching a dead window. display_info formats
 * the reply with show_instance_info, shows it from the top and speaks the summary.
 */
#include "gui/server_info_gui.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "base/speech.h"
#include "gui/accessibility.h"
#include "gui/theme.h"
#include "tools/server_info.h"

namespace quelto {

InstanceViewerDialog::InstanceViewerDialog(std::shared_ptr<Account> account,
                                           std::optional<std::string> instance_url)
    : wxDialog(nullptr, wxID_ANY, wxString::FromUTF8(instance_viewer_title(instance_url)), wxDefaultPosition,
               wxSize(500, 400), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      account_(std::move(account)),
      instance_url_(std::move(instance_url)),
      alive_(std::make_shared<InstanceViewerDialog*>(this)) {
  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);
  auto* label = new wxStaticText(panel, wxID_ANY, "&Instance Information");
  box->Add(label, 0, wxALL, 5);
  text = new wxTextCtrl(panel, wxID_ANY, "Loading...", wxDefaultPosition, wxSize(480, 300),
                        wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP);
  set_accessible_name(text, "Instance Information");
  box->Add(text, 1, wxEXPAND | wxALL, 5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  refresh = new wxButton(panel, wxID_ANY, "&Refresh");
  set_accessible_name(refresh, "Refresh");
  close = new wxButton(panel, wxID_CANCEL, "&Close");
  set_accessible_name(close, "Close");
  buttons->Add(refresh, 0, wxALL, 5);
  buttons->Add(close, 0, wxALL, 5);
  box->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);
  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  SetSizer(outer);
  SetSize(wxSize(500, 400));

  refresh->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { load_info(); });
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
  Bind(wxEVT_CLOSE_WINDOW, &InstanceViewerDialog::on_close_window, this);
  // Escape maps to wxID_CANCEL, the Close button's id, so it closes the window as well.
  SetEscapeId(wxID_CANCEL);
  apply_theme(this);
  // The first fetch starts at once; the placeholder text stays until the result arrives.
  load_info();
}

InstanceViewerDialog::~InstanceViewerDialog() {
  *alive_ = nullptr;
}

void InstanceViewerDialog::load_info() {
  text->SetValue("Loading instance information...");
  // A weak copy, so a pending fetch does not keep the cell alive after the window releases it.
  std::weak_ptr<InstanceViewerDialog*> alive = alive_;
  fetch_instance_info(account_, instance_url_, [alive](ojson info) {
    auto window = alive.lock();
    // Two ways to be gone: the cell itself freed, or the cell nulled by close or the destructor.
    if (!window || !*window) return;
    (*window)->display_info(info);
  });
}

void InstanceViewerDialog::display_info(const ojson& info) {
  InstanceInfoShown shown = show_instance_info(info);
  text->SetValue(wxString::FromUTF8(shown.text));
  // Puts the caret at the start, so reading begins at the top of the description.
  text->SetInsertionPoint(0);
  speak(shown.spoken);
}

void InstanceViewerDialog::on_close_window(wxCloseEvent&) {
  *alive_ = nullptr;
  Destroy();
}

InstanceViewerDialog* view_instance(std::shared_ptr<Account> account,
                                    std::optional<std::string> instance_url) {
  // The returned pointer is valid only until the window closes and destroys itself.
  auto* viewer = new InstanceViewerDialog(std::move(account), std::move(instance_url));
  viewer->Show();
  return viewer;
}

}  // namespace quelto
