#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "models/user.h"

class wxMenu;
class wxMenuItem;
class wxTextCtrl;
class wxWindow;

namespace quelto {

class Account;

// The User Autocomplete button of one compose window: finds the users for
// the "@" word under the cursor of a field and offers them in a popup
// menu; the one chosen replaces the word. What is found and what the text
// becomes is decided in compose/mentions.h.
class MentionMenu {
 public:
  // `owner` is the compose window the menu pops up over.
  explicit MentionMenu(wxWindow* owner);
  ~MentionMenu();
  MentionMenu(const MentionMenu&) = delete;
  MentionMenu& operator=(const MentionMenu&) = delete;

  // The button: `field` is the Recipient field in message mode and the
  // post text otherwise. Speaks the refusal, or pops up the menu.
  void complete(Account& account, wxTextCtrl* field, bool message_mode);
  // One entry of the menu: replaces the word with `acct`.
  void choose(const std::string& acct);

  // The menu of the last completion (null before one).
  wxMenu* menu() const { return menu_.get(); }

  // How the menu is shown; the owner's PopupMenu unless a window test
  // answers it instead.
  using Popup = std::function<void(wxWindow& owner, wxMenu& menu)>;
  static void set_popup(Popup popup);

 private:
  wxMenuItem* create_menu_item(wxMenu& menu, const std::string& label, std::function<void()> func);

  wxWindow* owner_;
  wxTextCtrl* field_ = nullptr;
  bool message_mode_ = false;
  std::size_t start_ = 0;  // where the "@" word begins
  std::size_t end_ = 0;    // just after it
  std::unique_ptr<wxMenu> menu_;
};

}  // namespace quelto
