#pragma once
// Date-times with a UTC offset: RFC 3339 text, civil fields and the clock.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/util/error.hpp"

namespace tarnwick {

// An instant plus the UTC offset it was written with.
struct DateTime {
  std::int64_t unix_seconds = 0;  // seconds since 1970-01-01T00:00:00Z
  std::uint32_t nanosecond = 0;   // 0..999 999 999
  std::int32_t offset_seconds = 0;

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The civil (local to its offset) fields of a date-time.
struct CivilTime {
  std::int64_t year;
  unsigned month, day, ordinal, hour, minute, second;
  std::uint32_t nanosecond;
  std::int32_t offset_seconds;
};

// Reads the real-time clock as UTC with nanoseconds.
DateTime now_utc();

// Splits a date-time into its civil fields at its own offset.
CivilTime to_civil(const DateTime& t);

// Builds a date-time from civil fields; fails on an invalid date, time or offset.
Result<DateTime> from_ordinal(std::int64_t year, unsigned ordinal, unsigned hour, unsigned minute,
                              unsigned second, std::uint32_t nanosecond,
                              std::int32_t offset_seconds);

// Formats as RFC 3339: fraction only when non-zero (trailing zeros dropped), "Z" for offset 0.
// Fails for years outside 0..9999.
Result<std::string> format_rfc3339(const DateTime& t);

// Parses RFC 3339 date-time text; precision past nanoseconds is dropped.
Result<DateTime> parse_rfc3339(std::string_view text);

// Returns whole seconds of a - b, ignoring nanoseconds beyond truncation toward zero.
std::int64_t whole_seconds_between(const DateTime& a, const DateTime& b);

}  // namespace tarnwick
