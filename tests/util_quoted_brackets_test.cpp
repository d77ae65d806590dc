/*
 * Checks match_brackets. Each start offset sits just past an opening bracket, and the function
 * finds its closing bracket, skipping brackets inside quotes. It also records the string contents
 * inside each span that closes. Fixed cases check quoted brackets and unclosed spans. A random
 * test compares the combined scan with one naive scan per start.
 */
#include "core/util/quoted_brackets.hpp"

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Strings = std::set<std::pair<std::size_t, std::size_t>>;

// Scans one start on its own: its closing bracket, and the strings inside when it closes.
std::optional<std::size_t> naive_close(std::string_view text, std::size_t start, Strings& strings) {
  // Depth starts at 1 because the scan begins just past the opening bracket.
  QuoteState quote;
  long depth = 1;
  std::size_t open = 0;
  Strings seen;
  for (std::size_t i = start; i < text.size(); ++i) {
    QuoteEvent e = quote.step(text[i]);
    // Ranges exclude the quotes: a string 'b' with its quotes at 8 and 10 gives {9, 10}.
    if (e == QuoteEvent::Opens) open = i + 1;
    if (e == QuoteEvent::Closes) seen.insert({open, i});
    if (e != QuoteEvent::Code) continue;
    if (text[i] == '[') ++depth;
    if (text[i] == ']' && --depth == 0) {
      // Strings are merged only when the span closes, so unclosed spans contribute none.
      strings.insert(seen.begin(), seen.end());
      return i;
    }
  }
  return std::nullopt;
}

// Keeps strings only from spans that found a closing bracket.
Strings closed_strings(const BracketSpans& spans) {
  Strings out;
  for (const SpanString& s : spans.strings) {
    if (spans.close[s.span]) out.insert({s.begin, s.end});
  }
  return out;
}

TEST(MatchBrackets, QuotedBracketsDoNotCount) {
  std::string_view text = R"([ 'a]b', "c\"]", [x] ] tail)";
  std::vector<std::size_t> starts = {1};
  BracketSpans spans = match_brackets(text, starts, '[', ']');
  ASSERT_TRUE(spans.close[0]);
  EXPECT_EQ(*spans.close[0], text.find("] tail"));
  EXPECT_EQ(closed_strings(spans), (Strings{{3, 6}, {10, 14}}));
}

// The outer span never closes, so only the inner span's 'b' at {9, 10} is reported.
TEST(MatchBrackets, UnclosedSpansStayOpenAndKeepNoStrings) {
  std::string_view text = "[ 'a' [ 'b' ]";
  std::vector<std::size_t> starts = {1, 7};
  BracketSpans spans = match_brackets(text, starts, '[', ']');
  EXPECT_FALSE(spans.close[0]);
  EXPECT_EQ(spans.close[1], 12u);
  EXPECT_EQ(closed_strings(spans), (Strings{{9, 10}}));
}

// A fixed seed keeps the cases repeatable, and about half of all '[' become starts.
TEST(MatchBrackets, AgreesWithSeparateScansOnRandomText) {
  std::mt19937 rng(11);
  const std::string alphabet = "[[]]\"'\\a\n";
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    std::size_t length = rng() % 40;
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < length; ++i) {
      char c = alphabet[rng() % alphabet.size()];
      text += c;
      if (c == '[' && rng() % 2 == 0) starts.push_back(i + 1);
    }
    Strings expected_strings;
    std::vector<std::optional<std::size_t>> expected_close;
    for (std::size_t s : starts) expected_close.push_back(naive_close(text, s, expected_strings));
    BracketSpans spans = match_brackets(text, starts, '[', ']');
    ASSERT_EQ(spans.close, expected_close) << text;
    ASSERT_EQ(closed_strings(spans), expected_strings) << text;
  }
}

}  // namespace
}  // namespace tarnwick
