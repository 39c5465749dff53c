#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quelto {

// A point in time as a network wrote it. Mastodon writes its times with a
// zone ("...Z"), Bluesky often without one; both mean UTC. The text forms
// that templates show differ by whether a zone was written, so the time
// remembers it.
struct Timestamp {
  using Clock = std::chrono::sys_time<std::chrono::microseconds>;

  // The clock reading as written (for a zone-less time: as UTC).
  Clock clock{};
  // The zone offset written with the time; nothing when none was written.
  std::optional<std::chrono::minutes> offset;

  bool has_zone() const { return offset.has_value(); }
  // The instant in UTC.
  Clock utc() const { return offset ? clock - *offset : clock; }

  bool operator==(const Timestamp&) const = default;
};

// Reads "YYYY-MM-DD[T| ]HH:MM[:SS[.fraction]][Z|+HH:MM|-HH:MM|+HHMM]"; a
// date alone reads as midnight. Digits beyond microseconds are dropped.
// Nothing for any other text.
std::optional<Timestamp> parse_timestamp(std::string_view text);

// A UTC time with a zone (what Mastodon gives).
Timestamp utc_timestamp(Timestamp::Clock clock);

// The form templates show for a time reached through a dotted path:
// "2026-03-01 09:00:00", ".123000"-style microseconds only when not zero,
// then "+00:00" (the written offset) when the time carries a zone.
std::string stored_time_text(const Timestamp& time);

// ISO 8601 with microseconds, "Z" for a UTC zone and no zone when none was
// written: parse_timestamp reads it back to an equal Timestamp.
std::string iso_time_text(const Timestamp& time);

}  // namespace quelto
