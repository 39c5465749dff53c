/*
 * Builds and runs the post viewer. The constructor lays out the text fields and buttons from a
 * PostView, binds each button and the Ctrl+K / Ctrl+Shift+K keys to a handler, and shows the post
 * at once. It then starts a refetch whose answer refills the window through fill. Most handlers
 * pass account_ and view_.status to shared actions, then refresh the labels that depend on the
 * post. The shared alive_ pointer ties the window to that late answer: close_viewer and the
 * destructor both null it, so an answer that comes after closing is dropped.
 */
#include "gui/view_gui.h"

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "actions/action_support.h"
#include "actions/post_actions.h"
#include "app/account.h"
#include "app/application.h"
#include "base/config.h"
#include "gui/accessibility.h"
#include "gui/compose_openers.h"
#include "gui/edit_history_dialog.h"
#include "gui/image_viewer.h"
#include "gui/main_window.h"
#include "gui/report_dialog.h"
#include "gui/theme.h"
#include "gui/user_view_gui.h"
#include "gui/viewer_controls.h"
#include "gui/wx_text.h"

namespace quelto {

namespace {

// Accepts null, so optional buttons can be passed. The accessible name is reset too, so a screen
// reader reads the new label rather than the old one.
void relabel(wxButton* button, const std::string& label) {
  if (!button) return;
  button->SetLabel(wx(label));
  set_accessible_name(button, label_without_mnemonic(label));
}

// Word wrap for the post text is on unless the prefs hold "wrap" as a boolean false. No prefs, no
// key, or a non-boolean value such as the string "no" all give true.
bool wraps(Account& account) {
  Application& app = app_of(account);
  if (!app.prefs) return true;
  auto value = app.prefs->find("wrap");
  return !(value && value->is_boolean()) || value->get<bool>();
}

}  // namespace

ViewGui::ViewGui(std::shared_ptr<Account> account, StatusPtr status)
    : wxDialog(nullptr, wxID_ANY, "", wxDefaultPosition, wxSize(350, 200),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      account_(std::move(account)),
      alive_(std::make_shared<ViewGui*>(this)) {
  // Taken first, while the main window's list still has the keyboard focus; later steps move the
  // focus into this window's text.
  opener_focus_.remember();
  view_ = make_post_view(*account_, status, nullptr);
  SetTitle(wx(view_.title));
  if (window) window->register_dialog(this);

  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);
  text = add_viewer_text(panel, box, "Te&xt", "Post text", wraps(*account_));
  text2 = add_viewer_text(panel, box, "Post &Details", "Post Details", false);

  view_orig = add_viewer_button(panel, box, "&Original post");
  view_boosters = add_viewer_button(panel, box, "View &Boosters");
  view_favoriters = add_viewer_button(panel, box, "View Favo&riters");
  view_history = add_viewer_button(panel, box, "View Edit &History");
  view_quotes = add_viewer_button(panel, box, "View &Quotes");
  view_image = add_viewer_button(panel, box, "&View Image");
  reply = add_viewer_button(panel, box, "&Reply");
  boost = add_viewer_button(panel, box, "&Boost");
  favourite = add_viewer_button(panel, box, "&Favourite");
  // The message button is laid out above the profile button.
  message = add_viewer_button(panel, box, "&Message");
  profile = add_viewer_button(panel, box, "View &Profile");
  // Tab order becomes favourite, profile, message, though message sits above profile on screen.
  profile->MoveAfterInTabOrder(favourite);
  message->MoveAfterInTabOrder(profile);
  report_btn = add_viewer_button(panel, box, "Re&port Post");
  if (view_.offer_pin && !view_.scheduled) pin_btn = add_viewer_button(panel, box, pin_label(view_.status));
  if (view_.offer_delete) delete_btn = add_viewer_button(panel, box, "&Delete Post");
  close = add_viewer_button(panel, box, "&Close", wxID_CANCEL);
  finish_viewer_layout(this, panel, box);

  auto bind = [this](wxButton* button, void (ViewGui::*method)()) {
    if (button) button->Bind(wxEVT_BUTTON, [this, method](wxCommandEvent&) { (this->*method)(); });
  };
  bind(view_orig, &ViewGui::on_view_orig);
  bind(view_boosters, &ViewGui::on_view_boosters);
  bind(view_favoriters, &ViewGui::on_view_favoriters);
  bind(view_history, &ViewGui::on_view_edit_history);
  bind(view_quotes, &ViewGui::on_view_quotes);
  bind(view_image, &ViewGui::on_view_image);
  bind(reply, &ViewGui::on_reply);
  bind(boost, &ViewGui::on_boost);
  bind(favourite, &ViewGui::on_favourite);
  bind(profile, &ViewGui::on_profile);
  bind(message, &ViewGui::on_message);
  bind(report_btn, &ViewGui::on_report);
  bind(pin_btn, &ViewGui::on_pin_toggle);
  bind(delete_btn, &ViewGui::on_delete);
  bind(close, &ViewGui::close_viewer);
  Bind(wxEVT_CLOSE_WINDOW, &ViewGui::on_close_window, this);
  SetEscapeId(wxID_CANCEL);

  // Fresh ids for the two accelerator commands, which arrive as menu events: Ctrl+K likes and
  // Ctrl+Shift+K unlikes.
  const int like_id = wxWindow::NewControlId();
  const int unlike_id = wxWindow::NewControlId();
  wxAcceleratorEntry keys[2];
  keys[0].Set(wxACCEL_CTRL, 'K', like_id);
  keys[1].Set(wxACCEL_CTRL | wxACCEL_SHIFT, 'K', unlike_id);
  SetAcceleratorTable(wxAcceleratorTable(2, keys));
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { on_like(); }, like_id);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { on_unlike(); }, unlike_id);

  fill(view_);
  apply_theme(this);
  text->SetFocus();

  std::weak_ptr<ViewGui*> alive = alive_;
  // The callback holds only a weak pointer, so it never keeps the window alive. It rebuilds the
  // view from the post as first opened (view_.opened) together with the fresh copy.
  refetch_post_async(account_, status, [alive](StatusPtr fresh) {
    auto shown = alive.lock();
    // Expired or nulled means the window was closed or destroyed before the answer came.
    if (!shown || !*shown) return;
    ViewGui* viewer = *shown;
    viewer->fill(make_post_view(*viewer->account_, viewer->view_.opened, fresh));
  });
}

