/*
 * Two dialogs for a Mastodon account's server-side filters, both working through one ServerFilters
 * object that the list dialog owns. When filters are not available, ServerFiltersDialog shows only
 * a notice and a Close button. Otherwise it shows a list filled from ServerFilters::rows, with
 * Add, Edit, Delete, Refresh and Close buttons. Add and Edit open EditFilterDialog modally on the
 * same ServerFilters. That form fills itself from filter_form_values, reads its values back
 * through form_values, and ends with OK only when the save succeeds, after which the list reloads.
 * show_server_filters_dialog runs the list dialog modally over the main window.
 */
#include "gui/filters_gui.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/application.h"
#include "base/config.h"
#include "base/speech.h"
#include "gui/accessibility.h"
#include "gui/main_window.h"
#include "tools/filters.h"

namespace quelto {

namespace {

wxButton* named_button(wxWindow* parent, int id, const std::string& label) {
  auto* button = new wxButton(parent, id, wxString::FromUTF8(label));
  set_accessible_name(button, label_without_mnemonic(label));
  return button;
}

// Missing preferences mean wrapping is on, matching the default of true.
bool word_wrap() {
  auto& app = get_app();
  return !app.prefs || app.prefs->get<bool>("word_wrap", true);
}

void finish_layout(wxDialog* dialog, wxPanel* panel, wxSizer* box, const wxSize& size) {
  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  dialog->SetSizer(outer);
  dialog->SetSize(size);
  // The minimum size is taken after the sizers are set, so the window cannot shrink below its
  // laid-out controls.
  dialog->SetMinSize(dialog->GetBestSize());
}

}  // namespace

ServerFiltersDialog::ServerFiltersDialog(wxWindow* parent, std::shared_ptr<Account> account)
    : wxDialog(parent, wxID_ANY, "Server Filters", wxDefaultPosition, wxSize(500, 400),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      filters_(std::make_unique<ServerFilters>(std::move(account))) {
  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);
  // Escape maps to wxID_CANCEL in both layouts. That is the Close button's id, so the dialog's
  // default handling ends the modal loop without any binding.
  SetEscapeId(wxID_CANCEL);
  // In the unavailable layout, list and the action buttons stay null and nothing is bound, and the
  // early return skips load_filters.
  if (!filters_->available()) {
    auto* notice =
        new wxStaticText(panel, wxID_ANY, "Server filters are only available for Mastodon accounts.");
    box->Add(notice, 0, wxALL, 10);
    close = named_button(panel, wxID_CANCEL, "&Close");
    box->Add(close, 0, wxALIGN_CENTER | wxALL, 10);
    finish_layout(this, panel, box, wxSize(500, 400));
    close->SetFocus();
    return;
  }
  box->Add(new wxStaticText(panel, wxID_ANY, "&Filters:"), 0, wxALL, 5);
  list = new wxListBox(panel, wxID_ANY, wxDefaultPosition, wxSize(450, 200));
  set_accessible_name(list, "Filters");
  box->Add(list, 1, wxEXPAND | wxALL, 5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  add = named_button(panel, wxID_ANY, "&Add");
  edit = named_button(panel, wxID_ANY, "&Edit");
  remove = named_button(panel, wxID_ANY, "&Delete");
  refresh = named_button(panel, wxID_ANY, "&Refresh");
  close = named_button(panel, wxID_CANCEL, "&Close");
  for (wxButton* button : {add, edit, remove, refresh, close}) buttons->Add(button, 0, wxALL, 5);
  box->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);
  finish_layout(this, panel, box, wxSize(500, 400));

  add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_add(); });
  edit->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_edit(); });
  remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_delete(); });
  refresh->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { load_filters(); });
  // Loads once on open; Refresh reloads the same way.
  load_filters();
  list->SetFocus();
}

ServerFiltersDialog::~ServerFiltersDialog() = default;

void ServerFiltersDialog::load_filters() {
  list->Clear();
  filters_->load();
  // on_edit indexes filters_->filters() by the selected list row, so it relies on the rows
  // appended here.
  for (const auto& row : filters_->rows()) list->Append(wxString::FromUTF8(row));
  if (list->GetCount() > 0) list->SetSelection(0);
}

void ServerFiltersDialog::on_add() {
  // std::nullopt opens a blank Add form; the list reloads only after a successful save.
  EditFilterDialog form(this, *filters_, std::nullopt);
  if (form.ShowModal() == wxID_OK) load_filters();
}

void ServerFiltersDialog::on_edit() {
  const int row = list->GetSelection();
  // With no selection, or a row past the filter list, a message is spoken instead of opening the
  // form.
  if (row == wxNOT_FOUND || static_cast<std::size_t>(row) >= filters_->filters().size()) {
    speak("No filter selected");
    return;
  }
  // The form gets the selected filter's JSON copied into its optional.
  EditFilterDialog form(this, *filters_, filters_->filters()[static_cast<std::size_t>(row)]);
  if (form.ShowModal() == wxID_OK) load_filters();
}

void ServerFiltersDialog::on_delete() {
  const int row = list->GetSelection();
  // -1 is sent when nothing is selected, and remove decides; when it fails, the list stays as it
  // was.
  if (!filters_->remove(row == wxNOT_FOUND ? -1 : row)) return;
  // After a removal the list is rebuilt from the current rows without calling load again.
  list->Clear();
  for (const auto& shown : filters_->rows()) list->Append(wxString::FromUTF8(shown));
  if (list->GetCount() > 0) list->SetSelection(0);
}

