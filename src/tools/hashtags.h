#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quelto {

class AccountSession;

// The followed-hashtags command before its window opens: the names of the
// hashtags the account follows (without "#", empty names left out), or
// nothing, having spoken why (not Mastodon, or none followed) or reported
// the server's failure as "Get followed hashtags".
std::optional<std::vector<std::string>> followed_hashtags_for_window(AccountSession& account);

// The window's rows: "#" and the name.
std::vector<std::string> hashtag_rows(const std::vector<std::string>& names);

// Open Timeline: the hashtag's search timeline ("#" + name).
void open_hashtag_timeline(AccountSession& account, const std::string& name);

// What Unfollow leaves: the row to select after row `removed` went from a
// list that had `count` rows, or nothing when none is left.
std::optional<std::size_t> row_after_removal(std::size_t removed, std::size_t count);

// Unfollow on row `row` of the window's `names`: the hashtag is unfollowed
// (which speaks the outcome and reports a failure) and its name removed
// from `names` whatever the outcome. The row to select next, or nothing
// when no name is left, having said "No more followed hashtags" (the
// window then closes). A row past the end changes nothing.
std::optional<std::size_t> unfollow_hashtag_row(AccountSession& account, std::vector<std::string>& names,
                                                std::size_t row);

}  // namespace quelto
