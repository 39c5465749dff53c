#pragma once

#include <optional>

#include "actions/user_lists.h"

namespace quelto {

class Account;

// The users the account's user cache holds, newest first, titled "User
// Database containing <count> users."; nothing for an account without a
// user cache.
std::optional<UserListing> user_database_listing(Account& account);

}  // namespace quelto
