/*
 * Shows one or more users: a list (hidden for a single user), an info text, and action buttons
 * whose enabled flags come from a UserViewState. A selection change first shows initial_user_view
 * at once, then read_selected runs read_user_view on a detached thread and posts the result back
 * through ui().call_after. A posted result is applied only if the window still lives (alive_ is
 * cleared on close and destruction) and only if it belongs to the newest read. Mute and block
 * actions always re-read the user; the boost and notification actions re-read only when their
 * helper returns true.
 */
#include "gui/user_view_gui.h"

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <thread>

#include "accounts/account_session.h"
#include "accounts/timeline_openers.h"
#include "actions/action_support.h"
#include "actions/user_lists.h"
#include "app/account.h"
#include "app/application.h"
#include "app/lookups.h"
#include "app/ui_port.h"
#include "base/speech.h"
#include "gui/accessibility.h"
#include "gui/compose_openers.h"
#include "gui/image_viewer.h"
#include "gui/main_window.h"
#include "gui/report_dialog.h"
#include "gui/theme.h"
#include "gui/viewer_controls.h"
#include "gui/wx_text.h"

namespace quelto {

namespace {

// Tolerates null buttons, such as the boost and notification buttons on Bluesky.
void enable(wxButton* button, bool on) {
  if (button) button->Enable(on);
}

}  // namespace

UserViewGui::UserViewGui(std::shared_ptr<Account> account, std::vector<UserPtr> users,
                         const std::string& title)
    : wxDialog(nullptr, wxID_ANY, wx(user_view_title(title)), wxDefaultPosition, wxSize(350, 200),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      account_(std::move(account)),
      users_(std::move(users)),
      alive_(std::make_shared<UserViewGui*>(this)) {
  // Captured before this dialog exists, so the modeless close can hand focus back to the opener.
  opener_focus_.remember();
  // With nulls removed, every row has a user, and a row index equals an index into users_.
  std::erase(users_, nullptr);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { close_viewer(); });
  if (window) window->register_dialog(this);

  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(new wxStaticText(panel, wxID_ANY, "&Users"), 0, wxALL, 10);
  list = new wxListBox(panel, wxID_ANY);
  set_accessible_name(list, "Users");
  for (const auto& user : users_) list->Append(wx(user_list_row(*user)));
  box->Add(list, 0, wxEXPAND | wxALL, 10);
  text = add_viewer_text(panel, box, "Info", "User Info", false);

  follow = add_viewer_button(panel, box, "&Follow");
  unfollow = add_viewer_button(panel, box, "&Unfollow");
  mute = add_viewer_button(panel, box, "M&ute");
  unmute = add_viewer_button(panel, box, "Un&mute");
  block = add_viewer_button(panel, box, "&Block");
  unblock = add_viewer_button(panel, box, "Unbloc&k");
  // On Bluesky these four buttons stay null, and bind and enable skip them.
  if (!is_bluesky(*account_)) {
    show_boosts = add_viewer_button(panel, box, "Show B&oosts");
    hide_boosts = add_viewer_button(panel, box, "&Hide Boosts");
    enable_notifs = add_viewer_button(panel, box, "Enable &Notifications");
    disable_notifs = add_viewer_button(panel, box, "&Disable Notifications");
  }
  message = add_viewer_button(panel, box, "&Message");
  timeline = add_viewer_button(panel, box, "&Timeline");
  image = add_viewer_button(panel, box, "View Profile Ima&ge");
  followers = add_viewer_button(panel, box, "View Fo&llowers");
  following_btn = add_viewer_button(panel, box, "View F&ollowing");
  report_btn = add_viewer_button(panel, box, "&Report User");
  close = add_viewer_button(panel, box, "&Close", wxID_CANCEL);
  finish_viewer_layout(this, panel, box);

  auto bind = [](wxButton* button, std::function<void()> run) {
    if (button) button->Bind(wxEVT_BUTTON, [run](wxCommandEvent&) { run(); });
  };
  bind(follow, [this] { on_follow(); });
  bind(unfollow, [this] { on_unfollow(); });
  bind(mute, [this] { on_mute(true); });
  bind(unmute, [this] { on_mute(false); });
  bind(block, [this] { on_block(true); });
  bind(unblock, [this] { on_block(false); });
  bind(show_boosts, [this] { on_boosts(true); });
  bind(hide_boosts, [this] { on_boosts(false); });
  bind(enable_notifs, [this] { on_notifications(true); });
  bind(disable_notifs, [this] { on_notifications(false); });
  bind(message, [this] { on_message(); });
  bind(timeline, [this] { on_timeline(); });
  bind(image, [this] { on_image(); });
  bind(followers, [this] { on_followers(true); });
  bind(following_btn, [this] { on_followers(false); });
  bind(report_btn, [this] { on_report(); });
  bind(close, [this] { close_viewer(); });
  list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { on_list_change(); });
  SetEscapeId(wxID_CANCEL);

