/*
 * Keeps a per-origin table of pauses that HTTP clients check before each request and fill from 429
 * answers and from exhausted request budgets. read_header_time reads a header's time by trying ISO
 * 8601, then an HTTP date, then a bare count of seconds, and resume_time clamps what it finds into
 * the range from now to now + kLongestPause. note_refusal and note_budget only ever move an
 * origin's resume time later, paused_until drops an entry once its time has passed, and keep_to
 * either waits on the Clock, which stop tokens can cut short, or throws. One mutex guards the
 * table, the clock and the may-wait predicate, and no waiting happens while it is held.
 */
#include "net/rate_limit.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "net/errors.h"

namespace quelto {
namespace {

using TimePoint = RequestPacing::TimePoint;

using Micros = std::chrono::sys_time<std::chrono::microseconds>;

// The time on the system clock, or nothing when the clock cannot hold it
// (its nanoseconds reach only the years 1678 to 2262).
std::optional<TimePoint> on_system_clock(Micros when) {
  using namespace std::chrono;
  // A day's margin at each end keeps every returned time well inside the range the clock's count
  // can hold; the bounds are compared in microseconds, before the value is narrowed.
  constexpr auto kLow = duration_cast<microseconds>(system_clock::duration::min()) + hours(24);
  constexpr auto kHigh = duration_cast<microseconds>(system_clock::duration::max()) - hours(24);
  if (when.time_since_epoch() < kLow || when.time_since_epoch() > kHigh) return std::nullopt;
  return time_point_cast<system_clock::duration>(when);
}

// "2026-08-01T15:00:00.901712Z" (or with an offset, or none: UTC). Worked
// out in microseconds, which hold every four-digit year.
std::optional<TimePoint> read_iso_time(const std::string& text) {
  using namespace std::chrono;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
  // %n stores how many characters the six fields used, so the fraction and the zone can be read
  // from that point on; %n does not count toward the 6 that sscanf returns.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6) {
    return std::nullopt;
  }
  // sscanf accepts signed numbers, so negative fields are refused here, before the unsigned casts
  // below would turn them into huge months or days.
  if (mo < 1 || d < 1 || h < 0 || mi < 0 || s < 0) return std::nullopt;
  year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // ymd.ok() refuses impossible dates, such as day 31 of a 30-day month; a seconds value of 60 is
  // let through for a leap second and simply rolls into the next minute.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  Micros when = sys_days(ymd) + hours(h) + minutes(mi) + seconds(s);
  std::string_view rest = std::string_view(text).substr(static_cast<size_t>(used));
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    long long fraction = 0;
    int digits = 0;
    // Digits after the sixth are passed over, so ".901712345" reads as 901712 microseconds, cut
    // off rather than rounded.
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
      if (digits < 6) {
        fraction = fraction * 10 + (rest.front() - '0');
        ++digits;
      }
      rest.remove_prefix(1);
    }
    while (digits++ < 6) fraction *= 10;
    when += microseconds(fraction);
  }
  // Any other ending must be a ±HH:MM offset; a form such as "+0200", which has no colon, reads as
  // nothing.
  if (rest == "Z" || rest.empty()) return on_system_clock(when);
  char sign = rest.front();
  rest.remove_prefix(1);
  auto two_digits = [](std::string_view part, int& out) {
    if (part.size() < 2 || part[0] < '0' || part[0] > '9' || part[1] < '0' || part[1] > '9') return false;
    out = (part[0] - '0') * 10 + (part[1] - '0');
    return true;
  };
  int oh = 0, om = 0;
  if ((sign == '+' || sign == '-') && rest.size() == 5 && rest[2] == ':' && two_digits(rest, oh) &&
      two_digits(rest.substr(3), om) && oh <= 23 && om <= 59) {
    auto offset = hours(oh) + minutes(om);
    // A local time ahead of UTC is moved back: 15:00 with +02:00 is 13:00 UTC, and 15:00 with
    // -02:00 is 17:00 UTC.
    return on_system_clock(sign == '+' ? when - offset : when + offset);
  }
  return std::nullopt;
}

