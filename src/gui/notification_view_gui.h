#pragma once

#include <wx/dialog.h>

#include <memory>

#include "actions/notification_view.h"
#include "gui/viewer_controls.h"

class wxButton;
class wxTextCtrl;

namespace quelto {

class Account;

// The modeless, parentless window over one notification: what happened,
// who did it and when, the post it concerns, and buttons for the sender's
// profile, the post, a reply and the answers to a follow request.
class NotificationViewGui : public wxDialog {
 public:
  NotificationViewGui(std::shared_ptr<Account> account, NotificationPtr notification);

  void on_view_profile();
  void on_view_post();
  void on_reply();
  void on_answer_follow_request(bool accept);

  wxTextCtrl* text = nullptr;
  wxTextCtrl* post_text = nullptr;  // only with a post
  wxButton* view_profile = nullptr;
  wxButton* view_post = nullptr;
  wxButton* reply = nullptr;
  wxButton* accept = nullptr;
  wxButton* reject = nullptr;
  wxButton* close = nullptr;

 private:
  std::shared_ptr<Account> account_;
  NotificationPtr notification_;
  MainWindowFocus opener_focus_;
};

// Opens and shows the viewer; null without an account or notification.
NotificationViewGui* show_notification_view(const std::shared_ptr<Account>& account,
                                            const NotificationPtr& notification);

}  // namespace quelto
