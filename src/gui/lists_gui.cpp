/*
 * Two dialogs over a ListsManager: a modeless list of lists and a modal form that creates or edits
 * one. ListsGui owns the manager and refills its rows from manager_->rows() through add_items
 * after each change that succeeds. The form gets the manager by reference and saves through
 * save_list, ending with wxID_OK only on success, which is what makes ListsGui refill. show_lists
 * returns null when ListsManager::open gives no manager.
 */
#include "gui/lists_gui.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui/accessibility.h"
#include "gui/theme.h"
#include "gui/user_view_gui.h"
#include "tools/lists.h"

namespace quelto {

namespace {

wxButton* named_button(wxWindow* parent, int id, const std::string& label) {
  auto* button = new wxButton(parent, id, wxString::FromUTF8(label));
  // The accessible name is the label with its mnemonic removed.
  set_accessible_name(button, label_without_mnemonic(label));
  return button;
}

}  // namespace

ListsGui::ListsGui(std::unique_ptr<ListsManager> manager)
    : wxDialog(nullptr, wxID_ANY, "Lists", wxDefaultPosition, wxSize(350, 200),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      manager_(std::move(manager)) {
  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(new wxStaticText(panel, wxID_ANY, "&Lists"), 0, wxALL, 10);
  list = new wxListBox(panel, wxID_ANY);
  set_accessible_name(list, "Lists");
  box->Add(list, 1, wxEXPAND | wxALL, 10);

  load = named_button(panel, wxID_ANY, manager_->first_button_label());
  load->SetDefault();
  // Load starts disabled; add_items enables it once there is at least one row.
  load->Disable();
  box->Add(load, 0, wxALL, 10);
  // Outside manage mode the four buttons stay null, and set_buttons skips them.
  if (manager_->mode() == ListsManager::Mode::manage) {
    new_list = named_button(panel, wxID_ANY, "&New list");
    edit = named_button(panel, wxID_ANY, "&Edit list");
    members = named_button(panel, wxID_ANY, "&View list members");
    remove = named_button(panel, wxID_ANY, "&Remove list");
    for (wxButton* button : {new_list, edit, members, remove}) box->Add(button, 0, wxALL, 10);
    members->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_members(); });
    new_list->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_new(); });
    edit->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_edit(); });
    remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_remove(); });
  }
  cancel = named_button(panel, wxID_CANCEL, "&Cancel");
  box->Add(cancel, 0, wxALL, 10);
  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  SetSizer(outer);
  SetSize(wxSize(350, 200));
  // The buttons must all be reachable: the window grows to hold them.
  SetMinSize(GetBestSize());

  list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { on_list_change(); });
  list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { on_load(); });
  load->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_load(); });
  // Cancel goes through Close so that on_close_window destroys the modeless dialog, the same path
  // as the close box and Escape.
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
  Bind(wxEVT_CLOSE_WINDOW, &ListsGui::on_close_window, this);
  SetEscapeId(wxID_CANCEL);
  SetDefaultItem(load);

  add_items();
  list->SetFocus();
  apply_theme(this);
}

ListsGui::~ListsGui() = default;

void ListsGui::set_buttons(bool any) {
  // new_list is left out, so it stays enabled: creating a list does not need a selection.
  for (wxButton* button : {load, edit, members, remove})
    if (button) button->Enable(any);
}

void ListsGui::add_items() {
  list->Clear();
  // The rows are rebuilt from the manager each time, and the first is selected so the buttons have
  // a row to act on.
  for (const auto& row : manager_->rows()) list->Append(wxString::FromUTF8(row));
  if (list->GetCount() > 0) {
    list->SetSelection(0);
    on_list_change();
  } else {
    set_buttons(false);
  }
}

void ListsGui::on_list_change() {
  // Enabled by whether there are any rows, not by the selection; each handler still returns on
  // wxNOT_FOUND.
  set_buttons(list->GetCount() > 0);
}

void ListsGui::on_load() {
  const int row = list->GetSelection();
  if (row == wxNOT_FOUND) return;
  // The dialog closes only when the manager reports the load done; otherwise it stays open for
  // another choice.
  if (manager_->load(row)) Close();
}

void ListsGui::run_form(const nlohmann::json* editing) {
  std::optional<nlohmann::json> record;
  // The record is copied so the form owns it; with no record the form creates a new list.
  if (editing) record = *editing;
  NewListGui form(*manager_, record);
  // Only a save that succeeded ends with wxID_OK, so Cancel leaves the rows as they were.
  if (form.ShowModal() == wxID_OK) add_items();
}

