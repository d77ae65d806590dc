/*
 * Checks the RFC 3339 parser and formatter against tables of cases, then the civil-time split,
 * construction from a day of the year, and whole-second differences. All of these share DateTime,
 * which holds Unix seconds, nanoseconds and a UTC offset in seconds.
 */
#include "core/util/time.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(Rfc3339, ParsesTheGrammar) {
  // Every accepted case except the leap day names the same instant, so 14:00+02:00 gives the same
  // seconds as 12:00Z, with offset 7200. A fraction longer than nine digits is cut, not rounded:
  // .1234567891 gives 123456789.
  struct Case {
    std::string_view text;
    bool ok;
    std::int64_t seconds;
    std::uint32_t nanos;
    std::int32_t offset;
  } cases[] = {
      {"2026-05-03T12:00:00Z", true, 1777809600, 0, 0},
      {"2026-05-03t12:00:00z", true, 1777809600, 0, 0},
      {"2026-05-03T12:00:00.5Z", true, 1777809600, 500000000, 0},
      {"2026-05-03T12:00:00.1234567891Z", true, 1777809600, 123456789, 0},
      {"2026-05-03T14:00:00+02:00", true, 1777809600, 0, 7200},
      {"2026-05-03T11:30:00-00:30", true, 1777809600, 0, -1800},
      {"2024-02-29T00:00:00Z", true, 1709164800, 0, 0},
      {"2023-02-29T00:00:00Z", false},
      {"2026-05-03 12:00:00Z", false},
      {"2026-05-03T12:00:00", false},
      {"2026-05-03T12:00:00.Z", false},
      {"2026-05-03T12:00Z", false},
      {"2026-5-03T12:00:00Z", false},
      {"2026-05-03T24:00:00Z", false},
      {"2026-05-03T12:00:00+0200", false},
      {"2026-05-03T12:00:00Zx", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.text);
    ASSERT_EQ(t.has_value(), c.ok) << c.text;
    // Rejected rows leave seconds, nanos and offset at zero, and those fields are never compared.
    if (!c.ok) continue;
    EXPECT_EQ(t->unix_seconds, c.seconds) << c.text;
    EXPECT_EQ(t->nanosecond, c.nanos) << c.text;
    EXPECT_EQ(t->offset_seconds, c.offset) << c.text;
  }
}

TEST(Rfc3339, Formats) {
  // The fraction loses its trailing zeros but keeps its leading ones: 500000000 prints as .5 and
  // 123000 as .000123. An offset of -19800 shifts 12:00Z to a local 06:30 and prints as -05:30.
  struct Case {
    DateTime t;
    std::string_view text;
  } cases[] = {
      {{1777809600, 0, 0}, "2026-05-03T12:00:00Z"},
      {{1777809600, 7, 0}, "2026-05-03T12:00:00.000000007Z"},
      {{1777809600, 500000000, 0}, "2026-05-03T12:00:00.5Z"},
      {{1777809600, 123000, 0}, "2026-05-03T12:00:00.000123Z"},
      {{1777809600, 0, -5 * 3600 - 1800}, "2026-05-03T06:30:00-05:30"},
      {{-62135596800, 0, 0}, "0001-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339(c.t).value(), c.text);
  // The first instant of year 10000 needs five year digits, so formatting fails instead of
  // printing it.
  EXPECT_FALSE(format_rfc3339({253402300800, 0, 0}));  // year 10000
}

TEST(Time, CivilAndDifferences) {
  CivilTime c = to_civil(*parse_rfc3339("2024-02-13T10:30:00Z"));
  // 2024-02-13 is day 44 of its year: 31 January days plus 13.
  EXPECT_EQ(c.ordinal, 44u);
  EXPECT_EQ(c.hour, 10u);
  auto t = from_ordinal(2024, 44, 10, 30, 0, 0, 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, *parse_rfc3339("2024-02-13T10:30:00Z"));
  // 2023 is not a leap year, so day 366 does not exist and construction fails.
  EXPECT_FALSE(from_ordinal(2023, 366, 0, 0, 0, 0, 0));
  DateTime a{100, 0, 0}, b{98, 500000000, 0};
  // a minus b is 1.5 seconds, which gives 1; the reverse, -1.5, gives -1, so the fraction is
  // dropped toward zero rather than floored.
  EXPECT_EQ(whole_seconds_between(a, b), 1);
  EXPECT_EQ(whole_seconds_between(b, a), -1);
}

}  // namespace
}  // namespace tarnwick
