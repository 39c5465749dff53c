#pragma once

#include <string>

namespace quelto {

class AccountSession;

// What the search window looks for.
enum class SearchKind { posts, users };

// Search: a posts search opens a search timeline for the text exactly as
// typed (blanks and all); a user search is the account's user search.
void run_search(AccountSession& account, SearchKind kind, const std::string& text);
// Whether the window can offer the kind (a user search needs the user
// lists' search).
bool search_kind_available(SearchKind kind);

}  // namespace quelto
