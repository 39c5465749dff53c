/*
 * Shows one notification in a modeless window that has no parent. The constructor turns the
 * notification into a NotificationView with the user's render settings. It adds the details text,
 * and adds the post text and the profile, post, reply and follow-request buttons only when the
 * view asks for them. Closing by button, close box or Escape hands focus back to the main window
 * and destroys this window. show_notification_view creates the window on the heap and shows it;
 * from then on the window ends its own life.
 */
#include "gui/notification_view_gui.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "actions/action_support.h"
#include "actions/user_actions.h"
#include "app/account.h"
#include "app/application.h"
#include "base/config.h"
#include "gui/accessibility.h"
#include "gui/compose_openers.h"
#include "gui/main_window.h"
#include "gui/user_view_gui.h"
#include "gui/view_gui.h"
#include "gui/viewer_controls.h"
#include "gui/wx_text.h"

namespace quelto {

namespace {}  // namespace

NotificationViewGui::NotificationViewGui(std::shared_ptr<Account> account, NotificationPtr notification)
    : wxDialog(nullptr, wxID_ANY, "", wxDefaultPosition, wxSize(350, 200),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      account_(std::move(account)),
      notification_(std::move(notification)) {
  // This runs before any control of this window exists, so the focus it records is the opener's.
  opener_focus_.remember();
  RenderSettings settings;
  bool wrap = false;
  if (Application& app = app_of(*account_); app.prefs) {
    settings = RenderSettings::from(*app.prefs);
    auto value = app.prefs->find("wrap");
    // Wrap is on only when "wrap" is stored as the boolean true; a missing or non-boolean value
    // leaves the post text unwrapped.
    wrap = value && value->is_boolean() && value->get<bool>();
  }
  const NotificationView view = make_notification_view(*notification_, settings);
  SetTitle(wx(view.title));
  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);
  text = add_viewer_text(panel, box, "Notification &Details", "Notification Details", false, view.details);
  if (view.has_post)
    post_text = add_viewer_text(panel, box, "&Post Content", "Post Content", wrap, view.post_text);
  if (view.offer_profile) view_profile = add_viewer_button(panel, box, "View &Profile");
  if (view.has_post) {
    view_post = add_viewer_button(panel, box, "&View Full Post");
    reply = add_viewer_button(panel, box, "&Reply");
  }
  if (view.offer_follow_answers) {
    accept = add_viewer_button(panel, box, "&Accept Request");
    reject = add_viewer_button(panel, box, "Re&ject Request");
  }
  close = add_viewer_button(panel, box, "&Close", wxID_CANCEL);
  finish_viewer_layout(this, panel, box);

  // Buttons the view did not ask for stay null, so each binding is guarded.
  if (view_profile) view_profile->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_view_profile(); });
  if (view_post) view_post->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_view_post(); });
  if (reply) reply->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_reply(); });
  if (accept) accept->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_answer_follow_request(true); });
  if (reject) reject->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_answer_follow_request(false); });
  auto closing = [this] {
    opener_focus_.give_back();
    // Focus is handed back while this window still exists. Destroy then ends the heap-allocated,
    // modeless window.
    Destroy();
  };
  close->Bind(wxEVT_BUTTON, [closing](wxCommandEvent&) { closing(); });
  Bind(wxEVT_CLOSE_WINDOW, [closing](wxCloseEvent&) { closing(); });
  // Escape clicks the button with wxID_CANCEL, which is Close, so it takes the same
  // focus-returning path.
  SetEscapeId(wxID_CANCEL);
  text->SetFocus();
}

void NotificationViewGui::on_view_profile() {
  if (notification_->account) show_user_view_gui(account_, {notification_->account}, "User Profile");
}

void NotificationViewGui::on_view_post() {
  if (notification_->status) show_view_gui(account_, notification_->status);
}

void NotificationViewGui::on_reply() {
  // The quelto:: qualifier is required because the member `reply`, a button pointer, hides the
  // free function of that name.
  if (notification_->status) quelto::reply(account_, notification_->status);
}

void NotificationViewGui::on_answer_follow_request(bool answer) {
  if (notification_->account) answer_follow_request_from(*account_, *notification_->account, answer, false);
}

NotificationViewGui* show_notification_view(const std::shared_ptr<Account>& account,
                                            const NotificationPtr& notification) {
  if (!account || !notification) return nullptr;
  auto* viewer = new NotificationViewGui(account, notification);
  viewer->Show();
  // Focus is set again after Show because the constructor's SetFocus ran while the window was
  // still hidden.
  viewer->text->SetFocus();
  return viewer;
}

}  // namespace quelto
