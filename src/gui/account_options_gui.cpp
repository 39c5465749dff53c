/*
 * Builds the three pages of an account's options dialog and the dialog that holds them. Each page
 * starts from the account's stored options; nothing is written back until OK, when `on_ok` reads
 * every control into one `AccountOptionsValues` and hands it to `apply_account_options`. The
 * General page keeps the chosen sound pack in `sp` and previews pan and volume as the sliders
 * move. The Timelines page edits a `TimelineOrder` held in memory, while the Aliases page changes
 * aliases on the account straight away and re-reads its rows after each change. Cancel and closing
 * the window both destroy the dialog without saving.
 */
#include "gui/account_options_gui.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include <iostream>

#include "app/account.h"
#include "app/application.h"
#include "base/config.h"
#include "gui/accessibility.h"
#include "gui/theme.h"
#include "gui/wx_text.h"
#include "sound/sound.h"

namespace quelto {

namespace {

// The button shows the label with its mnemonic, but the screen reader gets it without the `&`, so
// "Move &Up" is read as "Move Up".
wxButton* named_button(wxWindow* parent, int id, const std::string& label) {
  auto* button = new wxButton(parent, id, wx(label));
  set_accessible_name(button, label_without_mnemonic(label));
  return button;
}

// wxNOT_FOUND (-1) becomes nullopt, so the cast to an unsigned row never sees a negative number.
std::optional<std::size_t> selection_of(wxListBox* list) {
  const int row = list->GetSelection();
  if (row == wxNOT_FOUND) return std::nullopt;
  return static_cast<std::size_t>(row);
}

// Without loaded preferences the footer wraps; otherwise the stored "word_wrap" value decides,
// defaulting to true.
bool word_wrap() {
  auto& app = get_app();
  return !app.prefs || app.prefs->get<bool>("word_wrap", true);
}

}  // namespace

// --- General ------------------------------------------------------------------

AccountGeneralPage::AccountGeneralPage(wxWindow* parent, const std::shared_ptr<Account>& account)
    : wxPanel(parent) {
  // Read once: every control below starts from these values, and the account is not touched again
  // until OK.
  const auto values = stored_account_options(*account);
  auto* box = new wxBoxSizer(wxVERTICAL);
  auto label = [&](const char* text) {
    box->Add(new wxStaticText(this, wxID_ANY, text), 0, wxLEFT | wxTOP, 5);
  };

  label("Soundpacks");
  soundpackslist = new wxListBox(this, wxID_ANY);
  set_accessible_name(soundpackslist, "Soundpacks");
  // `listing` holds the rows to show, the row to highlight (if any) and the pack name `sp` starts
  // from.
  const auto listing = list_packs(sound_pack_folders(), values.soundpack);
  for (const auto& row : listing.rows) soundpackslist->Append(wx(row));
  if (listing.selected) soundpackslist->SetSelection(static_cast<int>(*listing.selected));
  // Set here so that OK saves a pack even when the list is never touched.
  sp = listing.chosen;
  // Problems found while listing packs go to standard error, not to the user.
  for (const auto& line : listing.warnings) std::cerr << line << std::endl;
  box->Add(soundpackslist, 1, wxEXPAND | wxALL, 5);

  label("Sound pan");
  // Range -50..50; `on_pan` divides by 50, so 25 previews as a pan of 0.5.
  soundpan = new wxSlider(this, wxID_ANY, values.pan, -50, 50);
  set_accessible_name(soundpan, "Sound pan");
  box->Add(soundpan, 0, wxEXPAND | wxALL, 5);

  label("Soundpack volume");
  // Range 0..100; `on_volume` divides by 100, so 40 previews as 0.4.
  soundvolume = new wxSlider(this, wxID_ANY, values.volume, 0, 100);
  set_accessible_name(soundvolume, "Soundpack volume");
  box->Add(soundvolume, 0, wxEXPAND | wxALL, 5);

  label("Post Footer (Optional)");
  footer = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                          wxTE_MULTILINE | (word_wrap() ? wxTE_WORDWRAP : wxTE_DONTWRAP));
  set_accessible_name(footer, "Post Footer (Optional)");
  footer->SetValue(wx(values.footer));
  // A multi-line field has no length limit of its own in GTK: the text is
  // cut back to the account's post length as it is typed.
  const auto max_chars = static_cast<std::size_t>(account_max_chars(*account));
  // A `max_chars` of 0 means no cap. With a cap of 500, pasting until the field holds 520
  // characters keeps the first 500 and puts the cursor at the end. `ChangeValue` raises no
  // wxEVT_TEXT of its own, so the handler does not run again on its own change; `Skip` lets other
  // handlers still see the event.
  footer->Bind(wxEVT_TEXT, [this, max_chars](wxCommandEvent& event) {
    const wxString text = footer->GetValue();
    if (max_chars > 0 && text.length() > max_chars) {
      footer->ChangeValue(text.Left(max_chars));
      footer->SetInsertionPointEnd();
    }
    event.Skip();
  });
  box->Add(footer, 1, wxEXPAND | wxALL, 5);

