#pragma once

#include <optional>
#include <string>

#include "actions/user_lists.h"

namespace quelto {

class AccountSession;

// What the search window looks for.
enum class SearchKind { posts, users };

// Search: a posts search opens a search timeline for the text exactly as
// typed (blanks and all) and gives nothing; a user search asks the
// account's user search (40 at most) and gives the users found, titled
// "User search for " + the text, to show in a user list ("No users found"
// in a box titled "User search" when nobody matches; a failure reported as
// "User search").
std::optional<UserListing> run_search(AccountSession& account, SearchKind kind, const std::string& text);
// Whether the window can offer the kind.
bool search_kind_available(SearchKind kind);

}  // namespace quelto
