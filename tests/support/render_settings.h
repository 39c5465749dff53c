#pragma once

#include "app/templates.h"

namespace quelto::test {

// The default preferences with the clock fixed at UTC on 2026-08-01, the
// day most recorded answers were made, so their times read without a date.
inline RenderSettings fixed_render_settings() {
  RenderSettings s;
  s.clock = LocalClock{
      std::chrono::seconds{0},
      std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::month{8}, std::chrono::day{1}}};
  return s;
}

}  // namespace quelto::test
