/*
 * Runs the discovery window for one account. The constructor picks the Bluesky or other category
 * table, builds the list and the action buttons, and loads the first category. load_category shows
 * a loading row and runs load_explore_category on requests_; its callback, on_load_complete, fills
 * items_ and the rows, and loading_ blocks another load until then. The actions read the chosen
 * result through selected(), which maps list rows onto items_. requests_ is closed in close_window
 * and in the destructor.
 */
#include "gui/explore_gui.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "accounts/account_session.h"
#include "gui/accessibility.h"
#include "gui/list_rows.h"
#include "gui/theme.h"
#include "gui/user_view_gui.h"
#include "gui/view_gui.h"

namespace quelto {

ExploreDialog::ExploreDialog(std::shared_ptr<Account> account)
    : wxDialog(nullptr, wxID_ANY, "Explore", wxDefaultPosition, wxSize(500, 400),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      keep_(std::move(account)),
      account_(std::dynamic_pointer_cast<AccountSession>(keep_)) {
  // Without a session the window uses the non-Bluesky table and title.
  bluesky_ = account_ && explore_is_bluesky(*account_);
  SetTitle(wxString::FromUTF8(explore_title(bluesky_)));
  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(new wxStaticText(panel, wxID_ANY, "&Category"), 0, wxLEFT | wxTOP, 5);
  wxArrayString labels;
  for (const auto& entry : explore_categories(bluesky_)) labels.Add(wxString::FromUTF8(entry.label));
  category = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, labels);
  // The first category is preselected, and it is loaded at the end of the constructor.
  category->SetSelection(0);
  set_accessible_name(category, "Category");
  box->Add(category, 0, wxEXPAND | wxALL, 5);
  box->Add(new wxStaticText(panel, wxID_ANY, "&Results"), 0, wxLEFT | wxTOP, 5);
  results = new wxListBox(panel, wxID_ANY, wxDefaultPosition, wxSize(480, 200));
  use_fixed_row_height(results);
  set_accessible_name(results, "Results");
  box->Add(results, 1, wxEXPAND | wxALL, 5);

  auto* actions = new wxBoxSizer(wxHORIZONTAL);
  view_btn = new wxButton(panel, wxID_ANY, "&View");
  follow_btn = new wxButton(panel, wxID_ANY, "&Follow");
  timeline_btn = new wxButton(panel, wxID_ANY, "Open &Timeline");
  browser_btn = new wxButton(panel, wxID_ANY, "Open in &Browser");
  for (wxButton* button : {view_btn, follow_btn, timeline_btn, browser_btn}) {
    set_accessible_name(button, label_without_mnemonic(std::string(button->GetLabel().utf8_str())));
    actions->Add(button, 0, wxALL, 5);
  }
  box->Add(actions, 0, wxALIGN_CENTER);
  auto* more = new wxBoxSizer(wxHORIZONTAL);
  refresh_btn = new wxButton(panel, wxID_ANY, "&Refresh");
  close_btn = new wxButton(panel, wxID_CANCEL, "&Close");
  set_accessible_name(refresh_btn, "Refresh");
  set_accessible_name(close_btn, "Close");
  more->Add(refresh_btn, 0, wxALL, 5);
  more->Add(close_btn, 0, wxALL, 5);
  box->Add(more, 0, wxALIGN_CENTER);

  category->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { load_category(category->GetSelection()); });
  results->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { update_buttons(); });
  view_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_view(); });
  results->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { on_view(); });
  follow_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_follow(); });
  timeline_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_open_timeline(); });
  browser_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_open_browser(); });
  refresh_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_refresh(); });
  close_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { close_window(); });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { close_window(); });

  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  SetSizer(outer);
  SetSize(wxSize(500, 400));
  apply_theme(this);
  // The buttons are set for the empty list before the first load starts.
  update_buttons();
  load_category(0);
  category->SetFocus();
}

ExploreDialog::~ExploreDialog() {
  requests_.close();
}

