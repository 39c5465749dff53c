/*
 * Declares the three notebook pages and the dialog that holds them. Their controls are public so
 * the dialog's `on_ok` can read them directly when saving.
 */
#pragma once

#include <wx/dialog.h>
#include <wx/panel.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "options/account_settings.h"

class wxButton;
class wxCheckBox;
class wxListBox;
class wxNotebook;
class wxSlider;
class wxTextCtrl;

namespace quelto {

class Account;

// The General page: sound pack, pan, volume, footer and (Mastodon) the
// mentions option.
class AccountGeneralPage : public wxPanel {
 public:
  AccountGeneralPage(wxWindow* parent, const std::shared_ptr<Account>& account);
  wxListBox* soundpackslist = nullptr;
  wxSlider* soundpan = nullptr;
  wxSlider* soundvolume = nullptr;
  wxTextCtrl* footer = nullptr;
  wxCheckBox* mentions_in_notifications = nullptr;  // null on Bluesky
  // Overwritten in the constructor with the pack the listing chose, and afterwards with each
  // selected row's text.
  std::string sp = "default";
  void on_soundpacks_list_change();
  void on_pan();
  void on_volume();

 private:
  // The last previewed pan (-1..1) and volume (0..1). They are used only for previews and are not
  // saved; OK reads the sliders instead.
  double preview_pan_ = 0.0;
  double preview_volume_ = 1.0;
};

class TimelinesPanel : public wxPanel {
 public:
  TimelinesPanel(wxWindow* parent, const std::shared_ptr<Account>& account);
  // Returns the order as it is now, moves and reset included, for saving on OK.
  std::vector<std::string> get_order() const { return order_.order(); }
  wxListBox* timeline_list = nullptr;
  void on_move_up();
  void on_move_down();
  void on_reset();

 private:
  void populate(std::optional<std::size_t> row);
  // The working order; moves change it, and it reaches the account only through `get_order` on OK.
  TimelineOrder order_;
};

class AliasPanel : public wxPanel {
 public:
  AliasPanel(wxWindow* parent, const std::shared_ptr<Account>& account);
  wxListBox* alias_list = nullptr;
  wxButton* edit = nullptr;
  wxButton* remove = nullptr;
  void on_edit();
  void on_remove();
  void update_buttons();

 private:
  void populate(std::optional<std::size_t> row);
  std::shared_ptr<Account> account_;
  // One entry per list row, in the same order; refilled on each `populate`.
  std::vector<AliasRow> rows_;
};

// The Account Options dialog of one account (modeless).
class AccountOptionsGui : public wxDialog {
 public:
  explicit AccountOptionsGui(std::shared_ptr<Account> account);
  void on_ok();
  void on_close();

  wxNotebook* notebook = nullptr;
  AccountGeneralPage* general = nullptr;
  TimelinesPanel* timelines_panel = nullptr;
  AliasPanel* alias_panel = nullptr;

 private:
  // Shared with the pages; the dialog uses it for its title and on OK.
  std::shared_ptr<Account> account_;
};

}  // namespace quelto
