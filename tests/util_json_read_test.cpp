/*
 * Checks the JSON parser and the typed readers on its tree. Parse errors carry line and column
 * positions. Integers beyond the u64 range become floats, duplicate keys are kept, and nesting
 * stops at a depth limit. The read_* helpers report which type they expected and what value they
 * found.
 */
#include "core/util/json_read.hpp"

#include <gtest/gtest.h>

namespace tarnwick::json {
namespace {

// Columns are one-based and point at the offending byte. In {"a":1,} the '}' is the 8th byte,
// hence column 8, and empty input reports column 0.
TEST(JsonParse, SyntaxErrorsCarryPositions) {
  struct Case {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"x", "expected value at line 1 column 1"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"{}\n x", "trailing characters at line 2 column 2"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().text(), c.error);
  }
}

// 18446744073709551615 fits u64 and stays PosInt, while one more becomes Float. The 129th of 200
// '[' fails, so 128 levels nest.
TEST(JsonParse, ValuesNumbersAndDuplicates) {
  auto r = parse(R"( {"a": [true, null, -5, 18446744073709551615, 1.5e2, "\u00e9\ud83d\ude00"],
                     "a": {}} )");
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->members.size(), 2u);  // duplicates are kept for the record readers
  const Node& arr = r->members[0].value;
  EXPECT_EQ(arr.items[2].kind, Kind::NegInt);
  EXPECT_EQ(arr.items[3].kind, Kind::PosInt);
  EXPECT_EQ(arr.items[3].pos_int, 18446744073709551615ull);
  EXPECT_EQ(arr.items[4].kind, Kind::Float);
  EXPECT_EQ(arr.items[5].string, "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(parse("18446744073709551616")->kind, Kind::Float);
  std::string deep(200, '[');
  EXPECT_EQ(parse(deep).error().text(), "recursion limit exceeded at line 1 column 129");
}

// Positions point at the end of the rejected value: "-1" gives column 2 and "null" gives column 4.
TEST(JsonRead, TypeErrorsNameWhatWasExpected) {
  std::uint64_t u;
  EXPECT_EQ(read_u64(*parse("-1"), u).error().text(),
            "invalid value: integer `-1`, expected u64 at line 1 column 2");
  EXPECT_EQ(read_u64(*parse("1.5"), u).error().text(),
            "invalid type: floating point `1.5`, expected u64 at line 1 column 3");
  std::string s;
  EXPECT_EQ(read_string(*parse("null"), s).error().text(),
            "invalid type: null, expected a string at line 1 column 4");
  std::vector<std::string> list;
  EXPECT_EQ(read_string_list(*parse("{}"), list).error().text(),
            "invalid type: map, expected a sequence at line 1 column 2");
  constexpr std::string_view one[] = {"only"};
  EXPECT_EQ(read_variant(*parse("\"x\""), one).error().text(),
            "unknown variant `x`, expected `only` at line 1 column 3");
}

}  // namespace
}  // namespace tarnwick::json
