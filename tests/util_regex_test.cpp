#include "core/util/regex.hpp"

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

std::vector<std::string> all_groups(const Regex& re, std::string_view text, int group) {
  std::vector<std::string> out;
  re.for_each_match(text, [&](const RegexMatch& m) { out.emplace_back(m.group_or_empty(group)); });
  return out;
}

TEST(RegexWhiteSpace, BackslashSMatchesUnicodeWhiteSpace) {
  Regex re(R"((?m)^\s*import\s+(\w+))");
  struct Case {
    std::string text;
    std::vector<std::string> found;
  } cases[] = {
      {"import\xC2\xA0x", {"x"}},                  // U+00A0 NO-BREAK SPACE
      {"\xE3\x80\x80import\xE3\x80\x80y", {"y"}},  // U+3000 IDEOGRAPHIC SPACE
      {"\n\n  import\tz", {"z"}},                  // \s runs over line ends
      {"import\xE2\x80\x8Bq", {}},                 // U+200B is not White_Space
  };
  for (const auto& c : cases) EXPECT_EQ(all_groups(re, c.text, 1), c.found) << c.text;
}

TEST(RegexWhiteSpace, NegatedAndBracketedClassesAreWidenedToo) {
  Regex inside(R"(([^"\s]+))");
  EXPECT_EQ(all_groups(inside,
                       "ab\xC2\xA0"
                       "cd",
                       1),
            (std::vector<std::string>{"ab", "cd"}));
  Regex negated(R"((\S+))");
  EXPECT_EQ(all_groups(negated,
                       "a\xE3\x80\x80"
                       "b",
                       1),
            (std::vector<std::string>{"a", "b"}));
  // A "]" right after "[" is a member, and escapes stay as written.
  EXPECT_EQ(widen_white_space(R"([]\\s])"), R"([]\\s])");
}

TEST(RegexWordBoundary, UnicodeWordCharactersBound) {
  Regex unicode(R"(\bimport\b)", WordBoundary::Unicode);
  Regex ascii(R"(\bimport\b)");
  struct Case {
    std::string text;
    bool unicode_finds;
    bool ascii_finds;
  } cases[] = {
      {"\xC3\xA9import", false, true},                 // é is a letter
      {"import\xD9\xA3", false, true},                 // ٣ ARABIC-INDIC DIGIT THREE is a digit
      {"import\xCC\x81", false, true},                 // a combining mark continues the word
      {"\xE2\x80\x94import\xE2\x80\x94", true, true},  // an em dash is no word character
      {"x import y", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode.find(c.text).has_value(), c.unicode_finds) << c.text;
    EXPECT_EQ(ascii.find(c.text).has_value(), c.ascii_finds) << c.text;
  }
}

TEST(RegexWordBoundary, CapturesComeFromTheOriginalText) {
  Regex re(R"(\bfrom\s*'([^']+)')", WordBoundary::Unicode);
  std::string text = "\xC3\xA9t\xC3\xA9 from '\xC3\xBC-pkg'";
  auto m = re.find(text);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group_or_empty(1), "\xC3\xBC-pkg");
  EXPECT_EQ(m->begin_in(text), text.find("from"));
}

TEST(Regex, GroupsAndAnchoredMatches) {
  Regex re(R"((?m)^(?:a(?P<x>\d)|b(?P<y>\d)))");
  int x = re.group_index("x");
  int y = re.group_index("y");
  auto m = re.find("zz\nb7");
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->group(x));
  EXPECT_EQ(m->group(y), "7");
  // A start offset keeps the bytes before it as context; a sub-view starts a text of its own.
  std::string_view text = "xa1";
  EXPECT_FALSE(re.match_at(text, 1));
  EXPECT_TRUE(re.match_at(text.substr(1), 0));
  EXPECT_THROW(Regex("("), std::logic_error);
  EXPECT_THROW(Regex("Z\\b", WordBoundary::Unicode), std::logic_error);
}

TEST(ForwardSearch, AnswersRisingOffsets) {
  Regex re("ab");
  std::string_view text = "ab..ab..";
  ForwardSearch search(re, text);
  std::vector<std::size_t> found;
  for (std::size_t from : {0, 0, 1, 3, 4, 5}) {
    const RegexMatch* m = search.next(from);
    found.push_back(m ? m->begin_in(text) : 99);
  }
  EXPECT_EQ(found, (std::vector<std::size_t>{0, 0, 4, 4, 4, 99}));
}

// Searches every region on its own, as the shared search must behave.
std::set<std::pair<std::size_t, std::size_t>> naive_region_matches(
    const Regex& re, std::string_view text, const std::vector<TextRegion>& regions) {
  std::set<std::pair<std::size_t, std::size_t>> out;
  for (const TextRegion& r : regions) {
    re.for_each_match(text.substr(r.begin, r.end - r.begin), [&](const RegexMatch& m) {
      out.insert({m.begin_in(text), m.end_in(text)});
    });
  }
  return out;
}

TEST(RegexRegions, OverlappingRegionsMatchAsIfSearchedAlone) {
  // Patterns whose matches start at line starts, run over them, or end at line ends.
  struct Case {
    const char* pattern;
    std::string alphabet;
  } cases[] = {{R"re((?m)^\s*(?:k\s+)?"([^"\s]+)")re", "k \n\"ab("},
               {R"re((?m)^(?:a\n|b)+c)re", "ab\nc"},
               {R"re((?m)^\s*\)\s*$)re", " \n)a"},
               {R"re((?m)\bab|^b)re", "ab \n"}};
  std::mt19937 rng(7);
  for (const auto& [pattern, alphabet] : cases) {
    Regex re(pattern);
    for (int round = 0; round < 1500; ++round) {
      std::string text;
      std::size_t length = 1 + rng() % 40;
      for (std::size_t i = 0; i < length; ++i) text += alphabet[rng() % alphabet.size()];
      // Regions sorted by begin whose ends never fall, as block searches produce them.
      std::vector<TextRegion> regions;
      std::size_t begin = 0;
      std::size_t end = 0;
      while (true) {
        begin += rng() % 4;
        if (begin > text.size()) break;
        end = std::max(end, begin);
        if (rng() % 4 == 0) end = std::min(text.size(), end + rng() % 30);
        regions.push_back({begin, end});
      }
      std::set<std::pair<std::size_t, std::size_t>> shared;
      for_each_match_in_regions(re, text, regions, [&](const RegexMatch& m) {
        shared.insert({m.begin_in(text), m.end_in(text)});
      });
      ASSERT_EQ(shared, naive_region_matches(re, text, regions)) << pattern << " in " << text;
    }
  }
}

}  // namespace
}  // namespace tarnwick
