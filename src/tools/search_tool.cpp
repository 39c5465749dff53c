/*
 * Routes a search by kind: a user search returns the listing from user_search_listing, and a posts
 * search calls search and returns nothing.
 */
#include "tools/search_tool.h"

#include "accounts/account_session.h"
#include "accounts/timeline_openers.h"
#include "actions/user_lists.h"

namespace quelto {

bool search_kind_available(SearchKind kind) {
  return kind == SearchKind::posts || kind == SearchKind::users;
}

std::optional<UserListing> run_search(AccountSession& account, SearchKind kind, const std::string& text) {
  if (kind == SearchKind::users) return user_search_listing(account, text);
  search(account, text);
  return std::nullopt;
}

}  // namespace quelto
