/*
 * Checks the text and error helpers. These cover UTF-8 validation, scalar decoding, lossy repair,
 * ASCII and full Unicode lowering, and trimming of Unicode white space. They also cover cutting,
 * finding and line-splitting helpers, and the order in which error context chains are printed.
 */
#include "core/util/error.hpp"
#include "core/util/text.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// The rejects are an overlong form, a surrogate, a truncated sequence, a byte never used in UTF-8,
// and a value above U+10FFFF.
TEST(Utf8, Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"abc", true},
      {"\xC3\xA9", true},
      {"\xE2\x9C\x97", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xC3", false},
      {"\xFF", false},
      {"\xF4\x90\x80\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

// A bad or valid two-byte character is placed at every offset of runs from 1 to 40 bytes. Cutting
// after the lead byte leaves it truncated, so the prefix is invalid.
TEST(Utf8, FindsANonAsciiByteAtEveryOffsetOfLongAsciiRuns) {
  for (std::size_t size = 1; size <= 40; ++size) {
    const std::string ascii(size, 'a');
    EXPECT_TRUE(is_valid_utf8(ascii)) << size;
    EXPECT_FALSE(has_non_ascii(ascii)) << size;
    for (std::size_t at = 0; at < size; ++at) {
      std::string bad = ascii;
      bad[at] = '\xFF';
      EXPECT_FALSE(is_valid_utf8(bad)) << size << " at " << at;
      EXPECT_TRUE(has_non_ascii(bad)) << size << " at " << at;
      std::string good = ascii;
      good.replace(at, 1, "\xC3\xA9");
      EXPECT_TRUE(is_valid_utf8(good)) << size << " at " << at;
      EXPECT_FALSE(is_valid_utf8(good.substr(0, at + 1))) << size << " at " << at;
    }
  }
}

// utf8_lossy replaces each invalid byte with U+FFFD, encoded as EF BF BD.
TEST(Utf8, ScalarsAndLossy) {
  EXPECT_EQ(to_scalars("a\xC3\xA9"), (std::vector<char32_t>{'a', 0xE9}));
  EXPECT_EQ(scalar_count("\xE2\x9C\x97 x"), 3u);
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
}

// ascii_lower changes only A-Z, so É survives; unicode_lower changes it.
TEST(Case, AsciiAndUnicodeLowering) {
  EXPECT_EQ(ascii_lower("PyPI \xC3\x89"), "pypi \xC3\x89");
  EXPECT_EQ(unicode_lower("Django-\xC3\x89"), "django-\xC3\xA9");
  // Full mapping: capital I with dot above lowers to two scalars.
  EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");
}

TEST(WhiteSpace, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space(" \t\xC2\xA0x y\xE3\x80\x80\n"), "x y");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                             "x"),
            "\xE2\x80\x8B"
            "x");  // ZWSP is not White_Space
  EXPECT_EQ(trim_white_space(""), "");
  // An invalid trailing byte is not white space and stays.
  EXPECT_EQ(trim_end_white_space("x\xFF"), "x\xFF");
}

TEST(TextHelpers, CutsFindsAndSplitsLines) {
  EXPECT_EQ(before_first("a@b@c", '@'), "a");
  EXPECT_EQ(before_first_of("pkg>=1;x", "<=>;"), "pkg");
  EXPECT_TRUE(ends_with_ascii_lower("Pkg.TAR.gz", ".tar.gz"));
  EXPECT_FALSE(ends_with_ascii_lower("gz", ".tar.gz"));
  std::vector<std::string> lines;
  // Lines split at '\n' only, dropping a '\r' just before it; a lone final '\r' stays in "b\r".
  for_each_line("a\r\n\nb\r", [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "", "b\r"}));
  // next(from) returns the first match at or after from, or npos when there is none.
  ForwardFind find("x=y=", "=");
  EXPECT_EQ(find.next(0), 1u);
  EXPECT_EQ(find.next(1), 1u);
  EXPECT_EQ(find.next(2), 3u);
  EXPECT_EQ(find.next(4), std::string_view::npos);
  std::string out;
  // Each call appends the bytes before the first stop and returns that stop's offset, or the
  // text's end. The third call starts at 1 and copies "\xFF" up to offset 2.
  EXPECT_EQ(copy_until_any(out, "ab#c", 0, "#"), 2u);
  EXPECT_EQ(copy_until_any(out, "", 0, "#"), 0u);
  EXPECT_EQ(copy_until_any(out, "#\xFF", 1, "#"), 2u);  // a high byte is not a stop
  EXPECT_EQ(out, "ab\xFF");
  out.clear();
  EXPECT_EQ(copy_until_any(out, "ab#c", 0, "#"), 2u);
  // One '\n' is appended for each line feed in the text: two here.
  append_line_feeds(out, "x\ny\n");
  EXPECT_EQ(out, "ab\n\n");
}

// Each add_context wraps the message outward. text prints the outermost first, joined by ": ", and
// outermost_message falls back to the root when there is no context.
TEST(Error, ChainText) {
  Error e("connection refused");
  e.add_context("requesting https://x/y").add_context("registry lookup");
  EXPECT_EQ(e.text(), "registry lookup: requesting https://x/y: connection refused");
  EXPECT_EQ(e.outermost_message(), "registry lookup");
  EXPECT_EQ(Error("root").outermost_message(), "root");
  Result<int> r = fail("boom");
  r = with_context(std::move(r), "doing");
  EXPECT_EQ(r.error().text(), "doing: boom");
}

}  // namespace
}  // namespace tarnwick