void ExploreDialog::load_category(int index) {
  // A category change or a Refresh during a load is ignored until the running load completes.
  if (loading_) return;
  const auto& table = explore_categories(bluesky_);
  // An index out of range, including wxNOT_FOUND (-1), does nothing.
  if (index < 0 || index >= static_cast<int>(table.size())) return;
  current_category_ = table[static_cast<std::size_t>(index)].key;
  loading_ = true;
  results->Clear();
  results->Append(kExploreLoading);
  // items_ is cleared along with the rows, so selected() finds nothing while the loading row is
  // shown.
  items_.clear();
  update_buttons();
  // Without a session the load completes at once with an error row, and no request runs.
  if (!account_) {
    on_load_complete(ExploreLoad{{}, "Platform not available"});
    return;
  }
  // The worker captures its own shared_ptr and the key by value, so it reads no dialog members
  // while it runs.
  requests_.run<ExploreLoad>(
      [account = account_, key = current_category_] { return load_explore_category(*account, key); },
      [this](ExploreLoad load) { on_load_complete(std::move(load)); });
}

void ExploreDialog::on_load_complete(ExploreLoad load) {
  // loading_ is cleared first, so even an error or an empty result allows the next load.
  loading_ = false;
  results->Clear();
  // Error and empty results leave items_ empty and show one message row with nothing selected, so
  // the buttons keep the state set when the load began.
  if (load.error) {
    results->Append(wxString::FromUTF8(explore_error_row(*load.error)));
    return;
  }
  items_ = std::move(load.items);
  if (items_.empty()) {
    results->Append(kExploreEmpty);
    return;
  }
  std::vector<std::string> rows;
  // Rows are built in items_ order, so list row n is items_[n].
  for (const auto& item : items_) rows.push_back(explore_row(current_category_, item));
  replace_rows(results, rows);
  results->SetSelection(0);
  update_buttons();
}

const ExploreResult* ExploreDialog::selected() const {
  const int row = results->GetSelection();
  // A row past items_ is the single loading, error or empty row, which has no result behind it.
  if (row == wxNOT_FOUND || row >= static_cast<int>(items_.size())) return nullptr;
  return &items_[static_cast<std::size_t>(row)];
}

void ExploreDialog::update_buttons() {
  // explore_buttons decides from the category and from whether any row is selected.
  const auto state = explore_buttons(current_category_, results->GetSelection() != wxNOT_FOUND);
  view_btn->Enable(state.view);
  follow_btn->Enable(state.follow);
  timeline_btn->Enable(state.open_timeline);
  browser_btn->Enable(state.open_browser);
}

// A user in the user viewer, a trending post in the post viewer; the
// dialog stays open.
void ExploreDialog::on_view() {
  const auto* item = selected();
  // The category's view permission is checked again because a double-click reaches here whatever
  // the button state.
  if (!item || !account_ || !explore_buttons(current_category_, true).view) return;
  if (item->user) {
    show_user_view_gui(account_, {item->user}, "User Profile");
  } else if (item->post) {
    show_view_gui(account_, item->post);
  }
}

void ExploreDialog::on_follow() {
  const auto* item = selected();
  if (!item || !account_ || !explore_buttons(current_category_, true).follow) return;
  explore_follow(*account_, *item);
}

void ExploreDialog::on_open_timeline() {
  const auto* item = selected();
  if (!item || !account_) return;
  // The window closes only when explore_open_timeline reports success.
  if (explore_open_timeline(*account_, current_category_, *item)) close_window();
}

void ExploreDialog::on_open_browser() {
  const auto* item = selected();
  // The browser action is limited to the trending_links category here as well as by the button
  // state.
  if (!item || !account_ || current_category_ != "trending_links") return;
  explore_open_browser(*account_, *item);
}

void ExploreDialog::on_refresh() {
  // Reloads the category shown in the choice; this is ignored while a load runs.
  load_category(category->GetSelection());
}

void ExploreDialog::close_window() {
  requests_.close();
  // IsBeingDeleted covers a close event raised while the window is already being destroyed.
  if (!IsBeingDeleted()) Destroy();
}

ExploreDialog* show_explore(const std::shared_ptr<Account>& account) {
  if (!account) return nullptr;
  auto* dialog = new ExploreDialog(account);
  dialog->Show();
  return dialog;
}

}  // namespace quelto
