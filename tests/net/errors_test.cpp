/*
 * RateLimited reads its reset time from X-RateLimit-Reset, given as an ISO time with any offset or
 * as a number of seconds; a value the code does not accept, or one the clock cannot hold, gives
 * nothing.
 */
#include "net/errors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace quelto {
namespace {

using namespace std::chrono;

std::optional<system_clock::time_point> reset_of(const std::string& header) {
  return RateLimited("", HttpHeaders{{"X-RateLimit-Reset", header}}).reset_time();
}

// Whole seconds since the epoch, any fraction dropped.
std::optional<long long> reset_seconds(const std::string& header) {
  auto when = reset_of(header);
  if (!when) return std::nullopt;
  return duration_cast<seconds>(when->time_since_epoch()).count();
}

TEST(RateLimitReset, ReadsTimesAndSecondsTheClockCanHold) {
  struct Case {
    std::string header;
    std::optional<long long> seconds;
  } cases[] = {
      {"2026-08-01T15:00:00.000000Z", 1785596400},
      {"2026-08-01T15:00:00Z", 1785596400},
      {"2026-08-01T17:30:00+02:30", 1785596400},
      {"2026-08-01T12:00:00-03:00", 1785596400},
      {"1785596400", 1785596400},
      // Beyond what the clock holds, or not a time at all: nothing.
      {"2300-01-01T00:00:00Z", std::nullopt},
      {"1600-01-01T00:00:00Z", std::nullopt},
      {"9999-12-31T23:59:59Z", std::nullopt},
      {"10000000000", std::nullopt},
      {"99999999999999999", std::nullopt},
      {"-9223372036854775808", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"2026-08-01T15:00:00+99:99", std::nullopt},
      {"2026-08-01T15:00:00+24:00", std::nullopt},
      {"soon", std::nullopt},
  };
  // The four time forms with their offsets and the plain number all name the same instant.
  for (const auto& c : cases) EXPECT_EQ(reset_seconds(c.header), c.seconds) << c.header;
}

TEST(RateLimitReset, SecondsToWaitCountFromNow) {
  auto before = system_clock::now();
  // A small number counts seconds from now, so the result falls between the times before and after
  // the call plus 60.
  auto when = reset_of("60");
  ASSERT_TRUE(when);
  EXPECT_GE(*when, before + seconds(60));
  EXPECT_LE(*when, system_clock::now() + seconds(60));
  EXPECT_FALSE(reset_of("-9000000000001"));
}

}  // namespace
}  // namespace quelto
