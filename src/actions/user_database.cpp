/*
 * Lists every user in the account's user cache, titled with their count; an account without a
 * cache gives nothing.
 */
#include "actions/user_database.h"

#include "app/account.h"
#include "models/user_cache.h"

namespace quelto {

std::optional<UserListing> user_database_listing(Account& account) {
  auto cache = account.user_cache();
  if (!cache) return std::nullopt;
  UserListing listing;
  listing.users = cache->get_all_users();
  listing.title = "User Database containing " + std::to_string(listing.users.size()) + " users.";
  return listing;
}

}  // namespace quelto
