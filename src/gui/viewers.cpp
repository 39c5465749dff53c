/*
 * Thin openers that ignore the parent and hand off to the post and user viewers.
 */
#include "gui/viewers.h"

#include "gui/user_view_gui.h"
#include "gui/view_gui.h"

namespace quelto {

void show_post_viewer(wxWindow*, const std::shared_ptr<Account>& account, const StatusPtr& post) {
  show_view_gui(account, post);
}

void show_user_viewer(wxWindow*, const std::shared_ptr<Account>& account, const UserPtr& user) {
  // A null user opens nothing.
  if (!account || !user) return;
  show_user_view_gui(account, {user}, "");
}

}  // namespace quelto
