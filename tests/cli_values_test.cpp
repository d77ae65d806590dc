/*
 * Tests three command-line value helpers: the unsigned-integer parser, the output-format parser
 * with its inverse text function, and the nearest-name suggester. Unsigned-integer failures are
 * checked for their whole error text. Format failures are checked only for the list of allowed
 * words and the quoted prefix.
 */
#include "cli/values.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(ParseUnsigned, AcceptsDigitsWithAnOptionalPlusOnly) {
  // Each case pairs an input with either the value it must parse to, or the reason text that must
  // follow the quoted input when it fails. Reason is left empty for successes.
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> value;
    std::string_view reason;
  };
  // The cases mark the edges. Leading zeros and one leading '+' pass, and 18446744073709551615 is
  // the largest accepted value while one more overflows. Empty input has its own reason, and any
  // other sign, blank, exponent, separator or non-ASCII digit gives the invalid-digit reason.
  const Case cases[] = {
      {"0", 0, ""},
      {"16", 16, ""},
      {"+8", 8, ""},
      {"007", 7, ""},
      {"18446744073709551615", 18446744073709551615u, ""},
      {"18446744073709551616", std::nullopt, "number too large to fit in target type"},
      {"99999999999999999999999", std::nullopt, "number too large to fit in target type"},
      {"", std::nullopt, "cannot parse integer from empty string"},
      {"+", std::nullopt, "invalid digit found in string"},
      {"-1", std::nullopt, "invalid digit found in string"},
      {"-0", std::nullopt, "invalid digit found in string"},
      {"++1", std::nullopt, "invalid digit found in string"},
      {"1e3", std::nullopt, "invalid digit found in string"},
      {"1_000", std::nullopt, "invalid digit found in string"},
      {" 1", std::nullopt, "invalid digit found in string"},
      {"1 ", std::nullopt, "invalid digit found in string"},
      {"\xd9\xa3", std::nullopt, "invalid digit found in string"},  // ARABIC-INDIC DIGIT THREE
  };
  for (const Case& c : cases) {
    auto parsed = parse_unsigned(c.text);
    if (c.value) {
      // ASSERT stops at the first wrong case, so the dereference below never reads an empty
      // result. Streaming the text names the failing input.
      ASSERT_TRUE(parsed.has_value()) << c.text;
      EXPECT_EQ(*parsed, *c.value);
    } else {
      ASSERT_FALSE(parsed.has_value()) << c.text;
      // The full message is compared, so the quoting and colon layout is under test too: for "-1"
      // it must read invalid value '-1': invalid digit found in string.
      EXPECT_EQ(parsed.error().text(),
                "invalid value '" + std::string(c.text) + "': " + std::string(c.reason));
    }
  }
}

TEST(ParseOutputFormat, MatchesTheFourWordsExactly) {
  EXPECT_EQ(parse_output_format("terminal"), OutputFormat::Terminal);
  EXPECT_EQ(parse_output_format("json"), OutputFormat::Json);
  EXPECT_EQ(parse_output_format("sarif"), OutputFormat::Sarif);
  EXPECT_EQ(parse_output_format("markdown"), OutputFormat::Markdown);
  // Matching is exact and case-sensitive: capitalised forms, an unknown word, empty input, a
  // trailing blank and a non-UTF-8 byte all fail, and every failure lists the four allowed words.
  for (std::string_view bad : {"JSON", "Json", "text", "", "json ", "\xff"}) {
    auto parsed = parse_output_format(bad);
    ASSERT_FALSE(parsed.has_value()) << bad;
    EXPECT_NE(parsed.error().text().find("[possible values: terminal, json, sarif, markdown]"),
              std::string::npos);
  }
  // Bytes that are not UTF-8 are shown replaced, never raw.
  EXPECT_TRUE(
      parse_output_format("\xff").error().text().starts_with("invalid value '\xef\xbf\xbd'"));
  // Round trip: the text output_format_text gives for each format must parse back to that same
  // format, so the two directions cannot drift apart.
  for (OutputFormat f :
       {OutputFormat::Terminal, OutputFormat::Json, OutputFormat::Sarif, OutputFormat::Markdown}) {
    EXPECT_EQ(parse_output_format(output_format_text(f)), f);
  }
}

TEST(ClosestMatch, PicksTheMostSimilarAboveTheThreshold) {
  const std::string_view commands[] = {"check", "scan", "explain", "doctor", "replay", "benchmark",
                                       "mcp",   "lsp",  "hook",    "wrap",   "help"};
  // Swapped or transposed letters still find the intended entry, while a word unlike any entry and
  // the empty string get no suggestion.
  EXPECT_EQ(closest_match("chekc", commands), "check");
  EXPECT_EQ(closest_match("scna", commands), "scan");
  EXPECT_EQ(closest_match("explian", commands), "explain");
  EXPECT_EQ(closest_match("frobnicate", commands), std::nullopt);
  EXPECT_EQ(closest_match("", commands), std::nullopt);
  const std::string_view formats[] = {"terminal", "json", "sarif", "markdown"};
  EXPECT_EQ(closest_match("jsno", formats), "json");
  EXPECT_EQ(closest_match("JSON", formats), std::nullopt);  // letter case counts
  EXPECT_EQ(closest_match("markdwon", formats), "markdown");
}

}  // namespace
}  // namespace tarnwick
