#pragma once

#include <memory>

#include "models/user.h"

class wxWindow;

namespace quelto {

class Account;

// The timed mute dialog: mutes `user` of a Mastodon account for a chosen
// time, optionally with the user's notifications. Modal; built, run and
// destroyed here. `parent` may be null (the dialog then stands alone).
void show_mute_dialog(wxWindow* parent, const std::shared_ptr<Account>& account, const UserPtr& user);

}  // namespace quelto
