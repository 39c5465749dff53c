#pragma once

#include <string>
#include <vector>

namespace quelto {

// One row of the poll dialog's Duration choice.
struct PollDuration {
  std::string label;
  int seconds = 0;
};
// From "5 minutes" to "7 days"; the dialog starts at "1 day".
const std::vector<PollDuration>& poll_durations();
inline constexpr int kDefaultPollDurationRow = 5;
// The seconds of a row; a row outside the table gives a day.
int poll_seconds_for_row(int row);

}  // namespace quelto