// "Wed, 21 Oct 2015 07:28:00 GMT"
std::optional<TimePoint> read_http_date(const std::string& text) {
  using namespace std::chrono;
  char weekday[4] = {0}, month_name[4] = {0}, zone[4] = {0};
  int d = 0, y = 0, h = 0, mi = 0, s = 0;
  // The weekday is read but never checked. Each %3s takes at most three characters, which fits its
  // four-byte buffer, and the zone must be exactly GMT.
  if (std::sscanf(text.c_str(), "%3s, %2d %3s %4d %2d:%2d:%2d %3s", weekday, &d, month_name, &y, &h, &mi, &s,
                  zone) != 8 ||
      std::strcmp(zone, "GMT") != 0)
    return std::nullopt;
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto found = std::find_if(kMonths.begin(), kMonths.end(),
                            [&](const char* name) { return std::strcmp(name, month_name) == 0; });
  if (found == kMonths.end()) return std::nullopt;
  // The month's position in kMonths plus one: "Oct" sits at index 9 and gives month 10.
  const auto mo = static_cast<unsigned>(found - kMonths.begin() + 1);
  year_month_day ymd{year(y), month(mo), day(static_cast<unsigned>(d))};
  if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  return on_system_clock(Micros(sys_days(ymd) + hours(h) + minutes(mi) + seconds(s)));
}

// Waits on a local condition variable. Each stop token gets a stop_callback that sets `stopped`
// under the mutex and then notifies, so a stop during the wait wakes it at once. A token that is
// already stopped runs its callback while it is being registered, so the predicate is true before
// the wait starts. `wakes` is declared after the mutex and the condition variable, so the
// callbacks are destroyed before the objects they point to.
class SystemClock : public RequestPacing::Clock {
 public:
  TimePoint now() override { return std::chrono::system_clock::now(); }
  bool wait_until(TimePoint until, const std::vector<std::stop_token>& stops) override {
    std::mutex mutex;
    std::condition_variable woken;
    bool stopped = false;
    struct Wake {
      std::mutex* mutex;
      std::condition_variable* woken;
      bool* stopped;
      void operator()() const {
        {
          std::lock_guard lock(*mutex);
          *stopped = true;
        }
        woken->notify_all();
      }
    };
    std::vector<std::unique_ptr<std::stop_callback<Wake>>> wakes;
    for (const auto& stop : stops)
      wakes.push_back(std::make_unique<std::stop_callback<Wake>>(stop, Wake{&mutex, &woken, &stopped}));
    std::unique_lock lock(mutex);
    woken.wait_until(lock, until, [&] { return stopped; });
    // False whenever a stop was seen, even one that came just as the deadline passed.
    return !stopped;
  }
};

}  // namespace

