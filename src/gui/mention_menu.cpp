/*
 * Finds the users that match the "@" word at a text field's cursor, lists them in a popup menu,
 * and replaces that word with the account chosen. complete records the field, the mode and the
 * word's span in members, then builds a fresh menu whose entries each call choose. The menu is
 * shown through a hook shared by all instances, or through the owner's PopupMenu when no hook is
 * set. choose then rewrites the field using the span kept by the last complete.
 */
#include "gui/mention_menu.h"

#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <algorithm>

#include "base/speech.h"
#include "compose/mentions.h"
#include "gui/wx_text.h"

namespace quelto {

namespace {

// A function-local static shared by every MentionMenu; it stays empty until set_popup is called,
// and while empty, complete falls back to PopupMenu.
MentionMenu::Popup& popup_hook() {
  static MentionMenu::Popup popup;
  return popup;
}

}  // namespace

MentionMenu::MentionMenu(wxWindow* owner) : owner_(owner) {}
MentionMenu::~MentionMenu() = default;

void MentionMenu::set_popup(Popup popup) {
  popup_hook() = std::move(popup);
}

wxMenuItem* MentionMenu::create_menu_item(wxMenu& menu, const std::string& label,
                                          std::function<void()> func) {
  const int id = wxWindow::NewControlId();
  wxMenuItem* item = menu.Append(id, wx(label));
  // Bound on the menu itself, so the handlers go with it.
  menu.Bind(
      wxEVT_MENU, [func = std::move(func)](wxCommandEvent&) { func(); }, id);
  return item;
}

void MentionMenu::complete(Account& account, wxTextCtrl* field, bool message_mode) {
  if (!field) return;
  const std::string text = utf8(field->GetValue());
  // A negative insertion point is clamped to 0 before the cast to size_t.
  const auto cursor = static_cast<std::size_t>(std::max<long>(0, field->GetInsertionPoint()));
  const MentionQuery query = mention_query_at(text, cursor);
  if (query.refusal) {
    speak(*query.refusal);
    return;
  }
  // These are stored before the candidate search, so a completion that finds no user still
  // replaces the span an earlier one kept.
  field_ = field;
  message_mode_ = message_mode;
  start_ = query.span.start;
  end_ = query.span.end;

  std::vector<UserPtr> users = mention_candidates(account, query.query);
  if (users.empty()) {
    speak(no_matching_users_text(query.query));
    return;
  }
  // Only the first kMentionMenuSize candidates are kept, in the order mention_candidates returned
  // them.
  if (users.size() > kMentionMenuSize) users.resize(kMentionMenuSize);
  // Assigning a new menu destroys the previous one together with the handlers bound on it.
  menu_ = std::make_unique<wxMenu>();
  for (const auto& user : users) {
    // Each entry captures this and its own copy of the acct, and menu_ is owned by this object, so
    // the handlers cannot outlive it.
    create_menu_item(*menu_, mention_menu_label(*user), [this, acct = user->acct] { choose(acct); });
  }
  if (popup_hook()) {
    popup_hook()(*owner_, *menu_);
  } else {
    // Over the field, so the menu opens where the user is writing.
    owner_->PopupMenu(menu_.get(), owner_->ScreenToClient(field->GetScreenPosition()));
  }
}

void MentionMenu::choose(const std::string& acct) {
  if (!field_) return;
  const MentionReplacement result =
      replace_mention(utf8(field_->GetValue()), start_, end_, acct, message_mode_);
  // SetValue (not ChangeValue): the post text recounts and retitles.
  field_->SetValue(wx(result.text));
  field_->SetInsertionPoint(static_cast<long>(result.cursor));
}

}  // namespace quelto
