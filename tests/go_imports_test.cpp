/*
 * Tests the Go dependency extractors: extract_go_imports reads import paths from source text,
 * go_module_path trims a path to its module, parse_go_mod reads require lines from go.mod text,
 * and keep_dotted_modules filters names. Only paths whose first element holds a dot are kept, so
 * standard-library and local paths such as fmt or mylocal drop out.
 */
#include "core/go_imports.hpp"

#include <string>

#include <gtest/gtest.h>

#include "support/hostile_text.hpp"

namespace tarnwick {
namespace {

struct Case {
  std::string text;
  NameSet names;
};

TEST(ExtractGoImports, SingleImportsAndBlocks) {
  Case cases[] = {
      {"import \"fmt\"\nimport (\n\t\"os\"\n\t\"net/http\"\n)\n", {}},
      {"import (\n\t\"a.b/c/d\"\n\tx \"a.b/e\"\n\t_ \"a.b/f/g\"\n)\n",
       {"a.b/c/d", "a.b/e", "a.b/f/g"}},
      {"import y \"a.b/single\"\nimport\n\"a.b/next-line\"\n", {"a.b/next-line", "a.b/single"}},
      {"import . \"a.b/dot\"\nimport (\n\t. \"a.b/dot2\"\n)\n", {}},
      {"// import \"a.b/commented\"\n", {}},
      {"/*\nimport \"a.b/in-comment\"\n*/\n", {"a.b/in-comment"}},
      {"import (\n\t\"a.b/c\" // trailing\n)\n", {"a.b/c"}},
      {"import (\n\t\"a.b/open\"\n", {"a.b/open"}},  // no closing line: to the end of the file
      {"import ( \"a.b/one-line\" )\n", {"a.b/one-line"}},
      {"import ()\n\"a.b/after\"\n", {}},
      {"import (\n)\n\t\"a.b/after-end\"\n", {}},
      {"import\xC2\xA0\"a.b/nbsp\"\n", {"a.b/nbsp"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_go_imports(c.text), c.names) << c.text;
}

TEST(ExtractGoImports, OverlappingUnclosedBlocksEachReadTheirItems) {
  std::string text;
  // Forty blocks that never close, each holding one distinct path, must each still yield their
  // path.
  for (int i = 0; i < 40; ++i) text += "import (\n\t\"a.b/m" + std::to_string(i) + "\"\n";
  NameSet names = extract_go_imports(text);
  EXPECT_EQ(names.size(), 40u);
  EXPECT_TRUE(names.contains("a.b/m39"));
}

TEST(GoModulePath, CodeHostsKeepOwnerRepositoryAndMajorVersion) {
  // Code-host paths keep owner and repository, plus a following major version such as v2 or v10;
  // v2.1, V2 and a bare v are not versions. Short code-host paths and other dotted hosts,
  // including GitHub.com with capitals, come back whole.
  struct PathCase {
    std::string path;
    std::optional<std::string> module;
  } cases[] = {
      {"fmt", std::nullopt},
      {"net/http", std::nullopt},
      {"mylocal/pkg", std::nullopt},
      {"github.com/o/r/pkg/sub", "github.com/o/r"},
      {"github.com/o/r/v2/pkg", "github.com/o/r/v2"},
      {"gitlab.com/o/r/v10", "gitlab.com/o/r/v10"},
      {"bitbucket.org/o/r/v2.1", "bitbucket.org/o/r"},
      {"github.com/o/r/V2", "github.com/o/r"},
      {"github.com/o/r/v", "github.com/o/r"},
      {"github.com/o", "github.com/o"},
      {"github.com/o/", "github.com/o/"},
      {"GitHub.com/o/r/x", "GitHub.com/o/r/x"},
      {"golang.org/x/tools/go/ast", "golang.org/x/tools/go/ast"},
  };
  for (const auto& c : cases) EXPECT_EQ(go_module_path(c.path), c.module) << c.path;
}

TEST(ParseGoMod, RequireLinesAndBlocks) {
  // A version such as latest, or extra words after the version other than a comment, drops the
  // line; a ")" right after the version still closes the block, and replace, exclude and retract
  // lines are ignored.
  Case cases[] = {
      {"module x.y/z\n\nrequire a.b/c v1.2.3\nrequire (\n\td.e/f v0.1.0 // indirect\n"
       "\tg.h/i v2.0.0+incompatible\n)\n",
       {"a.b/c", "d.e/f", "g.h/i"}},
      {"require mylocal v0.0.0\nrequire a.b/c latest\n", {}},
      {"require (\n\tg.h/i v2.0.0)\n", {"g.h/i"}},
      {"require (\n\t//x.y/z v1.0.0\n\tlocal v1.0.0\n)\n", {}},
      {"replace a.b/c => d.e/f v1.0.0\nexclude g.h/i v1.0.0\nretract v1.0.0\n", {}},
      {"require a.b/c v1.0.0 // why\nrequire a.b/d v1.0.0 trailing\n", {"a.b/c"}},
      {"require (\n\ta.b/open v1.0.0\n", {"a.b/open"}},
      {"require (\n\ta.b/c v1.0.0\n)\nz.z/outside v1.0.0\n", {"a.b/c"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_go_mod(c.text), c.names) << c.text;
}

TEST(KeepDottedModules, ChecksTheFirstElement) {
  // "ab/c.d" is dropped because its dot is not in the first element.
  EXPECT_EQ(keep_dotted_modules({"a.b/c", "ab/c.d", "x.y", "plain"}), (NameSet{"a.b/c", "x.y"}));
}

TEST(GoExtractors, UnbalancedInputNeverFails) {
  // Only that the extractors return is checked; their results are ignored.
  for (const std::string& text : testing::hostile_texts()) {
    extract_go_imports(text);
    parse_go_mod(text);
  }
}

}  // namespace
}  // namespace tarnwick