std::optional<TimePoint> read_header_time(const std::string& raw, TimePoint now) {
  const auto first = raw.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  // Blanks and tabs are trimmed from both ends; find_last_not_of always finds something here,
  // because `first` already found a character that is not blank.
  const std::string text = raw.substr(first, raw.find_last_not_of(" \t") - first + 1);
  if (auto when = read_iso_time(text)) return when;
  if (auto when = read_http_date(text)) return when;
  // Only 1 to 12 digits get through, so stoll can neither overflow nor throw; a sign, a fraction
  // or a blank inside the text refuses the header.
  if (text.size() > 12 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const long long seconds = std::stoll(text);
  // Seconds since the epoch, or (a small number) seconds to wait; a number
  // of seconds the clock cannot hold reads as nothing.
  if (seconds > 1000000000LL) return on_system_clock(Micros(std::chrono::seconds(seconds)));
  // A small count is a delay from `now`: "30" gives now + 30 s, while counts above 1000000000 are
  // read as a time since the epoch.
  return on_system_clock(std::chrono::time_point_cast<std::chrono::microseconds>(now) +
                         std::chrono::seconds(seconds));
}

RequestPacing& RequestPacing::instance() {
  // One table for the whole process, built on first use; a function-local static is set up
  // thread-safely.
  static RequestPacing pacing;
  return pacing;
}

TimePoint RequestPacing::resume_time(const HttpHeaders& headers, TimePoint now) {
  std::optional<TimePoint> when;
  // Retry-After wins when it can be read; X-RateLimit-Reset is looked at only when Retry-After is
  // missing or unreadable.
  if (auto retry = headers.find("Retry-After")) when = read_header_time(*retry, now);
  if (!when)
    if (auto reset = headers.find("X-RateLimit-Reset")) when = read_header_time(*reset, now);
  TimePoint resume = when.value_or(now + kDefaultPause);
  // Example: Retry-After "3600" gives now + 3600 s, which is clamped down to now + 600 s; a reset
  // time already in the past is clamped up to now.
  return std::clamp(resume, now, TimePoint(now + kLongestPause));
}

std::shared_ptr<RequestPacing::Clock> RequestPacing::clock() {
  std::lock_guard lock(mutex_);
  // After set_clock(nullptr), the next call makes a fresh SystemClock.
  if (!clock_) clock_ = std::make_shared<SystemClock>();
  // The caller gets its own shared_ptr, so a wait in progress keeps its clock alive even when
  // set_clock replaces it.
  return clock_;
}

TimePoint RequestPacing::now() {
  return clock()->now();
}

TimePoint RequestPacing::note_refusal(const std::string& origin, const HttpHeaders& headers) {
  // The resume time is worked out before the lock is taken, because now() locks the same
  // non-recursive mutex through clock().
  const TimePoint resume = resume_time(headers, now());
  std::lock_guard lock(mutex_);
  TimePoint& kept = paused_[origin];
  // A new entry starts at the epoch, so max picks `resume`; a later refusal can lengthen a stored
  // pause but never shorten it.
  kept = std::max(kept, resume);
  return kept;
}

void RequestPacing::note_budget(const std::string& origin, const HttpHeaders& headers) {
  auto remaining = headers.find("X-RateLimit-Remaining");
  if (!remaining) return;
  const std::string& raw = *remaining;
  const auto first = raw.find_first_not_of(" \t");
  if (first == std::string::npos) return;
  const std::string text = raw.substr(first, raw.find_last_not_of(" \t") - first + 1);
  // Only a value made up wholly of zeros ("0", "00") counts as an exhausted budget; "1" or "0.5"
  // leaves the pause alone.
  if (text.empty() || text.find_first_not_of('0') != std::string::npos) return;
  auto reset_header = headers.find("X-RateLimit-Reset");
  if (!reset_header) return;
  const TimePoint at = now();
  auto reset = read_header_time(*reset_header, at);
  // A reset that is unreadable or already reached adds no pause; unlike resume_time, there is no
  // default pause here.
  if (!reset || *reset <= at) return;
  const TimePoint resume = std::min(*reset, TimePoint(at + kLongestPause));
  std::lock_guard lock(mutex_);
  TimePoint& kept = paused_[origin];
  kept = std::max(kept, resume);
}

std::optional<TimePoint> RequestPacing::paused_until(const std::string& origin) {
  // now() is read before the lock is taken, for the same reason as in note_refusal.
  const TimePoint at = now();
  std::lock_guard lock(mutex_);
  auto found = paused_.find(origin);
  if (found == paused_.end()) return std::nullopt;
  // A pause that has ended is erased when it is looked up, so an origin reads as unpaused from
  // then on.
  if (found->second <= at) {
    paused_.erase(found);
    return std::nullopt;
  }
  return found->second;
}

void RequestPacing::keep_to(const std::string& origin, const std::vector<std::stop_token>& stops) {
  auto until = paused_until(origin);
  if (!until) return;
  std::function<bool()> may_wait;
  {
    std::lock_guard lock(mutex_);
    // The predicate is copied out under the lock and called after the lock is released, so calling
    // it never holds the mutex.
    may_wait = may_wait_;
  }
  // With no predicate set, every thread waits. A thread that may not wait gets RateLimited
  // carrying the resume time, and its request is never sent.
  if (may_wait && !may_wait()) throw RateLimited::paused(*until);
  // The wait runs without the mutex held, so other origins can be noted and checked during it.
  if (!clock()->wait_until(*until, stops)) throw RequestCancelled();
}

void RequestPacing::set_clock(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

void RequestPacing::forget_all() {
  std::lock_guard lock(mutex_);
  // Only the pauses are cleared; the clock and the may-wait predicate stay as they were.
  paused_.clear();
}

void RequestPacing::set_may_wait(std::function<bool()> may_wait) {
  std::lock_guard lock(mutex_);
  may_wait_ = std::move(may_wait);
}

}  // namespace quelto