  // Ctrl+; speaks the user, Ctrl+L follows and Ctrl+Shift+L unfollows, each through a fresh id
  // bound to wxEVT_MENU.
  const int speak_id = wxWindow::NewControlId();
  const int follow_id = wxWindow::NewControlId();
  const int unfollow_id = wxWindow::NewControlId();
  wxAcceleratorEntry keys[3];
  keys[0].Set(wxACCEL_CTRL, ';', speak_id);
  keys[1].Set(wxACCEL_CTRL, 'L', follow_id);
  keys[2].Set(wxACCEL_CTRL | wxACCEL_SHIFT, 'L', unfollow_id);
  SetAcceleratorTable(wxAcceleratorTable(3, keys));
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { on_speak_user(); }, speak_id);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { on_follow_key(); }, follow_id);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { on_unfollow_key(); }, unfollow_id);

  // Nothing but Close until there is a user to act on.
  show_state({});
  if (!users_.empty()) {
    list->SetSelection(0);
    on_list_change();
  }
  // A lone user needs no list, so the info text takes focus.
  if (users_.size() == 1) {
    list->Hide();
    text->SetFocus();
  } else {
    list->SetFocus();
  }
  Layout();
  apply_theme(this);
}

UserViewGui::~UserViewGui() {
  *alive_ = nullptr;
  if (window) window->unregister_dialog(this);
}

// A negative or out-of-range index_ yields null, so handlers simply do nothing.
UserPtr UserViewGui::selected() const {
  if (index_ < 0 || index_ >= static_cast<int>(users_.size())) return nullptr;
  return users_[static_cast<std::size_t>(index_)];
}

void UserViewGui::on_list_change() {
  const int row = list->GetSelection();
  // No selection, or a row beyond users_, leaves the current state as it is.
  if (row == wxNOT_FOUND || row >= static_cast<int>(users_.size())) return;
  index_ = row;
  show_state(initial_user_view(*account_, selected()));
  read_selected();
}

void UserViewGui::read_selected() {
  UserPtr user = selected();
  if (!user) return;
  // Only the newest read is applied. For example, if read 3 returns after read 4 started,
  // read_number_ is 4 and read 3 is dropped.
  const int number = ++read_number_;
  const int row = index_;
  // The thread holds only a weak copy. After close or destruction, the lock fails or yields a null
  // pointer, and both cases return.
  std::weak_ptr<UserViewGui*> alive = alive_;
  // The thread gets its own copy of the account pointer, the user, and the button flags as they
  // were.
  std::thread([account = account_, user, previous = state_.enabled, alive, number, row]() {
    UserViewState state = read_user_view(*account, user, previous);
    ui().call_after([alive, number, row, state = std::move(state)]() mutable {
      auto shown = alive.lock();
      if (!shown || !*shown) return;
      UserViewGui* viewer = *shown;
      if (number != viewer->read_number_) return;
      ++viewer->reads_done_;
      // Stores the fresher user at the row the read began for, if that row still exists.
      if (state.user && row < static_cast<int>(viewer->users_.size()))
        viewer->users_[static_cast<std::size_t>(row)] = state.user;
      viewer->show_state(std::move(state));
    });
  }).detach();
}

void UserViewGui::show_state(UserViewState state) {
  state_ = std::move(state);
  // Rewrites the text only when it changed, and clamps the caret to the new length so the reading
  // position is kept. ChangeValue sends no text event.
  if (text->GetValue() != wx(state_.info)) {
    const long at = text->GetInsertionPoint();
    text->ChangeValue(wx(state_.info));
    text->SetInsertionPoint(std::min<long>(at, text->GetLastPosition()));
  }
  const UserViewButtons& on = state_.enabled;
  enable(follow, on.follow);
  enable(unfollow, on.unfollow);
  enable(mute, on.mute);
  enable(unmute, on.unmute);
  enable(block, on.block);
  enable(unblock, on.unblock);
  enable(show_boosts, on.show_boosts);
  enable(hide_boosts, on.hide_boosts);
  enable(enable_notifs, on.enable_notifs);
  enable(disable_notifs, on.disable_notifs);
  enable(message, on.message);
  enable(timeline, on.timeline);
  enable(image, on.image);
  enable(followers, on.followers);
  enable(following_btn, on.following);
  enable(report_btn, on.report);
}

