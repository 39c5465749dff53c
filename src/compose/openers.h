#pragma once

// What the commands that open the compose window decide before it opens:
// the reply's handles, whether a post may be quoted or edited, and to whom a
// message goes.

#include <optional>
#include <string>

#include "models/status.h"

namespace quelto {

class Account;

// The compose window a command asks for, or the sentence that refuses it.
struct ComposeOpening {
  std::string mode;                      // "reply", "quote", "edit", "message"
  std::string inittext{};                // reply: the handles and a blank
  std::string recipient{};               // message: the acct written to
  StatusPtr status{};                    // replied to, quoted, edited; none for a message
  std::optional<std::string> refusal{};  // spoken instead of opening
};

inline constexpr const char* kQuoteRefusedText =
    "This post cannot be quoted. The author has disabled quoting.";
inline constexpr const char* kEditUnsupportedText = "Editing posts is not supported on this platform";

// A reply to the post (the boosted post for a boost): its users' handles
// (never the account's own), each with "@", then one blank.
ComposeOpening reply_opening(Account& account, const StatusPtr& status);
// A quote of the post as given, refused when its quote approval says the
// signed-in user is "denied" or "unknown".
ComposeOpening quote_opening(const StatusPtr& status);
// An edit, refused when the network has no editing.
ComposeOpening edit_opening(Account& account, const StatusPtr& status);
// The main window's edit command first: a boost, or another user's post, is
// refused with "You can only edit your own posts" (a network without
// editing with kEditUnsupportedText).
std::optional<std::string> edit_command_refusal(const Account& account, const StatusPtr& status);
inline constexpr const char* kEditOthersText = "You can only edit your own posts";
// A message to the item's author (a boost goes to the user who boosted).
ComposeOpening message_opening(const StatusPtr& status);
// A message to a user by acct.
ComposeOpening message_user_opening(const std::string& acct);

// Whether the quote approval forbids quoting the post.
bool quote_forbidden(const UniversalStatus& status);

}  // namespace quelto