  // The checkbox exists only when the stored options carry this setting; otherwise the pointer
  // stays null and `on_ok` leaves the setting out.
  if (values.mentions_in_notifications) {
    mentions_in_notifications = new wxCheckBox(this, wxID_ANY, "Show mentions in notifications buffer");
    set_accessible_name(mentions_in_notifications, "Show mentions in notifications buffer");
    mentions_in_notifications->SetValue(*values.mentions_in_notifications);
    box->Add(mentions_in_notifications, 0, wxALL, 5);
  }
  SetSizer(box);

  soundpackslist->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { on_soundpacks_list_change(); });
  soundpan->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { on_pan(); });
  soundvolume->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { on_volume(); });
}

// `sp` takes the row's text as the pack name; with no row selected it keeps its last value.
void AccountGeneralPage::on_soundpacks_list_change() {
  const int row = soundpackslist->GetSelection();
  if (row != wxNOT_FOUND) sp = utf8(soundpackslist->GetString(static_cast<unsigned>(row)));
}

// Previews play the default pack's "boundary" sound, not the selected pack. Pan and volume
// previews share `preview_pan_` and `preview_volume_`, so moving one slider keeps the other's last
// previewed value.
void AccountGeneralPage::on_pan() {
  preview_pan_ = soundpan->GetValue() / 50.0;
  sound::play(sound::SoundSettings{std::string(sound::kDefaultPack), preview_pan_, preview_volume_},
              "boundary");
}

void AccountGeneralPage::on_volume() {
  preview_volume_ = soundvolume->GetValue() / 100.0;
  sound::play(sound::SoundSettings{std::string(sound::kDefaultPack), preview_pan_, preview_volume_},
              "boundary");
}

// --- Timelines ----------------------------------------------------------------

namespace {

// Any account that is not Mastodon is treated as Bluesky.
std::string platform_type_of(Account& account) {
  return is_mastodon_account(account) ? "mastodon" : "bluesky";
}

}  // namespace

// `order_` starts from the platform's timelines and the stored order; the list only displays it.
TimelinesPanel::TimelinesPanel(wxWindow* parent, const std::shared_ptr<Account>& account)
    : wxPanel(parent), order_(platform_type_of(*account), stored_account_options(*account).timeline_order) {
  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(new wxStaticText(this, wxID_ANY, "Built-in timeline order (changes apply on restart):"), 0, wxALL,
           5);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  timeline_list = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(200, 150));
  set_accessible_name(timeline_list, "Timeline order");
  row->Add(timeline_list, 1, wxEXPAND | wxALL, 5);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  auto* up = named_button(this, wxID_ANY, "Move &Up");
  auto* down = named_button(this, wxID_ANY, "Move &Down");
  auto* reset = named_button(this, wxID_ANY, "&Reset to Default");
  for (auto* button : {up, down, reset}) buttons->Add(button, 0, wxALL, 5);
  row->Add(buttons);
  box->Add(row, 1, wxEXPAND);
  SetSizer(box);
  up->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_move_up(); });
  down->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_move_down(); });
  reset->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_reset(); });
  // Shows the order with its first row selected.
  populate(0);
}

// Rebuilds the whole list from `order_`. A row that is missing or past the end leaves nothing
// selected.
void TimelinesPanel::populate(std::optional<std::size_t> row) {
  timeline_list->Clear();
  for (const auto& name : order_.names()) timeline_list->Append(wx(name));
  if (row && *row < timeline_list->GetCount()) timeline_list->SetSelection(static_cast<int>(*row));
}

void TimelinesPanel::on_move_up() {
  const auto row = selection_of(timeline_list);
  // Nothing selected, or the top row, leaves the order as it is.
  if (!row || *row == 0) return;
  // `move_up` gets the selected row and returns the row to select afterwards, so the selection
  // follows the moved timeline.
  populate(order_.move_up(row));
}

void TimelinesPanel::on_move_down() {
  const auto row = selection_of(timeline_list);
  // With 5 rows, row 4 gives 4 + 1 >= 5, so the last row cannot move down.
  if (!row || *row + 1 >= timeline_list->GetCount()) return;
  populate(order_.move_down(row));
}

void TimelinesPanel::on_reset() {
  // Back to the default order, with the first row selected.
  order_.reset();
  populate(0);
}

// --- Aliases ------------------------------------------------------------------

