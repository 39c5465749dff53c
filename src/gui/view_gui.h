#pragma once

#include <wx/dialog.h>

#include <memory>

#include "actions/view_post.h"
#include "gui/viewer_controls.h"

class wxButton;
class wxTextCtrl;

namespace quelto {

class Account;

// The modeless, parentless window in which one post is read in full and
// acted on. What it shows and which buttons can be pressed come from
// actions/view_post.h; it opens at once from the post in memory and fills
// itself again when the server's fresh copy arrives (dropped when the
// window has closed by then).
class ViewGui : public wxDialog {
 public:
  ViewGui(std::shared_ptr<Account> account, StatusPtr status);
  ~ViewGui() override;

  const PostView& view() const { return view_; }
  // Shows the view (after the fresh copy came, or a command changed it).
  void fill(PostView view);

  wxTextCtrl* text = nullptr;
  wxTextCtrl* text2 = nullptr;
  wxButton* view_orig = nullptr;
  wxButton* view_boosters = nullptr;
  wxButton* view_favoriters = nullptr;
  wxButton* view_history = nullptr;
  wxButton* view_quotes = nullptr;
  wxButton* view_image = nullptr;
  wxButton* reply = nullptr;
  wxButton* boost = nullptr;
  wxButton* favourite = nullptr;
  wxButton* profile = nullptr;
  wxButton* message = nullptr;
  wxButton* report_btn = nullptr;
  wxButton* pin_btn = nullptr;     // own posts only
  wxButton* delete_btn = nullptr;  // own posts only
  wxButton* close = nullptr;

  void on_view_orig();
  void on_view_boosters();
  void on_view_favoriters();
  void on_view_edit_history();
  void on_view_quotes();
  void on_view_image();
  void on_reply();
  void on_boost();
  void on_favourite();
  void on_profile();
  void on_message();
  void on_report();
  void on_pin_toggle();
  void on_delete();
  void on_like();
  void on_unlike();

 private:
  void update_action_labels();
  void close_viewer();
  void on_close_window(wxCloseEvent& event);

  std::shared_ptr<Account> account_;
  PostView view_;
  // Cleared when the window closes: a fresh copy arriving later is dropped.
  std::shared_ptr<ViewGui*> alive_;
  MainWindowFocus opener_focus_;
};

// Opens and shows a post viewer; null without an account or post.
ViewGui* show_view_gui(const std::shared_ptr<Account>& account, const StatusPtr& status);

}  // namespace quelto
