/*
 * Checks that parse_requirements reduces requirements-file text to a set of lower-cased package
 * names and ignores lines that name no registry package. Cases cover extras, version specifiers,
 * markers, comments, continuations and line endings. A final test only requires that malformed
 * input returns without crashing.
 */
#include "core/requirements.hpp"

#include <string>

#include <gtest/gtest.h>

#include "support/hostile_text.hpp"

namespace tarnwick {
namespace {

// Lower-casing is the only normalisation: Foo_Bar and foo-bar stay two names, while three
// spellings of Django merge. A trailing backslash joins the next line, so the hash option is not
// read as a name. A # ends the name even without a space. In the multi-byte case, the sequences
// before and after the name are dropped and its multi-byte first letter is lower-cased too.
TEST(ParseRequirements, NamesLowerCasedOnce) {
  struct Case {
    std::string text;
    NameSet names;
  } cases[] = {
      {"Requests[security] >= 2.31 ; python_version >= '3.8'  # pinned", {"requests"}},
      {"Django==4.2\ndjango>=4\nDJANGO\n", {"django"}},
      {"Foo_Bar\nfoo-bar", {"foo-bar", "foo_bar"}},
      {"pkg==1.0 \\\n    --hash=sha256:abc", {"pkg"}},
      {"pkg\r\nother\r\n", {"other", "pkg"}},
      {"x#frag\n  # only a comment\n\n", {"x"}},
      {"\xC2\xA0\xC3\x89"
       "clair\xE3\x80\x80\n",
       {"\xC3\xA9"
        "clair"}},
      {"Git+x", {"git+x"}},  // the "git+" prefix is matched case-sensitively
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_requirements(c.text), c.names) << c.text;
}

// Includes, options, local paths, VCS and file URLs, direct references with @, and lines with no
// name before a specifier or extra all give an empty set.
TEST(ParseRequirements, OptionsPathsAndUrlsGiveNothing) {
  const char* lines[] = {"-r base.txt",
                         "-e .",
                         "--index-url https://x/simple",
                         "--hash=sha256:00",
                         "./local/pkg",
                         "/abs/pkg",
                         "git+https://h/r.git",
                         "file:../wheels",
                         "name @ https://h/name.whl",
                         ". ",
                         "==1.0",
                         "[extra]"};
  for (const char* line : lines) EXPECT_EQ(parse_requirements(line), NameSet{}) << line;
}

TEST(ParseRequirements, UnbalancedInputNeverFails) {
  for (const std::string& text : testing::hostile_texts()) parse_requirements(text);
}

}  // namespace
}  // namespace tarnwick
