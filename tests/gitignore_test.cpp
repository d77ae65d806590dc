/*
 * Tests a gitignore matcher and a git config reader. Gitignore::compile turns file text into
 * rules, reporting unusable lines when given a list, and match() answers for one path, marked as a
 * directory or a file, with None, Ignore or Whitelist; the last matching rule decides. kCases
 * holds one rule text, one path and the expected answer per row, grouped by feature. Further tests
 * cover error messages, files without rules, star-heavy patterns that must stay fast, and
 * excludes_file_setting, which takes core.excludesFile from config text.
 */
#include "core/util/gitignore.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Short names keep each table row on one line.
constexpr auto None = IgnoreMatch::None;
constexpr auto Ign = IgnoreMatch::Ignore;
constexpr auto White = IgnoreMatch::Whitelist;
constexpr bool Dir = true;
constexpr bool File = false;

// rules may hold several lines; is_dir tells match() whether the path names a directory, which
// decides whether rules ending in a slash can apply.
struct Case {
  std::string rules;
  std::string path;
  bool is_dir;
  IgnoreMatch expected;
};

// Each case is about the path alone; `git check-ignore --no-index` agrees wherever no parent
// directory of the path is itself excluded (the walker never enters those).
const Case kCases[] = {
    // Plain names match the last component at any depth.
    {"foo", "foo", File, Ign},
    {"foo", "a/b/foo", File, Ign},
    {"foo", "foo", Dir, Ign},
    {"foo", "foo/bar", File, None},
    {"foo", "xfoo", File, None},
    // A trailing slash limits the rule to directories.
    {"foo/", "foo", Dir, Ign},
    {"foo/", "a/foo", Dir, Ign},
    {"foo/", "foo", File, None},
    // A leading or inner slash anchors the rule to the file's directory.
    {"/foo", "foo", File, Ign},
    {"/foo", "a/foo", File, None},
    {"a/b", "a/b", File, Ign},
    {"a/b", "x/a/b", File, None},
    {"/*.c", "x.c", File, Ign},
    {"/*.c", "a/x.c", File, None},
    {"doc/*.txt", "doc/a.txt", File, Ign},
    {"doc/*.txt", "doc/x/a.txt", File, None},
    {"a/*/c", "a/b/c", File, Ign},
    {"a/*/c", "a/b/x/c", File, None},
    // Stars never cross a slash; "*" also matches a leading dot.
    {"*.pyc", "x.pyc", File, Ign},
    {"*.pyc", "a/b/.pyc", File, Ign},
    {"*.pyc", "x.pyc.bak", File, None},
    {"*.tar.gz", "a/x.tar.gz", File, Ign},
    {"*.tar.gz", "a/x.gz", File, None},
    {"foo*", "foobar", File, Ign},
    {"f*o*o", "fxoyyo", File, Ign},
    {"f*o*o", "fxoyy", File, None},
    {"*", "a/b", File, Ign},
    // "**" forms.
    {"**/foo", "foo", File, Ign},
    {"**/foo", "a/b/foo", File, Ign},
    {"**/foo/bar", "foo/bar", File, Ign},
    {"**/foo/bar", "a/foo/bar", File, Ign},
    {"**/foo/bar", "foo/x/bar", File, None},
    {"a/**/b", "a/b", File, Ign},
    {"a/**/b", "a/x/b", File, Ign},
    {"a/**/b", "a/x/y/b", File, Ign},
    {"a/**/b", "a/xb", File, None},
    {"a/**/b", "x/a/b", File, None},
    {"a/**", "a/x", File, Ign},
    {"a/**", "a/x/y", File, Ign},
    {"a/**", "a", Dir, None},
    {"a/**/", "a/x", Dir, Ign},
    {"a/**/", "a/x", File, None},
    {"x/**/*.py", "x/a.py", File, Ign},
    {"x/**/*.py", "x/y/z.py", File, Ign},
    {"x/**/*.py", "a.py", File, None},
    {"**", "a/b", File, Ign},
    {"/**", "a/b", File, Ign},
    {"***/foo", "x/y/foo", File, Ign},
    {"a**b", "axxb", File, Ign},  // not at a boundary: an ordinary star
    {"a**b", "a/b", File, None},
    // Single characters and classes.
    {"?.txt", "a.txt", File, Ign},
    {"?.txt", "ab.txt", File, None},
    {"?.txt", "\xC3\xA9.txt", File, None},  // "?" is one byte, as in git
    {"??.txt", "\xC3\xA9.txt", File, Ign},
    {"a?b", "a/b", File, None},
    {"[abc].txt", "b.txt", File, Ign},
    {"[abc].txt", "d.txt", File, None},
    {"[!abc].txt", "d.txt", File, Ign},
    {"[!abc].txt", "a.txt", File, None},
    {"[^abc].txt", "d.txt", File, Ign},
    {"[a-c]x", "bx", File, Ign},
    {"[a-c]x", "dx", File, None},
    {"[-a]x", "-x", File, Ign},
    {"[a-]x", "-x", File, Ign},
    {"[]]x", "]x", File, Ign},
    {"[!]]x", "ax", File, Ign},
    {"[!]]x", "]x", File, None},
    {"[\\]]x", "]x", File, Ign},
    {"[[:digit:]]*", "1abc", File, Ign},
    {"[[:digit:]]*", "abc", File, None},
    {"[[:upper:][:digit:]]", "A", File, Ign},
    {"[[:upper:][:digit:]]", "5", File, Ign},
    {"[[:upper:][:digit:]]", "a", File, None},
    {"[[:alpha:]-]", "-", File, Ign},
    {"[z-a]", "m", File, None},
    {"a[", "a[", File, None},
    {"[[:nope:]]", "n", File, None},
    // Escapes, comments and blanks.
    {"\\*", "*", File, Ign},
    {"\\*", "a", File, None},
    {"\\!important", "!important", File, Ign},
    {"\\#hash", "#hash", File, Ign},
    {"#comment", "#comment", File, None},
    {"foo\\ ", "foo ", File, Ign},
    {"foo   ", "foo", File, Ign},
    {"a\\/b", "a/b", File, Ign},
    {"a\\/b", "x/a/b", File, None},
    {"foo\r\n", "foo", File, Ign},
    {"\xEF\xBB\xBF"
     "foo",
     "foo", File, Ign},
    {"foo\\", "foo", File, None},
    // The last matching rule wins; negation re-includes.
    {"*.pyc\n!x.pyc", "x.pyc", File, White},
    {"*.pyc\n!x.pyc", "y.pyc", File, Ign},
    {"*.pyc\n!x.pyc\nx.pyc", "x.pyc", File, Ign},
    {"build/\n!build/", "build", Dir, White},
    {"!build/\nbuild/", "build", Dir, Ign},
    {"/a\n!*", "a", File, White},
    {"*\n!/a/b", "a/b", File, White},
    {"!foo/\nfoo", "foo", Dir, Ign},
    {"foo\n!foo/", "foo", File, Ign},  // a directory-only negation says nothing of files
};

