#pragma once

#include <cstddef>
#include <string>
#include <vector>

class wxListBox;

namespace quelto {

// GTK measures every row of a refilled list unless told that they all have
// one height; a timeline of thousands of posts would then freeze the window
// for a second or more on every refill. Call once on a new list.
void use_fixed_row_height(wxListBox* list);

// Replaces every row of the list with `texts` (UTF-8) in one call.
void replace_rows(wxListBox* list, const std::vector<std::string>& texts);

// How a list showing `shown` becomes one showing `next` with the least
// change: nothing, rows added in front or at the end (the cursor stays on
// its row, and a screen reader hears nothing), or a whole refill.
struct RowChange {
  enum class Kind { none, insert_front, append, replace };
  Kind kind = Kind::replace;
  std::size_t count = 0;  // the rows added
};
RowChange row_change(const std::vector<std::string>& shown, const std::vector<std::string>& next);
// Carries the change out on a list that shows `shown`.
void apply_row_change(wxListBox* list, const RowChange& change, const std::vector<std::string>& next);

// Moves the list's keyboard cursor to the row as well as its selection, so
// the next arrow key starts from there. Causes a change event: callers that
// select for the program, not the user, ignore it.
void move_cursor(wxListBox* list, int row);

// Once the list has taken the keyboard focus, its current row is made the
// active row again, so a screen reader, which hears of the row only after
// the focus, reads it (Tab onto the list would otherwise say nothing).
void announce_row_on_focus(wxListBox* list);

// Whether the toolkit may give the list the keyboard focus by itself (as it
// does to the first control of a window shown without one).
void set_list_focusable(wxListBox* list, bool focusable);

}  // namespace quelto
