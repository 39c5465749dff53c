#pragma once

#include <memory>
#include <string>

#include "models/status.h"

namespace quelto {

class Account;
class TweetGui;

// The commands that open the compose window, shown modelessly for the
// account given. Each gives the window it opened, or null when it refused
// (the refusal is spoken) or had no account.
TweetGui* new_post(const std::shared_ptr<Account>& account);
TweetGui* reply(const std::shared_ptr<Account>& account, const StatusPtr& status);
TweetGui* quote(const std::shared_ptr<Account>& account, const StatusPtr& status);
TweetGui* edit(const std::shared_ptr<Account>& account, const StatusPtr& status);
TweetGui* message(const std::shared_ptr<Account>& account, const StatusPtr& status);
TweetGui* message_user(const std::shared_ptr<Account>& account, const std::string& user);

}  // namespace quelto