ViewGui::~ViewGui() {
  *alive_ = nullptr;
  if (window) window->unregister_dialog(this);
}

void ViewGui::fill(PostView view) {
  view_ = std::move(view);
  // Only what changed is set again, so a reader's place in a field is kept.
  if (text->GetValue() != wx(view_.text)) {
    const long at = text->GetInsertionPoint();
    text->ChangeValue(wx(view_.text));
    text->SetInsertionPoint(std::min<long>(at, text->GetLastPosition()));
  }
  if (text2->GetValue() != wx(view_.details)) {
    const long at = text2->GetInsertionPoint();
    text2->ChangeValue(wx(view_.details));
    text2->SetInsertionPoint(std::min<long>(at, text2->GetLastPosition()));
  }
  relabel(profile, view_.profile_label);
  relabel(message, view_.message_label);
  // The fixed buttons are enabled or disabled from the view's flags on every fill, so a refetch
  // can turn one on or off.
  const PostViewButtons& on = view_.enabled;
  view_orig->Enable(on.view_orig);
  view_boosters->Enable(on.view_boosters);
  view_favoriters->Enable(on.view_favoriters);
  view_history->Enable(on.view_history);
  view_quotes->Enable(on.view_quotes);
  view_image->Enable(on.view_image);
  reply->Enable(on.reply);
  boost->Enable(on.boost);
  favourite->Enable(on.favourite);
  profile->Enable(on.profile);
  message->Enable(on.message);
  report_btn->Enable(on.report);
  // Boost and favourite labels follow the post's current state, so they are set from view_.status
  // after each fill and after each toggle.
  update_action_labels();
}

void ViewGui::update_action_labels() {
  relabel(boost, boost_label(view_.status));
  relabel(favourite, favourite_label(view_.status));
}

void ViewGui::on_view_orig() {
  const StatusPtr& shown = view_.status;
  if (!shown) return;
  // A boost opens the boosted post, otherwise a quote opens the quoted one; a post with neither
  // does nothing.
  if (shown->reblog)
    show_view_gui(account_, shown->reblog);
  else if (shown->quote)
    show_view_gui(account_, shown->quote);
}

void ViewGui::on_view_boosters() {
  // The user viewer opens only when the call returns a list; with no result nothing opens.
  if (auto users = post_boosters(*account_, *view_.status)) show_user_view_gui(account_, *users, "Boosters");
}

void ViewGui::on_view_favoriters() {
  if (auto users = post_favouriters(*account_, *view_.status))
    show_user_view_gui(account_, *users, "Favoriters");
}

void ViewGui::on_view_edit_history() {
  if (auto versions = post_edit_history(*account_, *view_.status)) show_edit_history(account_, *versions);
}

void ViewGui::on_view_quotes() {
  // The viewer closes only once the quotes timeline has opened; otherwise it stays.
  if (open_quotes_timeline(*account_, *view_.status)) close_viewer();
}

void ViewGui::on_view_image() {
  show_image_viewer(*view_.status);
}

void ViewGui::on_reply() {
  quelto::reply(account_, view_.status);
}

void ViewGui::on_message() {
  quelto::message(account_, view_.status);
}

void ViewGui::on_profile() {
  show_user_view_gui(account_, view_.profile_users, "");
}

void ViewGui::on_report() {
  show_report_dialog(this, account_, view_.status, nullptr);
}

void ViewGui::on_boost() {
  boost_toggle(*account_, view_.status);
  update_action_labels();
}

void ViewGui::on_favourite() {
  like_toggle(*account_, view_.status);
  update_action_labels();
}

void ViewGui::on_like() {
  viewer_like(*account_, view_.status);
  update_action_labels();
}

void ViewGui::on_unlike() {
  viewer_unlike(*account_, view_.status);
  update_action_labels();
}

void ViewGui::on_pin_toggle() {
  pin_toggle(*account_, view_.status);
  // The pin label is read again from the post, so the button follows the toggle.
  relabel(pin_btn, pin_label(view_.status));
}

void ViewGui::on_delete() {
  // No to the question leaves the viewer open; a delete tried closes it,
  // whatever the server said (the shared delete reports its failures).
  if (!confirmed(*account_, "confirm_delete", false, "Confirm Delete",
                 "Are you sure you want to delete this post?"))
    return;
  delete_status(*account_, view_.status);
  close_viewer();
}

void ViewGui::close_viewer() {
  *alive_ = nullptr;
  if (window) window->unregister_dialog(this);
  opener_focus_.give_back();
  Destroy();
}

void ViewGui::on_close_window(wxCloseEvent&) {
  // Routes the close box through close_viewer, so focus is handed back and the modeless window is
  // destroyed rather than only hidden.
  close_viewer();
}

ViewGui* show_view_gui(const std::shared_ptr<Account>& account, const StatusPtr& status) {
  // A null account or post opens nothing and returns null.
  if (!account || !status) return nullptr;
  auto* viewer = new ViewGui(account, status);
  viewer->Show();
  viewer->text->SetFocus();
  return viewer;
}

}  // namespace quelto
