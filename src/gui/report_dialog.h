#pragma once

#include <memory>

#include "models/status.h"
#include "models/user.h"

class wxWindow;

namespace quelto {

class Account;

// The report dialog: reports `user`, or `post` with its author, to the
// moderators of the account's server. Modal; built, run and destroyed here.
// `post` may be null for a report on the user alone; with a post and no
// user the post's author is reported. `parent` may be null.
void show_report_dialog(wxWindow* parent, const std::shared_ptr<Account>& account, const StatusPtr& post,
                        const UserPtr& user);

}  // namespace quelto
