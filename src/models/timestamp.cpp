/*
 * Parses text of the form YYYY-MM-DD[Thh:mm[:ss[.frac]][zone]] into a Timestamp and writes one
 * back in two forms. The clock holds the wall time as written, and the zone offset is kept beside
 * it without being applied. Formatting therefore splits the clock into parts and appends the
 * offset again, so parsing then formatting keeps the text's time and zone.
 */
#include "models/timestamp.h"

#include <cstdio>

namespace quelto {

namespace {

// Reads exactly count ASCII digits from pos; on a short text or a non-digit it returns false and
// leaves out untouched.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > text.size()) return false;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  return true;
}

// -330 minutes gives "-05:30"; the % 100 keeps the hours to two digits.
std::string offset_text(std::chrono::minutes offset) {
  long total = offset.count();
  char sign = total < 0 ? '-' : '+';
  if (total < 0) total = -total;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, total / 60 % 100, total % 60);
  return buf;
}

struct Parts {
  int year, month, day, hour, minute, second;
  long micros;
};

Parts split(Timestamp::Clock clock) {
  using namespace std::chrono;
  // floor rather than truncation, so a time before 1970 still falls in its own day with a positive
  // remainder.
  auto day_point = floor<days>(clock);
  year_month_day ymd{day_point};
  auto rest = clock - day_point;
  auto h = duration_cast<hours>(rest);
  rest -= h;
  auto m = duration_cast<minutes>(rest);
  rest -= m;
  auto s = duration_cast<seconds>(rest);
  rest -= s;
  return {
      int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(h.count()), int(m.count()),
      int(s.count()),  long(rest.count())};
}

}  // namespace

std::optional<Timestamp> parse_timestamp(std::string_view text) {
  using namespace std::chrono;
  int year, month, day, hour = 0, minute = 0, second = 0;
  if (!digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !digits(text, 5, 2, month) ||
      text[7] != '-' || !digits(text, 8, 2, day))
    return std::nullopt;
  year_month_day ymd{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                     std::chrono::day{unsigned(day)}};
  // Rejects dates that do not exist, such as 2023-02-30.
  if (!ymd.ok()) return std::nullopt;
  std::size_t pos = 10;
  long micros = 0;
  std::optional<minutes> offset;
  if (pos < text.size()) {
    if (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ') return std::nullopt;
    ++pos;
    // The pos + 2 check makes sure the ':' exists before it is compared.
    if (!digits(text, pos, 2, hour) || pos + 2 >= text.size() || text[pos + 2] != ':' ||
        !digits(text, pos + 3, 2, minute))
      return std::nullopt;
    pos += 5;
    if (pos < text.size() && text[pos] == ':') {
      if (!digits(text, pos + 1, 2, second)) return std::nullopt;
      pos += 3;
      if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
        ++pos;
        std::size_t start = pos;
        // Each digit is worth a tenth of the one before, starting at 100000: ".25" gives 250000.
        // From the seventh digit on the scale is 0, so extra digits are dropped.
        long scale = 100000;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
          micros += (text[pos] - '0') * scale;
          scale /= 10;
          ++pos;
        }
        if (pos == start) return std::nullopt;
      }
    }
    // Second 60 is accepted and added as 60 seconds, so 23:59:60 reads as the next day's 00:00:00.
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
    if (pos < text.size()) {
      char z = text[pos];
      // Z must be the last character, and each offset form below must fill the rest of the text
      // exactly, so nothing may follow a zone.
      if ((z == 'Z' || z == 'z') && pos + 1 == text.size()) {
        offset = minutes{0};
      } else if (z == '+' || z == '-') {
        int oh, om = 0;
        std::string_view rest = text.substr(pos + 1);
        if (rest.size() == 5 && rest[2] == ':' && digits(rest, 0, 2, oh) && digits(rest, 3, 2, om)) {
        } else if (rest.size() == 4 && digits(rest, 0, 2, oh) && digits(rest, 2, 2, om)) {
        } else if (rest.size() == 2 && digits(rest, 0, 2, oh)) {
        } else {
          return std::nullopt;
        }
        // A zone is less than a day away from UTC and its minutes are
        // minutes: "+99:99" is no zone.
        if (oh > 23 || om > 59) return std::nullopt;
        minutes value{oh * 60 + om};
        offset = z == '-' ? -value : value;
      } else {
        return std::nullopt;
      }
    }
  }
  // Only the date is required: "2024-05-01" gives midnight with no offset.
  Timestamp t;
  t.clock = Timestamp::Clock{sys_days{ymd}} + hours{hour} + minutes{minute} + seconds{second} +
            microseconds{micros};
  t.offset = offset;
  return t;
}

Timestamp utc_timestamp(Timestamp::Clock clock) {
  return Timestamp{clock, std::chrono::minutes{0}};
}

std::string stored_time_text(const Timestamp& time) {
  Parts p = split(time.clock);
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                        p.minute, p.second);
  std::string out(buf, std::size_t(n));
  // The fraction is written only when it is not zero; the zone, when known, is always written as
  // +hh:mm, UTC included.
  if (p.micros != 0) {
    std::snprintf(buf, sizeof buf, ".%06ld", p.micros);
    out += buf;
  }
  if (time.offset) out += offset_text(*time.offset);
  return out;
}

std::string iso_time_text(const Timestamp& time) {
  Parts p = split(time.clock);
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06ld", p.year, p.month, p.day,
                        p.hour, p.minute, p.second, p.micros);
  std::string out(buf, std::size_t(n));
  // Here UTC is written Z, and a timestamp with no known zone gets no suffix.
  if (time.offset) out += time.offset->count() == 0 ? std::string("Z") : offset_text(*time.offset);
  return out;
}

}  // namespace quelto
