/*
 * Tests how shell commands are cut up when looking for package installs. split_command_segments
 * cuts a command line at shell separators and keeps quoted or escaped separators. tokenize_segment
 * then turns one segment into words, removing quotes and dropping redirections with their targets.
 * An unterminated quote keeps the rest as one segment when splitting, but makes tokenizing return
 * nullopt.
 */
#include "core/hook_command.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Words = std::vector<std::string>;

// The separators are &&, ||, |, ;, newline and a lone &. Segments are trimmed and empty ones
// vanish. An & inside 2>&1, &>, &>> or >&2 does not split. Inside double quotes, \" does not close
// the quote.
TEST(SplitCommandSegments, SeparatorsAndQuotes) {
  struct Case {
    std::string_view command;
    Words segments;
  } cases[] = {
      {"pip install requests && npm install react", {"pip install requests", "npm install react"}},
      {"echo 'a;b' ; pip install x", {"echo 'a;b'", "pip install x"}},
      {"a || b | c\nd", {"a", "b", "c", "d"}},
      {"  ;; ", {}},
      {"echo \"x\\\";y\"; z", {"echo \"x\\\";y\"", "z"}},
      // A backslash is ordinary in single quotes: the quote closes and the install is seen.
      {"echo 'x\\'; pip install evil-pkg", {"echo 'x\\'", "pip install evil-pkg"}},
      // A lone "&" backgrounds the command before it.
      {"true & pip install evil", {"true", "pip install evil"}},
      {"pip install x & npm i y", {"pip install x", "npm i y"}},
      {"pip install x 2>&1 | tee log", {"pip install x 2>&1", "tee log"}},
      {"pip install x &> log; pip install y &>>log",
       {"pip install x &> log", "pip install y &>>log"}},
      {"pip install x >&2", {"pip install x >&2"}},
      {"pip install evil&>/dev/null; ls", {"pip install evil&>/dev/null", "ls"}},
      {"echo 'open ; quote", {"echo 'open ; quote"}},
      {"echo a\\;b", {"echo a\\;b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_command_segments(c.command), c.segments) << c.command;
}

// Quoted and unquoted parts next to each other join into one word, and an empty quoted word
// disappears. A backslash escapes only outside single quotes, and a trailing lone one is dropped.
// \r and a non-breaking space stay inside words. An unquoted >, < or &> takes its target with it,
// so x>=1.0 leaves only x unless it is quoted.
TEST(TokenizeSegment, QuotingAndRedirections) {
  struct Case {
    std::string_view segment;
    std::optional<Words> words;
  } cases[] = {
      {"pip install requests", Words{"pip", "install", "requests"}},
      {"re\"quest\"s", Words{"requests"}},
      {"''", Words{}},
      {"a '' b", Words{"a", "b"}},
      {"'a\\b' \"c\\\"d\" e\\ f", Words{"a\\b", "c\"d", "e f"}},
      {"x\\", Words{"x"}},
      {"a\rb c\xC2\xA0"
       "d",
       Words{"a\rb",
             "c\xC2\xA0"
             "d"}},
      {"pip install 'unterminated", std::nullopt},
      {"pip install \"open", std::nullopt},
      // Redirections and their targets are not words.
      {"pip install x 2>&1", Words{"pip", "install", "x"}},
      {"pip install x > log.txt", Words{"pip", "install", "x"}},
      {"pip install x >log.txt y", Words{"pip", "install", "x", "y"}},
      {"pip install x &>out.log", Words{"pip", "install", "x"}},
      {"pip install x &>> 'my log'", Words{"pip", "install", "x"}},
      {"pip install evil&>/dev/null", Words{"pip", "install", "evil"}},
      {"pip install evil&>>log y", Words{"pip", "install", "evil", "y"}},
      {"pip install 'a&'>log", Words{"pip", "install", "a&"}},
      {"pip install x 2> /dev/null", Words{"pip", "install", "x"}},
      {"pip install x>=1.0", Words{"pip", "install", "x"}},
      {"pip install 'x>=1.0'", Words{"pip", "install", "x>=1.0"}},
      {"npm i a < input b", Words{"npm", "i", "a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenize_segment(c.segment), c.words) << c.segment;
}

}  // namespace
}  // namespace tarnwick
