/*
 * Edits one timeline's local post filter in a modal window. The constructor reads the current
 * settings through open_filter_editor and shows them as ten checkboxes and a text field.
 * settings() reads the controls back into a TimelineFilterSettings. Apply passes those settings to
 * apply_timeline_filter, while Clear Filter calls clear_timeline_filter; both end the modal loop.
 * show_filter_dialog runs the window on the account's current timeline. Afterwards it refreshes
 * the main list only if that timeline is still the one shown.
 */
#include "gui/timeline_filter_gui.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "accounts/timeline.h"
#include "app/account.h"
#include "gui/accessibility.h"
#include "gui/main_window.h"
#include "gui/theme.h"
#include "tools/timeline_filter_edit.h"

namespace quelto {

TimelineFilterDialog::TimelineFilterDialog(wxWindow* parent, std::shared_ptr<Timeline> timeline)
    : wxDialog(parent, wxID_ANY, "Filter Timeline", wxDefaultPosition, wxSize(400, 450)),
      timeline_(std::move(timeline)) {
  // Read once. The controls are seeded from this value, and later edits never change it.
  const TimelineFilterSettings current = open_filter_editor(*timeline_);

  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(new wxStaticText(panel, wxID_ANY, "Check the types of posts you want to show:"), 0, wxALL, 5);
  // Captures panel and box by reference; it is used only in this constructor, while both exist.
  // Each checkbox also gets its label as its accessible name.
  auto check = [&](const char* label, bool value) {
    auto* control = new wxCheckBox(panel, wxID_ANY, wxString::FromUTF8(label));
    control->SetValue(value);
    set_accessible_name(control, label);
    box->Add(control, 0, wxLEFT | wxRIGHT | wxTOP, 5);
    return control;
  };
  // The order of these calls is the order of the checkboxes, top to bottom.
  original = check("Original posts (not replies or boosts)", current.original);
  replies = check("Replies to others", current.replies);
  replies_to_me = check("Replies to me", current.replies_to_me);
  threads = check("Threads (self-replies)", current.threads);
  boosts = check("Boosts/Reposts", current.boosts);
  quotes = check("Quote posts", current.quotes);
  media = check("Posts with media", current.media);
  no_media = check("Posts without media", current.no_media);
  my_posts = check("Your posts", current.my_posts);
  my_replies = check("Your replies", current.my_replies);

  auto* text_row = new wxBoxSizer(wxHORIZONTAL);
  text_row->Add(new wxStaticText(panel, wxID_ANY, "Contains &text:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
                5);
  text = new wxTextCtrl(panel, wxID_ANY, wxString::FromUTF8(current.text));
  set_accessible_name(text, "Contains text:");
  text_row->Add(text, 1, wxEXPAND);
  box->Add(text_row, 0, wxEXPAND | wxALL, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  apply_btn = new wxButton(panel, wxID_OK, "&Apply");
  clear_btn = new wxButton(panel, wxID_ANY, "&Clear Filter");
  cancel_btn = new wxButton(panel, wxID_CANCEL, "&Cancel");
  // Each button's accessible name comes from its own label through label_without_mnemonic, so the
  // name follows the visible text.
  for (wxButton* button : {apply_btn, clear_btn, cancel_btn}) {
    set_accessible_name(button, label_without_mnemonic(std::string(button->GetLabel().utf8_str())));
    buttons->Add(button, 0, wxALL, 5);
  }
  box->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);
  apply_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_apply(); });
  clear_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_clear(); });

  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  SetSizer(outer);
  SetMinSize(wxSize(400, 450));
  // Fit sizes the window to its contents but never below the 400×450 minimum set just above.
  Fit();
  // Makes Apply the dialog's default button.
  SetDefaultItem(apply_btn);
  original->SetFocus();
  apply_theme(this);
}

// Reads the live state of every control each time it is called. Nothing is cached.
TimelineFilterSettings TimelineFilterDialog::settings() const {
  TimelineFilterSettings s;
  s.original = original->GetValue();
  s.replies = replies->GetValue();
  s.replies_to_me = replies_to_me->GetValue();
  s.threads = threads->GetValue();
  s.boosts = boosts->GetValue();
  s.quotes = quotes->GetValue();
  s.media = media->GetValue();
  s.no_media = no_media->GetValue();
  s.my_posts = my_posts->GetValue();
  s.my_replies = my_replies->GetValue();
  s.text = std::string(text->GetValue().utf8_str());
  return s;
}

void TimelineFilterDialog::on_apply() {
  apply_timeline_filter(*timeline_, settings());
  // Apply ends with OK and Clear Filter with CANCEL. show_filter_dialog ignores the result and
  // refreshes either way.
  EndModal(wxID_OK);
}

void TimelineFilterDialog::on_clear() {
  clear_timeline_filter(*timeline_);
  // The filter is removed from the timeline itself, not just unticked in the window.
  EndModal(wxID_CANCEL);
}

void show_filter_dialog(const std::shared_ptr<Account>& account) {
  if (!account) return;
  auto tl = account->current_timeline();
  if (!tl) return;
  {
    // The dialog lives only in this block, so it is destroyed before the main list is refreshed.
    TimelineFilterDialog dialog(window, tl);
    dialog.ShowModal();
  }
  // The main window shows the timeline's new items, the cursor on the post
  // it was on.
  if (window && MainGui::current_timeline() == tl) window->refresh_list();
}

}  // namespace quelto