TEST(Gitignore, PatternTable) {
  for (const auto& c : kCases) {
    // Each row compiles its own rules, so no rule carries over between rows.
    const auto rules = Gitignore::compile(c.rules);
    EXPECT_EQ(rules.match(c.path, c.is_dir), c.expected)
        << "rules \"" << c.rules << "\" path \"" << c.path << "\" dir " << c.is_dir;
  }
}

TEST(Gitignore, ReportsUnusableLines) {
  std::vector<std::string> errors;
  const auto rules = Gitignore::compile("ok\na[\n\n[[:nope:]]\nend\\\n", &errors);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "line 2: unclosed character class in \"a[\"");
  EXPECT_EQ(errors[1], "line 4: unknown character class name in \"[[:nope:]]\"");
  EXPECT_EQ(errors[2], "line 5: trailing backslash in \"end\\\"");
  EXPECT_EQ(rules.match("ok", false), IgnoreMatch::Ignore);
}

TEST(Gitignore, EmptyAndCommentOnlyFilesHaveNoRules) {
  // Comments, blank or all-space lines, a lone "!" and a lone "/" give no rule at all.
  EXPECT_TRUE(Gitignore::compile("").empty());
  EXPECT_TRUE(Gitignore::compile("# just a comment\n\n   \n!\n/\n").empty());
  EXPECT_FALSE(Gitignore::compile("x").empty());
}

// Long runs of stars against long names stay cheap: the matcher keeps one backtrack point.
TEST(Gitignore, StarHeavyPatternsDoNotBlowUp) {
  // The first pattern has many stars and needs a final "b": the 5000 a's, with no b, must fail
  // without the matcher retrying every way of splitting the name among the stars, and adding "b"
  // shows the pattern still matches.
  const std::string pattern = "a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
  const auto rules = Gitignore::compile(pattern + "\n**/a/**/a/**/a/**/a/**/a/**/b");
  const std::string name(5000, 'a');
  std::string deep;
  // 2000 "a" directories ending in "c" give the "**" pattern many places to try, and no "b" to
  // finish on.
  for (int i = 0; i < 2000; ++i) deep += "a/";
  deep += "c";
  EXPECT_EQ(rules.match(name, false), IgnoreMatch::None);
  EXPECT_EQ(rules.match(deep, false), IgnoreMatch::None);
  EXPECT_EQ(rules.match(name + "b", false), IgnoreMatch::Ignore);
}

TEST(GitConfig, ExcludesFileSetting) {
  struct {
    std::string config;
    std::optional<std::string> expected;
  } cases[] = {
      {"[core]\n\texcludesFile = ~/.gitignore_global\n", "~/.gitignore_global"},
      {"[Core]\nExcludesFile=\"/tmp/a b\" # comment\n", "/tmp/a b"},
      {"[core]\nexcludesfile = /a\nexcludesfile = /b\n", "/b"},
      {"[core] excludesfile = /c", "/c"},
      {"; note\n[user]\n\tname = x\n[core]\n  excludesfile = /d ; trailing\n", "/d"},
      {"[core]\n\texcludesfile = /e\\\n/f\n", "/e/f"},
      {"[user]\nexcludesfile = /x\n", std::nullopt},
      {"[core \"x\"]\nexcludesfile = /x\n", std::nullopt},
      {"[core]\nexcludesfile =\n", std::nullopt},
      {"[core]\n# excludesfile = /x\n", std::nullopt},
      {"", std::nullopt},
  };
  // Section and key names ignore case, a quoted value loses its quotes, "#" and ";" start
  // comments, a backslash at the end of a line joins the next line, and the last setting wins.
  // Keys under another section or under a subsection such as [core "x"], commented-out keys and
  // empty values give no result; "~" is returned unexpanded.
  for (const auto& c : cases) EXPECT_EQ(excludes_file_setting(c.config), c.expected) << c.config;
}

}  // namespace
}  // namespace tarnwick
