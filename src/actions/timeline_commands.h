#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelto {

class Account;
class Timeline;

// --- find in a timeline's lines ------------------------------------------------------
// Texts are compared lower-cased letter by letter in every script, not byte
// by byte, so "ÉCOLE" finds "école" and "ΣΟΦΙΑ" finds "σοφια".
std::string lower_case(std::string_view text);

// The first of `lines` whose lower-cased form holds `lowered_text`, visiting
// each line once from `start` on and wrapping from the last line to the first.
std::optional<int> find_wrapping(const std::vector<std::string>& lines, std::string_view lowered_text,
                                 int start);
// The first line after `cursor` (forward) or before it (backward) that holds
// the text, without wrapping.
std::optional<int> find_from(const std::vector<std::string>& lines, std::string_view lowered_text, int cursor,
                             bool forward);

// Moves the window to a found row: selects it in the item list and runs the
// list's change (position marked as moved, item earcons).
using ShowFound = std::function<void(int row)>;

// The find command on the account's current timeline: asks "Find in
// Timeline" with the last text (`find_text`) as the default answer, looks
// from the first line for a new text and from the line after the cursor for
// the same one, wrapping; speaks the line found or "Not found: " and the
// text. `find_text` becomes the lower-cased answer.
void find_in_timeline(Account& account, std::string& find_text, const ShowFound& show);
// Find next (`forward`) or previous: the last text below or above the
// cursor, without wrapping ("No more items found"); asks first when there
// is no last text.
void find_again(Account& account, std::string& find_text, bool forward, const ShowFound& show);

// --- closing a timeline -------------------------------------------------------------

// Closes the account's current timeline when it can be closed: asks
// "Warning" first while `ask_dismiss` is on (Yes is the default), clears
// its cache entry (a failure is printed and the close goes on), stops its
// stream, forgets its saved record, plays "close" and makes the first
// visible timeline current. False when nothing was closed.
bool close_current_timeline(Account& account);

}  // namespace quelto