void UserViewGui::on_speak_user() {
  if (users_.empty()) return;
  // Syncs index_ with the list, because the key can come before the list event.
  if (int row = list->GetSelection(); row != wxNOT_FOUND) index_ = row;
  UserPtr user = selected();
  if (!user || !account_->backend()) return;
  RenderSettings settings;
  // Uses default render settings when there are no prefs.
  if (Application& app = app_of(*account_); app.prefs) settings = RenderSettings::from(*app.prefs);
  speak_user(*account_->backend(), {user->acct}, settings);
}

void UserViewGui::on_follow() {
  if (UserPtr user = selected()) viewer_follow(*account_, *user);
}

void UserViewGui::on_unfollow() {
  if (UserPtr user = selected()) viewer_unfollow(*account_, *user);
}

void UserViewGui::on_follow_key() {
  if (!selected()) return;
  // When the button is disabled, the user is told why instead of acting.
  if (follow->IsEnabled())
    on_follow();
  else
    speak("Already following");
}

void UserViewGui::on_unfollow_key() {
  if (!selected()) return;
  if (unfollow->IsEnabled())
    on_unfollow();
  else
    speak("Not following");
}

void UserViewGui::on_mute(bool on) {
  UserPtr user = selected();
  if (!user) return;
  viewer_mute(*account_, *user, on);
  read_selected();
}

void UserViewGui::on_block(bool on) {
  UserPtr user = selected();
  if (!user) return;
  viewer_block(*account_, *user, on);
  read_selected();
}

void UserViewGui::on_boosts(bool show) {
  UserPtr user = selected();
  // Re-reads only when the helper returns true.
  if (user && viewer_show_boosts(*account_, *user, show)) read_selected();
}

void UserViewGui::on_notifications(bool notify) {
  UserPtr user = selected();
  if (user && viewer_notify(*account_, *user, notify)) read_selected();
}

void UserViewGui::on_message() {
  if (UserPtr user = selected()) message_user(account_, user->acct);
}

void UserViewGui::on_timeline() {
  UserPtr user = selected();
  // A timeline can only be opened when the account is an AccountSession.
  auto* session = dynamic_cast<AccountSession*>(account_.get());
  if (user && session) user_timeline_user(*session, user->acct);
}

void UserViewGui::on_image() {
  if (UserPtr user = selected()) show_image_viewer(*user);
}

void UserViewGui::on_followers(bool followers_list) {
  UserPtr user = selected();
  if (!user) return;
  auto id = local_user_id(*account_, *user);
  if (!id) return;
  // Opens a new viewer on the listing; no id or no listing leaves everything as it is.
  auto listing = followers_list ? followers_listing(*account_, *id) : following_listing(*account_, *id);
  if (listing) show_user_view_gui(account_, std::move(listing->users), listing->title);
}

void UserViewGui::on_report() {
  if (UserPtr user = selected()) show_report_dialog(this, account_, nullptr, user);
}

void UserViewGui::close_viewer() {
  *alive_ = nullptr;
  // Shown modally (over the lists dialog), the viewer ends its loop and its
  // opener, which the focus goes back to, destroys it.
  if (IsModal()) {
    // The modal path gives no focus back and does not destroy; EndModal returns control to the
    // opener.
    if (window) window->unregister_dialog(this);
    EndModal(wxID_CANCEL);
    return;
  }
  if (window) window->unregister_dialog(this);
  opener_focus_.give_back();
  Destroy();
}

UserViewGui* show_user_view_gui(const std::shared_ptr<Account>& account, std::vector<UserPtr> users,
                                const std::string& title) {
  if (!account) return nullptr;
  auto* viewer = new UserViewGui(account, std::move(users), title);
  viewer->Show();
  // Focus is set again after Show. users() is counted after nulls were removed.
  if (viewer->users().size() == 1)
    viewer->text->SetFocus();
  else
    viewer->list->SetFocus();
  return viewer;
}

}  // namespace quelto
