/*
 * Checks the poll duration table: rows 0 to 7 give their seconds from 300 up to 604800, any row
 * outside falls back to 86400, and the default row reads "1 day".
 */
#include "compose/poll_rules.h"

#include <gtest/gtest.h>

namespace quelto {
namespace {

TEST(PollDurationsTest, RowsGiveTheirSecondsAndADayOutsideTheTable) {
  const std::pair<int, int> cases[] = {{0, 300},   {1, 1800},   {2, 3600},   {3, 21600},  {4, 43200},
                                       {5, 86400}, {6, 259200}, {7, 604800}, {-1, 86400}, {8, 86400}};
  for (const auto& [row, seconds] : cases) EXPECT_EQ(poll_seconds_for_row(row), seconds) << row;
  EXPECT_EQ(poll_durations()[kDefaultPollDurationRow].label, "1 day");
  EXPECT_EQ(poll_durations()[7].label, "7 days");
}

}  // namespace
}  // namespace quelto