EditFilterDialog::EditFilterDialog(wxWindow* parent, ServerFilters& filters,
                                   std::optional<nlohmann::json> filter)
    : wxDialog(parent, wxID_ANY, filter ? "Edit Filter" : "Add Filter", wxDefaultPosition, wxSize(450, 500),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      filters_(filters),
      filter_(std::move(filter)) {
  // A null filter gives the values of a blank Add form. The title, check boxes and choices below
  // all start from these values.
  const FilterFormValues values = filter_form_values(filter_ ? &*filter_ : nullptr);
  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);

  auto* title_row = new wxBoxSizer(wxHORIZONTAL);
  title_row->Add(new wxStaticText(panel, wxID_ANY, "&Title:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  title =
      new wxTextCtrl(panel, wxID_ANY, wxString::FromUTF8(values.title), wxDefaultPosition, wxSize(300, -1));
  set_accessible_name(title, "Title");
  title_row->Add(title, 1, wxEXPAND | wxALL, 5);
  box->Add(title_row, 0, wxEXPAND);

  box->Add(new wxStaticText(panel, wxID_ANY, "&Keywords (one per line):"), 0, wxLEFT | wxTOP | wxRIGHT, 5);
  keywords = new wxTextCtrl(panel, wxID_ANY, wxString::FromUTF8(values.keywords), wxDefaultPosition,
                            wxSize(400, 100), wxTE_MULTILINE | (word_wrap() ? wxTE_WORDWRAP : wxTE_DONTWRAP));
  set_accessible_name(keywords, "Keywords (one per line)");
  box->Add(keywords, 1, wxEXPAND | wxALL, 5);

  whole_word = new wxCheckBox(panel, wxID_ANY, "Match &whole word only");
  set_accessible_name(whole_word, "Match whole word only");
  whole_word->SetValue(values.whole_word);
  box->Add(whole_word, 0, wxALL, 5);

  box->Add(new wxStaticText(panel, wxID_ANY, "Filter &contexts:"), 0, wxLEFT | wxTOP | wxRIGHT, 5);
  const auto& table = filter_contexts();
  // One check box per filter_contexts entry, in table order; values.contexts and form_values use
  // the same index i.
  for (std::size_t i = 0; i < table.size(); ++i) {
    auto* box_of = new wxCheckBox(panel, wxID_ANY, table[i].label);
    set_accessible_name(box_of, table[i].label);
    box_of->SetValue(values.contexts[i]);
    contexts.push_back(box_of);
    box->Add(box_of, 0, wxLEFT, 20);
  }

  // Adds a labelled choice row to box and returns the control; `selected` is the starting row
  // taken from values.
  auto choice_row = [&](const char* label, const char* name, const wxArrayString& choices, int selected) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(panel, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* choice = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, choices);
    choice->SetSelection(selected);
    set_accessible_name(choice, name);
    row->Add(choice, 1, wxALL, 5);
    box->Add(row, 0, wxEXPAND);
    return choice;
  };
  wxArrayString action_labels;
  for (const auto& a : filter_actions()) action_labels.Add(a.label);
  action = choice_row("&Action:", "Action", action_labels, values.action_row);
  wxArrayString expiry_labels;
  for (const auto& e : filter_expiries()) expiry_labels.Add(e.label);
  expires = choice_row("E&xpires:", "Expires", expiry_labels, values.expiry_row);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  save = named_button(panel, wxID_OK, "&Save");
  save->SetDefault();
  cancel = named_button(panel, wxID_CANCEL, "&Cancel");
  buttons->Add(save, 0, wxALL, 5);
  buttons->Add(cancel, 0, wxALL, 5);
  box->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);
  finish_layout(this, panel, box, wxSize(450, 500));
  // Enter triggers Save.
  SetDefaultItem(save);
  SetEscapeId(wxID_CANCEL);

  // Only Save is bound; Cancel ends the modal loop through the dialog's default wxID_CANCEL
  // handling.
  save->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_save(); });
  title->SetFocus();
}

FilterFormValues EditFilterDialog::form_values() const {
  FilterFormValues values;
  values.title = std::string(title->GetValue().utf8_str());
  values.keywords = std::string(keywords->GetValue().utf8_str());
  values.whole_word = whole_word->GetValue();
  // contexts was filled in filter_contexts order, so index i maps back to the same context.
  for (std::size_t i = 0; i < contexts.size(); ++i) values.contexts[i] = contexts[i]->GetValue();
  values.action_row = action->GetSelection();
  values.expiry_row = expires->GetSelection();
  return values;
}

void EditFilterDialog::on_save() {
  // A null filter_ means a new filter. A failed save keeps the form open with what was typed, and
  // success returns wxID_OK so the caller reloads.
  if (filters_.save(form_values(), filter_ ? &*filter_ : nullptr)) EndModal(wxID_OK);
}

void show_server_filters_dialog(const std::shared_ptr<Account>& account) {
  // The dialog lives on the stack: ShowModal blocks until Close or Escape, and the dialog and its
  // ServerFilters are gone on return.
  ServerFiltersDialog dialog(window, account);
  dialog.ShowModal();
}

}  // namespace quelto
