#include "net/errors.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

#include "net/json.h"

namespace quelto {
namespace {

std::string status_message(int status, const std::string& body) {
  std::string message = "HTTP " + std::to_string(status);
  // Mastodon explains a refusal in {"error": "..."}; that text helps the
  // user and holds no secret of ours.
  auto parsed = try_parse_json(body);
  if (parsed && parsed->is_object()) {
    auto it = parsed->find("error");
    if (it != parsed->end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      message += ": " + it->get<std::string>();
    }
  }
  return message;
}

using Micros = std::chrono::sys_time<std::chrono::microseconds>;

// The time on the system clock, or nothing when the clock cannot hold it
// (its nanoseconds reach only the years 1678 to 2262).
std::optional<std::chrono::system_clock::time_point> on_system_clock(Micros when) {
  using namespace std::chrono;
  constexpr auto kLow = duration_cast<microseconds>(system_clock::duration::min()) + hours(24);
  constexpr auto kHigh = duration_cast<microseconds>(system_clock::duration::max()) - hours(24);
  if (when.time_since_epoch() < kLow || when.time_since_epoch() > kHigh) return std::nullopt;
  return time_point_cast<system_clock::duration>(when);
}

// "2026-08-01T15:00:00.901712Z" (or with an offset, or none: UTC). Worked
// out in microseconds, which hold every four-digit year.
std::optional<std::chrono::system_clock::time_point> read_iso_time(const std::string& text) {
  using namespace std::chrono;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6) {
    return std::nullopt;
  }
  if (mo < 1 || d < 1 || h < 0 || mi < 0 || s < 0) return std::nullopt;
  year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  Micros when = sys_days(ymd) + hours(h) + minutes(mi) + seconds(s);
  std::string_view rest = std::string_view(text).substr(static_cast<size_t>(used));
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    long long fraction = 0;
    int digits = 0;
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
  if (rest == "Z" || rest.empty()) return on_system_clock(when);
  char sign = rest.front();
  rest.remove_prefix(1);
  auto two_digits = [](std::string_view text, int& out) {
    if (text.size() < 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return false;
    out = (text[0] - '0') * 10 + (text[1] - '0');
    return true;
  };
  int oh = 0, om = 0;
  if ((sign == '+' || sign == '-') && rest.size() == 5 && rest[2] == ':' && two_digits(rest, oh) &&
      two_digits(rest.substr(3), om) && oh <= 23 && om <= 59) {
    auto offset = hours(oh) + minutes(om);
    return on_system_clock(sign == '+' ? when - offset : when + offset);
  }
  return std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> read_reset_time(const std::string& text) {
  using namespace std::chrono;
  if (auto when = read_iso_time(text)) return when;
  // Some servers send seconds since the epoch, or seconds to wait. A number
  // of seconds no clock holds reads as nothing.
  constexpr long long kMostSeconds = 9'000'000'000'000LL;  // within microseconds' range
  try {
    size_t used = 0;
    long long count = std::stoll(text, &used);
    if (used != text.size() || count > kMostSeconds || count < -kMostSeconds) return std::nullopt;
    if (count > 1000000000LL) return on_system_clock(Micros(seconds(count)));
    auto now = time_point_cast<microseconds>(system_clock::now());
    return on_system_clock(now + seconds(count));
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

AnswerTooLarge::AnswerTooLarge(std::uint64_t limit)
    : InvalidResponse("The server's answer is larger than " + std::to_string((limit + 1024 * 1024 - 1) / (1024 * 1024)) +
                      " MB, too large to read"),
      limit_(limit) {}

HttpError::HttpError(int status, std::string body, HttpHeaders headers)
    : RequestError(status_message(status, body)),
      status_(status),
      body_(std::move(body)),
      headers_(std::move(headers)) {}

RateLimited::RateLimited(std::string body, HttpHeaders headers)
    : HttpError(status_message(429, body) + " (rate limited)", 429, std::move(body), std::move(headers)) {
  reset_ = this->headers().get("X-RateLimit-Reset");
  if (!reset_.empty()) reset_time_ = read_reset_time(reset_);
}

void raise_for_status(int status, const std::string& body, const HttpHeaders& headers) {
  if (status < 400) return;
  if (status == 429) throw RateLimited(body, headers);
  throw HttpError(status, body, headers);
}

}  // namespace quelto
