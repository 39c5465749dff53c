#pragma once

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

// Moves the list's keyboard cursor to the row as well as its selection, so
// the next arrow key starts from there. Causes a change event: callers that
// select for the program, not the user, ignore it.
void move_cursor(wxListBox* list, int row);

}  // namespace quelto
