/*
 * Checks that parse_pyproject collects dependency names from pyproject text into one NameSet.
 * Names come from two places: requirement arrays under known keys, and the keys of Poetry
 * dependency tables. Each case pairs a text with the exact set expected, so an extra or missing
 * name fails the case, and the text is printed with the failure. The last test only requires that
 * malformed input returns without crashing.
 */
#include "core/pyproject.hpp"

#include <string>

#include <gtest/gtest.h>

#include "support/hostile_text.hpp"

namespace tarnwick {
namespace {

struct Case {
  std::string text;
  NameSet names;
};

TEST(ParsePyproject, DependencyArrays) {
  // Keys such as dependencies and requires open an array wherever they appear, but only as whole
  // keys, so xdependencies and requires-python are ignored. Each item is read as a requirement
  // line: extras and markers drop, names are lower-cased, and editable, URL or VCS items give
  // nothing. An array that never closes yields nothing, a bracket inside a quoted item does not
  // close it, and nested arrays are flattened. A quoted word inside a trailing comment is still
  // taken as an item.
  Case cases[] = {
      {"[project]\ndependencies = ['a>=1', 'b[extra]']\n", {"a", "b"}},
      {"[build-system]\nrequires = ['setuptools>=61', \"wheel\"]\n", {"setuptools", "wheel"}},
      {"optional-dependencies.dev = ['pytest']", {"pytest"}},
      {"[project.optional-dependencies]\ndev = ['pytest']\n", {}},
      {"dependencies = [\n  'a',\n", {}},  // never closed
      {"dependencies = []", {}},
      {"dependencies = ['a]b', 'c']", {"a]b", "c"}},
      {"dependencies = [\n  \"Requests; python_version >= '3.8'\",  # \"Commented\"\n]",
       {"commented", "requests"}},
      {"dependencies = ['-e .', 'https://h/x.whl', 'git+https://h/r']", {}},
      {"dependencies = [['nested'], 'x']", {"nested", "x"}},
      {"  dependencies\xE3\x80\x80=\xC2\xA0['u']", {"u"}},
      {"xdependencies = ['no']\nrequires-python = ['no']", {}},
  };
  // The dotted key optional-dependencies.dev is read, but a plain dev key under the
  // optional-dependencies table is not, which is why those two cases differ.
  for (const auto& c : cases) EXPECT_EQ(parse_pyproject(c.text), c.names) << c.text;
}

TEST(ParsePyproject, OverlappingArraysEachCloseOnTheirOwn) {
  // The first array never closes (its depth stays at one), the second does.
  EXPECT_EQ(parse_pyproject("dependencies = [\n'a',\ndependencies = [\n'b']\n"), NameSet{"b"});
  // An array opened inside another's string counts on its own; the outer item is read as a
  // requirements text of several lines.
  EXPECT_EQ(parse_pyproject("dependencies = ['x\ndependencies = [\"y\"]\n']"),
            (NameSet{"dependencies", "x", "y"}));
}

TEST(ParsePyproject, PoetryTables) {
  // The python entry is skipped only when written in lower case; Python is kept and then
  // lower-cased. A table ends only at a header in the first column, so keys after an indented
  // header are still read. Dotted keys are kept whole, and each line of a split inline table is
  // read as a key. dev-dependencies tables are not read, and keys starting with an underscore or a
  // non-ASCII letter are rejected.
  Case cases[] = {
      {"[tool.poetry.dependencies]\npython = \"^3.10\"\nRequests = \"^2\"\nnumpy = \"*\"\n",
       {"numpy", "requests"}},
      {"[tool.poetry.dependencies]\nPython = \"^3.10\"\n", {"python"}},
      {"[tool.poetry.group.dev.dependencies]\npytest = \"*\"\n", {"pytest"}},
      {"[tool.poetry.dev-dependencies]\nblack = \"*\"\n", {}},
      {"[tool.poetry.dependencies]\nflask = \"*\"\n[tool.other]\nnotdep = 1\n", {"flask"}},
      {"[tool.poetry.dependencies]\nflask = \"*\"\n  [tool.other]\nalso = 1\n", {"also", "flask"}},
      {"[tool.poetry.dependencies]\nrequests.version = \"2\"\n", {"requests.version"}},
      {"[tool.poetry.dependencies]\nx = { git = \"u\",\nversion = \"1\" }\n", {"version", "x"}},
      {"[tool.poetry.dependencies]  \n\n[next]\nno = 1", {}},
      {"[tool.poetry.dependencies]\nÜber = 1\n_x = 2\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_pyproject(c.text), c.names) << c.text;
}

TEST(ParsePyproject, ArraysAndPoetryShareOneSet) {
  std::string text =
      "[project]\ndependencies = ['Flask>=2']\n[tool.poetry.dependencies]\nflask = '*'\n";
  // Flask>=2 from the array and flask from the Poetry table both normalise to flask, so the set
  // holds it once.
  EXPECT_EQ(parse_pyproject(text), NameSet{"flask"});
}

TEST(ParsePyproject, IndentedPoetryHeadersShareTheirTablesText) {
  // Every indented header runs to the same end; each table still reads its own keys.
  std::string text;
  // Fifty indented copies of the same header each start a table that runs to the end of the text,
  // so later keys are seen many times. The set still ends with exactly the fifty distinct names k0
  // to k49.
  for (int i = 0; i < 50; ++i)
    text += "  [tool.poetry.dependencies]\nk" + std::to_string(i) + " = 1\n";
  NameSet names = parse_pyproject(text);
  EXPECT_EQ(names.size(), 50u);
  EXPECT_TRUE(names.contains("k49"));
}

TEST(ParsePyproject, UnbalancedInputNeverFails) {
  // Results are discarded; the test passes as long as no text crashes or throws.
  for (const std::string& text : testing::hostile_texts()) parse_pyproject(text);
}

}  // namespace
}  // namespace tarnwick