AliasPanel::AliasPanel(wxWindow* parent, const std::shared_ptr<Account>& account)
    : wxPanel(parent), account_(account) {
  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(
      new wxStaticText(this, wxID_ANY,
                       "Set custom display names for users. These will replace their actual display names "
                       "throughout the app."),
      0, wxALL, 5);
  box->Add(new wxStaticText(this, wxID_ANY, "&Aliases"), 0, wxLEFT | wxTOP, 5);
  alias_list = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(300, 150));
  set_accessible_name(alias_list, "Aliases");
  box->Add(alias_list, 1, wxEXPAND | wxALL, 5);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  edit = named_button(this, wxID_ANY, "&Edit");
  remove = named_button(this, wxID_ANY, "&Remove");
  row->Add(edit, 0, wxALL, 5);
  row->Add(remove, 0, wxALL, 5);
  box->Add(row);
  SetSizer(box);
  alias_list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { update_buttons(); });
  edit->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_edit(); });
  remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_remove(); });
  // Nothing is selected at first, so Edit and Remove start disabled.
  populate(std::nullopt);
}

void AliasPanel::populate(std::optional<std::size_t> row) {
  alias_list->Clear();
  // Re-read from the account on each call, so `rows_[i]` always matches list row i; `on_edit` and
  // `on_remove` index `rows_` by the list's selection.
  rows_ = alias_rows(*account_);
  for (const auto& alias : rows_) alias_list->Append(wx(alias.text()));
  if (row && *row < rows_.size()) alias_list->SetSelection(static_cast<int>(*row));
  update_buttons();
}

void AliasPanel::update_buttons() {
  const bool selected = alias_list->GetSelection() != wxNOT_FOUND;
  edit->Enable(selected);
  remove->Enable(selected);
}

void AliasPanel::on_edit() {
  const auto row = selection_of(alias_list);
  if (!row || *row >= rows_.size()) return;
  // Copied because a successful edit calls `populate`, which replaces `rows_`.
  const AliasRow chosen = rows_[*row];
  // The field starts with the current alias, so pressing OK unchanged stores it again.
  wxTextEntryDialog ask(this, wx("Enter alias for " + chosen.handle + ":"), "Edit Alias", wx(chosen.alias));
  if (ask.ShowModal() != wxID_OK) return;
  // The list is refreshed only when the edit succeeds, and it keeps the same row selected.
  if (edit_alias(*account_, chosen.user_id, utf8(ask.GetValue()))) populate(row);
}

void AliasPanel::on_remove() {
  const auto row = selection_of(alias_list);
  if (!row || *row >= rows_.size()) return;
  // The count before removal lets `alias_row_after_removal` choose which row to select once the
  // list is shorter.
  const std::size_t before = rows_.size();
  if (remove_alias(*account_, rows_[*row].user_id)) populate(alias_row_after_removal(*row, before));
  // Runs even when the removal fails, so the buttons still match the selection.
  update_buttons();
}

// --- the dialog -----------------------------------------------------------------

AccountOptionsGui::AccountOptionsGui(std::shared_ptr<Account> account)
    : wxDialog(nullptr, wxID_ANY, wx(account_options_title(*account)), wxDefaultPosition, wxSize(350, 200),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      account_(std::move(account)) {
  auto* box = new wxBoxSizer(wxVERTICAL);
  notebook = new wxNotebook(this, wxID_ANY);
  // The three pages share `account_`. The General and Timelines pages read it only while they are
  // built, and the Aliases page uses it on each edit or removal.
  set_accessible_name(notebook, "Account options pages");
  general = new AccountGeneralPage(notebook, account_);
  timelines_panel = new TimelinesPanel(notebook, account_);
  alias_panel = new AliasPanel(notebook, account_);
  notebook->AddPage(general, "General");
  notebook->AddPage(timelines_panel, "Timelines");
  notebook->AddPage(alias_panel, "Aliases");
  box->Add(notebook, 1, wxEXPAND | wxALL, 5);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* ok = named_button(this, wxID_OK, "&OK");
  auto* cancel = named_button(this, wxID_CANCEL, "&Cancel");
  row->Add(ok, 0, wxALL, 5);
  row->Add(cancel, 0, wxALL, 5);
  box->Add(row);
  // Enter presses OK.
  ok->SetDefault();
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_ok(); });
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_close(); });
  // Closing the window counts as Cancel: the dialog is destroyed and nothing is saved.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { on_close(); });
  SetSizer(box);
  SetSize(wxSize(350, 200));
  apply_theme(this);
  // Focus starts on the sound pack list, the General page's first control.
  general->soundpackslist->SetFocus();
}

// Collects every page's current state into one value and applies it. The mentions setting is
// filled in only when its checkbox was created.
void AccountOptionsGui::on_ok() {
  AccountOptionsValues values;
  values.soundpack = general->sp;
  values.pan = general->soundpan->GetValue();
  values.volume = general->soundvolume->GetValue();
  values.footer = utf8(general->footer->GetValue());
  values.timeline_order = timelines_panel->get_order();
  if (general->mentions_in_notifications)
    values.mentions_in_notifications = general->mentions_in_notifications->GetValue();
  apply_account_options(*account_, values);
  // `Destroy` rather than `EndModal`, because the dialog is modeless; wx deletes it once pending
  // events are handled.
  Destroy();
}

void AccountOptionsGui::on_close() {
  Destroy();
}

}  // namespace quelto