void ListsGui::on_new() {
  run_form(nullptr);
}

void ListsGui::on_edit() {
  const int row = list->GetSelection();
  if (row == wxNOT_FOUND) return;
  // The selected row is used as an index into manager_->lists(), so rows() and lists() must be in
  // the same order.
  run_form(&manager_->lists()[static_cast<std::size_t>(row)]);
}

void ListsGui::on_remove() {
  const int row = list->GetSelection();
  if (row == wxNOT_FOUND) return;
  if (manager_->remove(row)) add_items();
}

// The members in the user viewer, shown modally over the lists dialog.
void ListsGui::on_members() {
  const int row = list->GetSelection();
  // With no selection -1 is passed; when no users come back, no viewer opens.
  auto users = manager_->members(row == wxNOT_FOUND ? -1 : row);
  if (!users) return;
  UserViewGui viewer(manager_->account(), std::move(*users), "List members");
  // With a single user the focus goes to the viewer's text, otherwise to its list; once the modal
  // viewer closes, focus returns to the lists.
  if (viewer.users().size() == 1)
    viewer.text->SetFocus();
  else
    viewer.list->SetFocus();
  viewer.ShowModal();
  list->SetFocus();
}

void ListsGui::refresh_lists() {
  manager_->refresh();
  add_items();
}

void ListsGui::on_close_window(wxCloseEvent&) {
  Destroy();
}

NewListGui::NewListGui(ListsManager& manager, std::optional<nlohmann::json> editing)
    : wxDialog(nullptr, wxID_ANY, wxString::FromUTF8(list_form_title(editing ? &*editing : nullptr)),
               wxDefaultPosition, wxSize(350, 200)),
      manager_(manager),
      editing_(std::move(editing)) {
  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(new wxStaticText(panel, wxID_ANY, "Name of list"), 0, wxLEFT | wxTOP | wxRIGHT, 5);
  const std::string initial = editing_ ? list_form_name(*editing_) : std::string();
  name = new wxTextCtrl(panel, wxID_ANY, wxString::FromUTF8(initial), wxDefaultPosition, wxDefaultSize,
                        wxTE_DONTWRAP | wxTE_PROCESS_ENTER);
  set_accessible_name(name, "Name of list");
  box->Add(name, 0, wxEXPAND | wxALL, 5);

  box->Add(new wxStaticText(panel, wxID_ANY, "Show replies to"), 0, wxLEFT | wxTOP | wxRIGHT, 5);
  wxArrayString labels;
  for (const auto& choice : replies_policy_choices()) labels.Add(choice.label);
  replies = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, labels);
  // A new list starts on the second choice, row 1.
  replies->SetSelection(editing_ ? replies_policy_row(*editing_) : 1);
  set_accessible_name(replies, "Show replies to");
  box->Add(replies, 0, wxEXPAND | wxALL, 5);

  exclusive = new wxCheckBox(panel, wxID_ANY, "&Hide list members from home timeline");
  set_accessible_name(exclusive, "Hide list members from home timeline");
  exclusive->SetValue(editing_ && list_exclusive(*editing_));
  box->Add(exclusive, 0, wxALL, 5);

  create = named_button(panel, wxID_ANY, editing_ ? "&Edit list" : "&Create list");
  create->SetDefault();
  box->Add(create, 0, wxALL, 5);
  cancel = named_button(panel, wxID_CANCEL, "&Cancel");
  box->Add(cancel, 0, wxALL, 5);
  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  SetSizer(outer);
  SetMinSize(wxSize(350, 200));
  Fit();
  SetDefaultItem(create);
  SetEscapeId(wxID_CANCEL);

  create->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_create(); });
  // Enter in the name field saves like the Create button; a failed save leaves the form open.
  name->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { on_create(); });
  name->SetFocus();
}

void NewListGui::on_create() {
  if (manager_.save_list(editing_ ? &*editing_ : nullptr, std::string(name->GetValue().utf8_str()),
                         replies->GetSelection(), exclusive->GetValue()))
    EndModal(wxID_OK);
}

ListsGui* show_lists(std::shared_ptr<Account> account, UserPtr user, bool add) {
  auto manager = ListsManager::open(std::move(account), std::move(user), add);
  // No manager means no window, and null is returned.
  if (!manager) return nullptr;
  auto* dialog = new ListsGui(std::move(manager));
  dialog->Show();
  return dialog;
}

}  // namespace quelto
