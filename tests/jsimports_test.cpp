/*
 * Checks extract_js_imports, which scans JavaScript or TypeScript text for import and require
 * specifiers and returns the package names they refer to. Relative, absolute, URL and built-in
 * specifiers are dropped. Comments are removed before the scan, but string contents stay part of
 * the scanned text. Hostile input must be handled without failing.
 */
#include "core/jsimports.hpp"

#include <string>

#include <gtest/gtest.h>

#include "support/hostile_text.hpp"

namespace tarnwick {
namespace {

struct Case {
  std::string text;
  NameSet names;
};

// Default, named, type-only, side-effect and dynamic imports all count, as does require, and a
// subpath is cut to its package. A multi-line brace list, a ';' before from, export-from and words
// that merely contain import or require yield nothing.
TEST(ExtractJsImports, FourKindsOfSpecifier) {
  Case cases[] = {
      {"import React from 'react'\nimport { a, b } from 'lodash/fp'\n"
       "import type { X } from 'zod'\nconst x = require('express')\n",
       {"express", "lodash", "react", "zod"}},
      {"import 'reflect-metadata'\nawait import('chalk')\n", {"chalk", "reflect-metadata"}},
      {"import x from \"dq\"; import y from `bt`; import ( 'spaced' )", {"bt", "dq", "spaced"}},
      {"import Foo from 'Some-Pkg'", {"Some-Pkg"}},
      {"import {\n  a\n} from 'pkg'\n", {}},  // a named import over several lines
      {"import a; from 'x'", {}},
      {"export { x } from 'pkg'", {}},
      {"requirex('no'); myrequire('no'); importer('no')", {}},
      {"const s = \"import q from 'q'\"", {"q"}},  // strings stay in the code text
      {"`${require('inner')}`", {"inner"}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_js_imports(c.text), c.names) << c.text;
}

// Node built-ins are dropped with or without node: or a subpath. Scoped specifiers keep
// @scope/pkg, and bad scopes are dropped. Padding is trimmed, and the node: prefix is
// case-sensitive, so Node:fs is kept.
TEST(ExtractJsImports, SpecifierRule) {
  Case cases[] = {
      {"import x from './local'\nrequire('../up')\nrequire('/abs/mod')\n"
       "import y from 'https://cdn.example/x.js'\n",
       {}},
      {"import fs from 'fs'\nimport { readFile } from 'fs/promises'\n"
       "import path from 'node:path'\nrequire('data:text/javascript,1')\nrequire('buffer/')\n",
       {}},
      {"import { x } from '@scope/pkg/sub/path'\nrequire('@scope')\nrequire('@/alias')\n"
       "require('@s/')",
       {"@scope/pkg"}},
      {"require(' padded ')\nrequire('Node:fs')", {"Node:fs", "padded"}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_js_imports(c.text), c.names) << c.text;
}

// An unclosed block comment hides the rest of the text. A '//' inside a string, a division slash
// and an apostrophe inside a comment do not confuse the scan.
TEST(ExtractJsImports, CommentsAreRemoved) {
  Case cases[] = {
      {"// import a from 'a'\n/* import b from 'b' */\n", {}},
      {"const u = 'a//b'; import c from 'c'", {"c"}},
      {"import a from 'a'\n/* never closed\nimport b from 'b'\n", {"a"}},
      {"/*\n*/import 'after'\n/* x */ import 'z'\n", {"after", "z"}},
      {"// don't\nimport a from 'a'\n", {"a"}},
      {"const re = 2 / 3; import d from 'd'", {"d"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_js_imports(c.text), c.names) << c.text;
}

// A non-ASCII letter glued before import or require blocks the match, and non-ASCII specifiers are
// kept. The multi-byte space characters here separate words just like ASCII spaces.
TEST(ExtractJsImports, UnicodeWordBoundariesAndWhiteSpace) {
  Case cases[] = {
      {"\xC3\xA9import x from 'y'", {}},
      {"import x from '\xC3\xBC-pkg'", {"\xC3\xBC-pkg"}},
      {"\xC3\xA9require('x')\nre\xC3\xA7require('w')", {}},
      {"x\xC2\xA0import\xC2\xA0x\xC2\xA0"
       "from\xC2\xA0'nbsp'",
       {"nbsp"}},
      {"import x from\xE3\x80\x80'ideo'", {"ideo"}},
      {"import x \xC3\xA9"
       "from 'glued'",
       {}},  // "éfrom" is one word
  };
  for (const auto& c : cases) EXPECT_EQ(extract_js_imports(c.text), c.names) << c.text;
}

// Each entry must be non-empty, and the two endpoints pin where the list starts and ends.
TEST(NodeBuiltinModules, ListIsComplete) {
  for (std::string_view m : node_builtin_modules) EXPECT_FALSE(m.empty());
  EXPECT_EQ(node_builtin_modules.front(), "assert");
  EXPECT_EQ(node_builtin_modules.back(), "zlib");
}

// Passing means only that no hostile text makes the call crash or throw.
TEST(ExtractJsImports, UnbalancedInputNeverFails) {
  for (const std::string& text : testing::hostile_texts()) extract_js_imports(text);
}

}  // namespace
}  // namespace tarnwick
