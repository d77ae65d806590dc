/*
 * Converts between instants, their civil fields and RFC 3339 text. An instant is whole Unix
 * seconds plus a nanosecond part in 0..999 999 999, and it carries its UTC offset; civil fields
 * are always computed at that offset. days_from_civil and civil_from_days map proleptic Gregorian
 * dates to day counts from 1970-01-01 and back, and floor_div keeps instants before the epoch on
 * the right day. Parsing walks the text with a Cursor that consumes fixed-width fields in order,
 * and checks ranges only once the whole text has matched.
 */
#include "core/util/time.hpp"

#include <fmt/format.h>
#include <chrono>
#include <cstdio>

namespace tarnwick {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

bool is_leap(std::int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Expects m in 1..12, since kDays is indexed by m - 1; callers must validate the month first.
unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so February and its leap day end the year. Example for 1970-01-01: y
  // becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Floors the division for negative years so that yoe stays in 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of days_from_civil. It shifts the count to start at 0000-03-01, splits it into 400-year
// eras, and recovers the March-based year, day and month. Example: z = 11017 gives era 5, doe 0,
// and so 2000-03-01.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Rounds toward negative infinity, where C++ division truncates toward zero. Example:
// floor_div(-1, 86400) is -1, while -1 / 86400 is 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// A tiny cursor over the text being parsed.
struct Cursor {
  std::string_view s;
  std::size_t pos = 0;

  // Reads exactly n digits. On failure pos does not move, though out may hold a partial value.
  bool digits(std::size_t n, unsigned& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (std::size_t i = 0; i < n; ++i) {
      char c = s[pos + i];
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<unsigned>(c - '0');
    }
    pos += n;
    return true;
  }
  bool literal(char c) {
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  bool one_of(char a, char b) { return literal(a) || literal(b); }
};

}  // namespace

// Flooring keeps nanosecond non-negative before the epoch: -1 ns becomes unix_seconds -1 and
// nanosecond 999 999 999.
DateTime now_utc() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  DateTime t;
  t.unix_seconds = floor_div(ns, 1'000'000'000);
  t.nanosecond = static_cast<std::uint32_t>(ns - t.unix_seconds * 1'000'000'000);
  return t;
}

CivilTime to_civil(const DateTime& t) {
  // Shifting by the offset first gives local wall time. Example: unix_seconds -1 at offset 0 gives
  // 1969-12-31 23:59:59, ordinal 365.
  std::int64_t local = t.unix_seconds + t.offset_seconds;
  std::int64_t days = floor_div(local, kSecondsPerDay);
  std::int64_t secs = local - days * kSecondsPerDay;
  CivilTime c{};
  civil_from_days(days, c.year, c.month, c.day);
  c.ordinal = static_cast<unsigned>(days - days_from_civil(c.year, 1, 1)) + 1;
  c.hour = static_cast<unsigned>(secs / 3600);
  c.minute = static_cast<unsigned>(secs % 3600 / 60);
  c.second = static_cast<unsigned>(secs % 60);
  c.nanosecond = t.nanosecond;
  c.offset_seconds = t.offset_seconds;
  return c;
}

Result<DateTime> from_ordinal(std::int64_t year, unsigned ordinal, unsigned hour, unsigned minute,
                              unsigned second, std::uint32_t nanosecond,
                              std::int32_t offset_seconds) {
  if (year < -9999 || year > 9999) return fail("year out of range");
  if (ordinal < 1 || ordinal > (is_leap(year) ? 366u : 365u)) return fail("ordinal out of range");
  if (hour > 23 || minute > 59 || second > 59 || nanosecond > 999'999'999) {
    return fail("time out of range");
  }
  // The offset must lie strictly within ±26 hours.
  if (offset_seconds <= -26 * 3600 || offset_seconds >= 26 * 3600) {
    return fail("offset out of range");
  }
  std::int64_t days = days_from_civil(year, 1, 1) + ordinal - 1;
  DateTime t;
  // Local time minus the offset gives UTC: 10:00 at +02:00 (7200) is stored as 08:00Z.
  t.unix_seconds = days * kSecondsPerDay + hour * 3600 + minute * 60 + second - offset_seconds;
  t.nanosecond = nanosecond;
  t.offset_seconds = offset_seconds;
  return t;
}

Result<std::string> format_rfc3339(const DateTime& t) {
  CivilTime c = to_civil(t);
  // The year is checked at the instant's own offset, so an instant near New Year can pass or fail
  // depending on that offset.
  if (c.year < 0 || c.year > 9999) {
    return fail("The year component cannot be formatted into the requested format.");
  }
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day,
                                c.hour, c.minute, c.second);
  if (c.nanosecond != 0) {
    // Pads to nine digits, then strips trailing zeros: 500 000 000 becomes "5". The loop cannot
    // empty frac, because nanosecond is non-zero here.
    std::string frac = fmt::format("{:09}", c.nanosecond);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  if (c.offset_seconds == 0) {
    out += 'Z';
  } else {
    // Writes the sign, then hours and minutes of the magnitude: -5400 becomes "-01:30".
    std::int32_t off = c.offset_seconds < 0 ? -c.offset_seconds : c.offset_seconds;
    out +=
        fmt::format("{}{:02}:{:02}", c.offset_seconds < 0 ? '-' : '+', off / 3600, off % 3600 / 60);
  }
  return out;
}

Result<DateTime> parse_rfc3339(std::string_view text) {
  Cursor c{text};
  unsigned year, month, day, hour, minute, second;
  auto bad = [&] { return fail(fmt::format("invalid RFC 3339 date-time: {}", text)); };
  if (!c.digits(4, year) || !c.literal('-') || !c.digits(2, month) || !c.literal('-') ||
      !c.digits(2, day) || !c.one_of('T', 't') || !c.digits(2, hour) || !c.literal(':') ||
      !c.digits(2, minute) || !c.literal(':') || !c.digits(2, second)) {
    return bad();
  }
  std::uint32_t nanos = 0;
  // Accepts one or more fraction digits. Digits past the ninth are consumed but not added, and the
  // value is then scaled to nine places: ".5" gives 5, then eight multiplications make 500 000
  // 000.
  if (c.literal('.')) {
    std::size_t start = c.pos, n = 0;
    while (c.pos < text.size() && text[c.pos] >= '0' && text[c.pos] <= '9') {
      if (n < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(text[c.pos] - '0');
      ++n;
      ++c.pos;
    }
    if (c.pos == start) return bad();
    for (; n < 9; ++n) nanos *= 10;
  }
  std::int32_t offset = 0;
  // An offset of "-00:00" parses to 0, the same as "Z".
  if (!c.one_of('Z', 'z')) {
    bool negative;
    if (c.literal('+')) {
      negative = false;
    } else if (c.literal('-')) {
      negative = true;
    } else {
      return bad();
    }
    unsigned oh, om;
    if (!c.digits(2, oh) || !c.literal(':') || !c.digits(2, om) || oh > 23 || om > 59) {
      return bad();
    }
    offset = static_cast<std::int32_t>(oh * 3600 + om * 60) * (negative ? -1 : 1);
  }
  if (c.pos != text.size()) return bad();
  // Month is tested before day, so days_in_month only ever sees a month in 1..12. Second 60 passes
  // here and is folded below.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60) {
    return bad();
  }
  if (second == 60) {
    // A leap second reads as the last instant of the second before it.
    second = 59;
    nanos = 999'999'999;
  }
  DateTime t;
  t.unix_seconds = days_from_civil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 +
                   second - offset;
  t.nanosecond = nanos;
  t.offset_seconds = offset;
  return t;
}

// Example: a = 5.2 s and b = 3.7 s give secs 2 and nanos -500 000 000, so the result is 1;
// swapped, they give -1. When secs is 0 the result is 0.
std::int64_t whole_seconds_between(const DateTime& a, const DateTime& b) {
  std::int64_t secs = a.unix_seconds - b.unix_seconds;
  std::int64_t nanos = static_cast<std::int64_t>(a.nanosecond) - b.nanosecond;
  // Truncate toward zero, as a duration's whole seconds do.
  if (secs > 0 && nanos < 0) --secs;
  if (secs < 0 && nanos > 0) ++secs;
  return secs;
}

}  // namespace tarnwick
