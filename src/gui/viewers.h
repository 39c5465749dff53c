#pragma once

// The openers of the viewers: a post, a user. Each shows its window
// modeless over `parent` (which may be null) and returns at once.

#include <memory>

#include "models/status.h"
#include "models/user.h"

class wxWindow;

namespace quelto {

class Account;

void show_post_viewer(wxWindow* parent, const std::shared_ptr<Account>& account, const StatusPtr& post);
void show_user_viewer(wxWindow* parent, const std::shared_ptr<Account>& account, const UserPtr& user);

}  // namespace quelto
