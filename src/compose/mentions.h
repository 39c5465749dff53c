#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/user.h"

namespace quelto {

class Account;

// Completing a user's handle in the compose window: the word under the
// cursor that begins with "@", the users that match it (those the account
// saw recently, newest first, then a server search), and the text once one
// of them is chosen. Positions count characters (code points) of the
// field's value, as the text field counts them.

// The most users one completion offers, and how many found in the cache
// are enough to skip the server.
inline constexpr std::size_t kMentionMenuSize = 15;
inline constexpr int kMentionSearchLimit = 10;
// How long the window waits for the server's search before it goes on
// with the users it already has.
inline constexpr std::chrono::milliseconds kMentionSearchTimeout{5000};

// The word that holds the cursor: a maximal run of characters other than
// blank, tab, line feed and carriage return. With the cursor just after a
// word, that word; just before one, that one; between two blanks, an empty
// word at the cursor.
struct WordSpan {
  std::size_t start = 0;  // where the word begins
  std::size_t end = 0;    // just after its last character
  std::string word{};
};
WordSpan word_at_cursor(std::string_view text, std::size_t cursor);

// What pressing User Autocomplete asks for: the word and the query (the
// word without its "@"), or the sentence that refuses.
struct MentionQuery {
  std::optional<std::string> refusal{};  // spoken instead of completing
  WordSpan span{};
  std::string query{};
};
MentionQuery mention_query_at(std::string_view text, std::size_t cursor);

// The users whose acct or display name begins with `query`, letter case
// ignored, in the order given, each acct (in lower case) once.
std::vector<UserPtr> matching_users(const std::vector<UserPtr>& users, std::string_view query);

// The server's search: the query and the most users wanted. May throw.
using UserSearch = std::function<std::vector<UserPtr>(const std::string& query, int limit)>;

// The candidates for `query`: the matches from `cached` (newest first);
// when fewer than kMentionSearchLimit, topped up by `search` with that
// limit, in the server's order, without an acct already listed. A failing
// search leaves the cached matches as they are.
std::vector<UserPtr> mention_candidates(const std::vector<UserPtr>& cached, std::string_view query,
                                        const UserSearch& search);

// The same for an account: its user cache and its backend's search, given
// at most `timeout` (the request is cut off then) so a slow server holds
// the window no longer than that.
std::vector<UserPtr> mention_candidates(Account& account, std::string_view query,
                                        std::chrono::milliseconds timeout = kMentionSearchTimeout);

// "No matching users found for bo"
std::string no_matching_users_text(std::string_view query);

// One menu entry: the display name (the acct when it has none), " (@",
// the acct and ")".
std::string mention_menu_label(const UniversalUser& user);

// The field once `acct` is chosen for the word at [start, end): the acct
// in message mode (the Recipient field), "@" and the acct otherwise, with
// a blank after it unless a blank, tab or line break already follows.
struct MentionReplacement {
  std::string text{};
  std::size_t cursor = 0;  // just after the replacement
};
MentionReplacement replace_mention(std::string_view text, std::size_t start, std::size_t end,
                                   std::string_view acct, bool message_mode);

}  // namespace quelto
