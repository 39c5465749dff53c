// How the Contents list follows its timeline with the least change: a
// refill that keeps the current row where it was must not move the cursor
// (a screen reader would read the row again).
#include "gui/list_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelto {
namespace {

struct RowCase {
  const char* what;
  std::vector<std::string> shown;
  std::vector<std::string> next;
  RowChange::Kind kind;
  std::size_t count;
};

TEST(RowChangeTest, KeepsWhatIsShownWherePossible) {
  const std::vector<RowCase> cases = {
      {"the same rows", {"a", "b"}, {"a", "b"}, RowChange::Kind::none, 0},
      {"new posts on top", {"a", "b"}, {"x", "y", "a", "b"}, RowChange::Kind::insert_front, 2},
      {"older posts at the end", {"a", "b"}, {"a", "b", "c"}, RowChange::Kind::append, 1},
      {"a row's text changed", {"a", "b"}, {"a", "B"}, RowChange::Kind::replace, 2},
      {"a row removed", {"a", "b", "c"}, {"a", "c"}, RowChange::Kind::replace, 2},
      {"rows both sides", {"a"}, {"x", "a", "y"}, RowChange::Kind::replace, 3},
      {"first fill", {}, {"a"}, RowChange::Kind::replace, 1},
      {"emptied", {"a"}, {}, RowChange::Kind::replace, 0},
      {"both empty", {}, {}, RowChange::Kind::none, 0},
      // Duplicate texts: the new rows above are told apart by position.
      {"a repeated row on top", {"a"}, {"a", "a"}, RowChange::Kind::insert_front, 1},
  };
  for (const auto& c : cases) {
    const RowChange change = row_change(c.shown, c.next);
    EXPECT_EQ(change.kind, c.kind) << c.what;
    EXPECT_EQ(change.count, c.count) << c.what;
  }
}

}  // namespace
}  // namespace quelto
