#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "net/http_types.h"

namespace quelto {

// When a server answers 429 Too Many Requests it says when to come back:
// Retry-After (seconds, or an HTTP date) or Mastodon's X-RateLimit-Reset
// (an ISO 8601 time). Every HttpClient keeps to that pause for the
// server's origin: a request made before the pause is over waits for it
// (on a thread that may wait) or is refused at once without being sent.
// So no server is asked again while it has asked us to wait.
class RequestPacing {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  // The time the pause is measured in; tests put a clock of their own.
  class Clock {
   public:
    virtual ~Clock() = default;
    virtual TimePoint now() = 0;
    // Waits until `until`, or until one of `stops` is requested; false
    // when stopped first.
    virtual bool wait_until(TimePoint until, const std::vector<std::stop_token>& stops) = 0;
  };

  // No server makes us wait longer than this, whatever it sends.
  static constexpr std::chrono::seconds kLongestPause{600};
  // The pause when the server names none.
  static constexpr std::chrono::seconds kDefaultPause{60};

  static RequestPacing& instance();

  // Notes a 429 answer of `origin` and answers when it may be asked again.
  TimePoint note_refusal(const std::string& origin, const HttpHeaders& headers);
  // Notes an answer's request budget: when it says no request is left
  // (X-RateLimit-Remaining 0) until X-RateLimit-Reset, `origin` is paused
  // until then, so the next request waits for the reset instead of being
  // refused with a 429. An answer without both headers changes nothing.
  void note_budget(const std::string& origin, const HttpHeaders& headers);
  // When `origin` may be asked again, while it is paused.
  std::optional<TimePoint> paused_until(const std::string& origin);
  // Keeps to the pause of `origin` before a request: returns at once when
  // there is none; waits it out when the calling thread may wait;
  // otherwise (or when the pause is stopped) raises. A stop raises
  // RequestCancelled, a refusal to wait RateLimited.
  void keep_to(const std::string& origin, const std::vector<std::stop_token>& stops);

  // When the pause the answer asks for ends, from `now`: Retry-After
  // first, then X-RateLimit-Reset, else the default pause; never longer
  // than the longest pause, never in the past.
  static TimePoint resume_time(const HttpHeaders& headers, TimePoint now);

  TimePoint now();
  // Tests: the clock (nothing: the system's) and a fresh start.
  void set_clock(std::shared_ptr<Clock> clock);
  void forget_all();
  // Whether the calling thread may wait out a pause (the program answers
  // no for the GUI thread, which must never stop for minutes). Unset:
  // every thread may.
  void set_may_wait(std::function<bool()> may_wait);

 private:
  std::shared_ptr<Clock> clock();

  std::mutex mutex_;
  std::shared_ptr<Clock> clock_;
  std::function<bool()> may_wait_;
  std::map<std::string, TimePoint> paused_;
};

// The time a header names: ISO 8601 ("2026-08-01T15:00:00.901712Z", with
// an offset, or none: UTC), an HTTP date ("Wed, 21 Oct 2015 07:28:00 GMT"),
// seconds since the epoch, or (a small number) seconds from `now`.
std::optional<RequestPacing::TimePoint> read_header_time(const std::string& text,
                                                         RequestPacing::TimePoint now);

}  // namespace quelto
