/*
 * Holds the poll dialog's duration table and maps a row index to its length in seconds.
 */
#include "compose/poll_rules.h"

namespace quelto {

const std::vector<PollDuration>& poll_durations() {
  static const std::vector<PollDuration> kDurations = {
      {"5 minutes", 300},  {"30 minutes", 1800}, {"1 hour", 3600},   {"6 hours", 21600},
      {"12 hours", 43200}, {"1 day", 86400},     {"3 days", 259200}, {"7 days", 604800},
  };
  return kDurations;
}

int poll_seconds_for_row(int row) {
  const auto& rows = poll_durations();
  // Rows of -1, or 8 and above, give 86400, the same value as the default row 5.
  if (row < 0 || row >= static_cast<int>(rows.size())) return 86400;
  return rows[static_cast<std::size_t>(row)].seconds;
}

}  // namespace quelto
