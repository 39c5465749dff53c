// The rules of a send that need no server: the schedule time in the local
// zone on the chosen date, the refusal of a time too soon, the poll options
// kept, the reply target and the character count.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "compose/send.h"
#include "models/status.h"

namespace quelto {
namespace {

using namespace std::chrono;

// Puts the process in a time zone for the scope.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

sys_seconds utc(year_month_day day, int hour, int minute) {
  return sys_seconds(sys_days(day)) + hours(hour) + minutes(minute);
}

TEST(ScheduleCheck, TheChosenDateKeepsItsOwnOffsetAcrossADaylightSavingChange) {
  ScopedTimeZone berlin("Europe/Berlin");
  struct Case {
    const char* name;
    sys_seconds now;
    ScheduleChoice choice;
    sys_seconds expected;
  };
  const Case cases[] = {
      // Chosen in winter (UTC+1) for a summer day (UTC+2).
      {"winter to summer",
       utc(2026y / January / 15, 12, 0),
       {2026, 7, 1, 12, 0},
       utc(2026y / July / 1, 10, 0)},
      // Chosen in summer for a winter day.
      {"summer to winter",
       utc(2026y / July / 1, 12, 0),
       {2026, 12, 1, 12, 0},
       utc(2026y / December / 1, 11, 0)},
      // The day after the clocks went forward.
      {"the next morning",
       utc(2026y / March / 28, 12, 0),
       {2026, 3, 30, 9, 30},
       utc(2026y / March / 30, 7, 30)},
  };
  for (const Case& c : cases) {
    auto check = check_schedule(c.choice, system_clock::time_point(c.now));
    ASSERT_TRUE(std::holds_alternative<sys_seconds>(check)) << c.name;
    EXPECT_EQ(std::get<sys_seconds>(check), c.expected) << c.name;
  }
}

TEST(ScheduleCheck, FiveMinutesAheadIsTooSoonAndSixAreEnough) {
  ScopedTimeZone berlin("Europe/Berlin");
  const auto now = system_clock::time_point(utc(2026y / January / 15, 12, 0));  // 13:00 in Berlin
  EXPECT_TRUE(
      std::holds_alternative<ScheduleTooEarly>(check_schedule(ScheduleChoice{2026, 1, 15, 13, 5}, now)));
  EXPECT_TRUE(
      std::holds_alternative<ScheduleTooEarly>(check_schedule(ScheduleChoice{2026, 1, 15, 12, 0}, now)));
  EXPECT_TRUE(
      std::holds_alternative<ScheduleTooEarly>(check_schedule(ScheduleChoice{2025, 1, 15, 13, 30}, now)));
  auto later = check_schedule(ScheduleChoice{2026, 1, 15, 13, 6}, now);
  ASSERT_TRUE(std::holds_alternative<sys_seconds>(later));
  EXPECT_EQ(std::get<sys_seconds>(later), utc(2026y / January / 15, 12, 6));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(check_schedule(std::nullopt, now)));
}

TEST(ScheduleCheck, TheTimeIsWrittenInUtcAsTheServerTakesIt) {
  EXPECT_EQ(schedule_time_text(utc(2026y / August / 1, 13, 59)), "2026-08-01T13:59:00+00:00");
  EXPECT_EQ(schedule_time_text(utc(2027y / January / 2, 3, 4)), "2027-01-02T03:04:00+00:00");
}

TEST(SendRules, PollOptionsKeepTheFilledOnesInOrder) {
  PollSettings poll;
  poll.options = {"a", "", "c", ""};
  EXPECT_EQ(poll_options(poll), (std::vector<std::string>{"a", "c"}));
  poll.options = {"", "", "", "d"};
  EXPECT_EQ(poll_options(poll), (std::vector<std::string>{"d"}));
}

TEST(SendRules, AReplyGoesToTheOriginalIdWhenTheEntryHoldsAnother) {
  UniversalStatus post{.id = "77"};
  EXPECT_EQ(reply_target_id(post), "77");
  post.extras.set(mark::kOriginalStatusId, "12");
  EXPECT_EQ(reply_target_id(post), "12");
}

TEST(SendRules, TheTextIsCountedInCharactersNotBytes) {
  EXPECT_EQ(code_point_count(""), 0u);
  EXPECT_EQ(code_point_count("abc"), 3u);
  EXPECT_EQ(code_point_count("caf\xc3\xa9\n\xf0\x9f\x98\x80"), 6u);
}

}  // namespace
}  // namespace quelto
