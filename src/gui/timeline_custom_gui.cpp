/*
 * Builds and runs the modeless window for adding a custom timeline to one account. The constructor
 * lays out a list, plus a search row for Bluesky accounts, and then fills it. Mastodon's fixed
 * catalog is filled at once; Bluesky's saved feeds come through a background request. Loads and
 * searches go through start, which clears the list and hands the work to requests_; each result
 * comes back to fill. fill stores the entries that on_add indexes by list row. close_window closes
 * requests_ before destroying the window, and the destructor closes it as well.
 */
#include "gui/timeline_custom_gui.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "accounts/account_session.h"
#include "base/speech.h"
#include "gui/accessibility.h"
#include "gui/ask.h"
#include "gui/list_rows.h"
#include "gui/main_window.h"
#include "gui/theme.h"

namespace quelto {

namespace {

// Strips the same six whitespace characters from both ends. For example, "  cats \n" becomes
// "cats", and an all-blank string becomes empty.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

}  // namespace

CustomTimelinesDialog::CustomTimelinesDialog(std::shared_ptr<Account> account)
    : wxDialog(nullptr, wxID_ANY, "Add Custom Timeline", wxDefaultPosition, wxSize(500, 400),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      keep_(std::move(account)),
      account_(std::dynamic_pointer_cast<AccountSession>(keep_)) {
  // account_ is null when the account is not an AccountSession. Then bluesky_ stays false, the
  // list stays empty, and Add and Search do nothing.
  bluesky_ = account_ && catalog_is_bluesky(*account_);
  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);
  if (bluesky_) {
    box->Add(new wxStaticText(panel, wxID_ANY, "Search feeds (leave empty for your saved feeds):"), 0, wxALL,
             5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // wxTE_PROCESS_ENTER makes Enter in the search box raise wxEVT_TEXT_ENTER, which is bound to
    // on_search below.
    search_text = new wxTextCtrl(panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    set_accessible_name(search_text, "Search feeds");
    row->Add(search_text, 1, wxEXPAND | wxRIGHT, 5);
    search_btn = new wxButton(panel, wxID_ANY, "&Search");
    set_accessible_name(search_btn, "Search");
    row->Add(search_btn, 0);
    box->Add(row, 0, wxEXPAND | wxALL, 5);
    box->Add(new wxStaticText(panel, wxID_ANY, "Available Feeds:"), 0, wxALL, 5);
    search_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_search(); });
    search_text->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { on_search(); });
  } else {
    box->Add(new wxStaticText(panel, wxID_ANY, "Available Timelines:"), 0, wxALL, 5);
  }
  list = new wxListBox(panel, wxID_ANY, wxDefaultPosition, wxSize(450, 200));
  use_fixed_row_height(list);
  set_accessible_name(list, bluesky_ ? "Available Feeds" : "Available Timelines");
  box->Add(list, 1, wxEXPAND | wxALL, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  // The click is bound to on_add, so the button does not end the dialog the stock OK way. The
  // window closes only when on_add succeeds.
  add_btn = new wxButton(panel, wxID_OK, "&Add");
  cancel_btn = new wxButton(panel, wxID_CANCEL, "&Cancel");
  set_accessible_name(add_btn, "Add");
  set_accessible_name(cancel_btn, "Cancel");
  buttons->Add(add_btn, 0, wxALL, 5);
  buttons->Add(cancel_btn, 0, wxALL, 5);
  box->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);
  add_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_add(); });
  cancel_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { close_window(); });
  list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { on_add(); });
  // Closing from the title bar takes the same path as Cancel, so requests_ is closed before
  // Destroy.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { close_window(); });

  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  SetSizer(outer);
  SetSize(wxSize(500, 400));
  apply_theme(this);

  if (bluesky_) {
    search_text->SetFocus();
    // Bluesky starts by loading the saved feeds in the background. Mastodon's catalog is computed
    // here and filled right away.
    load_saved_feeds();
  } else {
    if (account_) fill(mastodon_catalog(*account_));
    list->SetFocus();
  }
}

CustomTimelinesDialog::~CustomTimelinesDialog() {
  requests_.close();
}

// The old rows and entries are cleared first, so Add cannot pick an entry from an earlier load
// while the new one runs.
void CustomTimelinesDialog::start(std::function<std::vector<CatalogEntry>()> work) {
  entries_.clear();
  list->Clear();
  requests_.run<std::vector<CatalogEntry>>(
      std::move(work), [this](std::vector<CatalogEntry> found) { fill(std::move(found)); });
}

void CustomTimelinesDialog::load_saved_feeds() {
  if (!account_) return;
  speak("Loading saved feeds...");
  // The lambda holds its own copy of the shared_ptr, so the account stays alive for as long as the
  // work does.
  start([account = account_] { return saved_feed_catalog(*account); });
}

void CustomTimelinesDialog::on_search() {
  if (!account_ || !bluesky_) return;
  const std::string query = trimmed(std::string(search_text->GetValue().utf8_str()));
  // An empty or blank query goes back to the saved feeds instead of searching for nothing.
  if (query.empty()) {
    load_saved_feeds();
    return;
  }
  speak("Searching...");
  start([account = account_, query] { return feed_search_catalog(*account, query); });
}

void CustomTimelinesDialog::fill(std::vector<CatalogEntry> found) {
  // The rows are built from entries_ in the same order, so list row i stands for entries_[i].
  // on_add depends on this.
  entries_ = std::move(found);
  std::vector<std::string> rows;
  for (const auto& entry : entries_) rows.push_back(catalog_row(entry, bluesky_));
  replace_rows(list, rows);
  if (!rows.empty()) list->SetSelection(0);
  // The Mastodon kinds are fixed: their count is not news.
  if (bluesky_) speak(catalog_count_text(rows.size()));
}

void CustomTimelinesDialog::on_add() {
  if (!account_) return;
  const int selected = list->GetSelection();
  std::optional<std::size_t> row;
  // With no selection, add_catalog_entry gets an empty optional rather than wxNOT_FOUND's negative
  // value.
  if (selected != wxNOT_FOUND) row = static_cast<std::size_t>(selected);
  // The post under the main window's cursor goes along to add_catalog_entry. It is null when there
  // is no main window.
  StatusPtr post = window ? window->get_current_status() : nullptr;
  // Adapts the prompt's argument order (caption, message, initial) to ask's (message, caption,
  // initial).
  const CatalogPrompt prompt = [this](const std::string& caption, const std::string& message,
                                      const std::string& initial) {
    return ask(this, message, caption, initial);
  };
  // The window stays open when nothing was added, so another entry can be chosen.
  if (add_catalog_entry(*account_, entries_, row, post, prompt)) close_window();
}

void CustomTimelinesDialog::close_window() {
  requests_.close();
  // Destroy is skipped when the window is already being deleted.
  if (!IsBeingDeleted()) Destroy();
}

void show_custom_timelines(const std::shared_ptr<Account>& account) {
  if (!account) return;
  // Created without a parent and shown modeless. The window destroys itself in close_window, so
  // nothing here keeps the pointer.
  auto* dialog = new CustomTimelinesDialog(account);
  dialog->Show();
}

}  // namespace quelto
