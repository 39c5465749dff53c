#include "gui/viewers.h"

#include "gui/view_text.h"
#include "models/html_text.h"

namespace quelto {

void show_post_viewer(wxWindow*, const std::shared_ptr<Account>& account, const StatusPtr& post) {
  if (!account || !post) return;
  const UniversalStatus& shown = target_status(*post);
  std::string text = shown.account ? shown.account->display_name + " (@" + shown.account->acct + ")\n" : "";
  text += html_to_text_for_edit(shown.content, &shown.mentions);
  show_text(text);
}

void show_user_viewer(wxWindow*, const std::shared_ptr<Account>& account, const UserPtr& user) {
  if (!account || !user) return;
  show_text(user->display_name + " (@" + user->acct + ")\n" + user->note);
}

}  // namespace quelto
