/*
 * Builds the modeless search window, runs one search with the typed text, and hands any result to
 * the user view. The constructor lays out the field and buttons and binds both Enter and the
 * Search button to on_search, while Cancel and closing the window destroy it. on_search hides the
 * window, runs run_search only when the account is an AccountSession, opens show_user_view_gui
 * when a listing comes back, then destroys itself either way.
 */
#include "gui/search_gui.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "accounts/account_session.h"
#include "gui/accessibility.h"
#include "gui/theme.h"
#include "gui/user_view_gui.h"

namespace quelto {

// account_ is cast from keep_, which works because keep_ is declared first and so is filled before
// the cast; account_ is null when the account is not an AccountSession.
SearchGui::SearchGui(std::shared_ptr<Account> account, SearchKind kind)
    : wxDialog(nullptr, wxID_ANY, "Search", wxDefaultPosition, wxSize(350, 200)),
      keep_(std::move(account)),
      account_(std::dynamic_pointer_cast<AccountSession>(keep_)),
      kind_(kind) {
  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(new wxStaticText(panel, wxID_ANY, "Search text"), 0, wxALL, 5);
  text = new wxTextCtrl(panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                        wxTE_PROCESS_ENTER | wxTE_DONTWRAP);
  set_accessible_name(text, "Search text");
  box->Add(text, 0, wxEXPAND | wxALL, 5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  search_btn = new wxButton(panel, wxID_ANY, "&Search");
  cancel_btn = new wxButton(panel, wxID_CANCEL, "&Cancel");
  set_accessible_name(search_btn, "Search");
  set_accessible_name(cancel_btn, "Cancel");
  buttons->Add(search_btn, 0, wxALL, 5);
  buttons->Add(cancel_btn, 0, wxALL, 5);
  box->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);
  search_btn->SetDefault();
  SetDefaultItem(search_btn);
  search_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_search(); });
  // wxTE_PROCESS_ENTER on the field makes Enter raise this event, so pressing Enter in the field
  // searches too.
  text->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { on_search(); });
  cancel_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Destroy(); });
  // The window is modeless, so closing destroys it instead of ending a modal loop.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });

  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  SetSizer(outer);
  SetSize(wxSize(350, 200));
  text->SetFocus();
  apply_theme(this);
}

void SearchGui::on_search() {
  const std::string typed(text->GetValue().utf8_str());
  // The window goes first: the search may open windows of its own.
  Hide();
  std::optional<UserListing> found;
  // With no session, found stays empty and no view opens.
  if (account_) found = run_search(*account_, kind_, typed);
  // The view gets keep_, the account pointer as it was passed in.
  if (found) show_user_view_gui(keep_, std::move(found->users), found->title);
  // Destroyed whether or not anything was found, so each window runs one search.
  Destroy();
}

void show_search(const std::shared_ptr<Account>& account, SearchKind kind) {
  if (!account || !search_kind_available(kind)) return;
  // The window owns itself and is freed by its own Destroy calls.
  auto* dialog = new SearchGui(account, kind);
  dialog->Show();
}

}  // namespace quelto
