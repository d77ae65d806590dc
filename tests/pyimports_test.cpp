/*
 * Tests extract_python_imports, which scans Python source for import statements and reports
 * distribution names, and map_python_import, which turns one top-level module name into a
 * distribution name or nothing. Standard library modules, relative imports and anything inside
 * comments or strings are dropped. The stdlib and alias tables are checked for shape, and hostile
 * texts must scan without failing.
 */
#include "core/pyimports.hpp"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "support/hostile_text.hpp"

namespace tarnwick {
namespace {

// Only the first dotted part counts, an "as" clause ends reading of that line, and text after a
// semicolon or inside words such as importer is not a statement.
TEST(ExtractPythonImports, StatementsAtLineStarts) {
  struct Case {
    std::string text;
    // Matching is case-sensitive, so spellings such as Levenshtein and pil pass through instead of
    // being mapped.
    NameSet names;
  } cases[] = {
      {"import os, sys\nfrom collections import OrderedDict\n", {}},
      {"import numpy as np", {"numpy"}},
      {"import numpy as np, pandas as pd", {"numpy"}},
      {"import requests, numpy", {"numpy", "requests"}},
      {"from PIL import Image\nimport cv2\nimport yaml\n", {"opencv-python", "pillow", "pyyaml"}},
      {"import attr\nimport attrs\n", {"attrs"}},
      {"import Levenshtein\nimport pil\n", {"Levenshtein", "pil"}},
      {"from google.cloud import storage\nimport a.b.c\n", {"a", "google-api-python-client"}},
      {"from . import utils\nfrom .models import User\n", {}},
      {"def f():\n    import requests\n", {"requests"}},
      {"x = 1; import requests\n", {}},
      {"\timport\tsix\nimport  x ,  y\n", {"six", "x", "y"}},
      {"from __future__ import annotations\nimport typing_extensions\n", {"typing_extensions"}},
      {"importer = 1\nfromage import x\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_python_imports(c.text), c.names) << c.text;
}

// Escaped quotes and escaped line feeds stay inside their string, an unterminated triple quote
// hides the rest of the text, and an import whose name is not plain ASCII is not reported.
TEST(ExtractPythonImports, CommentsAndStringsAreRemoved) {
  struct Case {
    std::string text;
    NameSet names;
  } cases[] = {
      {"\"\"\"\nimport requests\n\"\"\"\nimport flask\n", {"flask"}},
      {"# import requests\nimport k  # import no\n", {"k"}},
      {"x = 'oops\nimport requests\nimport flask\n", {"flask"}},  // the stray quote joins lines
      {"import a\n'''\nimport b\n", {"a"}},                       // unterminated docstring
      {"import z\n'''", {"z"}},
      {"s = 'it\\'s'\nimport ok\n", {"ok"}},
      {"s = 'a\\\nimport no'\nimport yes\n", {"yes"}},  // an escaped line feed stays in the string
      {"'''x\"\"\"'''\nimport k\n", {"k"}},
      {"s = '#'\nimport k\n", {"k"}},
      {"# it's\nimport k\n", {"k"}},
      {"s = \"\xC3\xA9\"; t = '\xE2\x9C\x97'\nimport \xC3\xA9t\xC3\xA9\nimport ok", {"ok"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_python_imports(c.text), c.names) << c.text;
}

// Pins the last entry of each table so that an entry lost or added at the end is noticed.
TEST(PythonImportTables, StdlibIsSortedAndAliasesAreComplete) {
  EXPECT_TRUE(std::is_sorted(python_stdlib_modules.begin(), python_stdlib_modules.end()));
  EXPECT_EQ(std::adjacent_find(python_stdlib_modules.begin(), python_stdlib_modules.end()),
            python_stdlib_modules.end());
  for (std::string_view m : python_stdlib_modules) EXPECT_FALSE(m.empty());
  for (const auto& a : python_import_aliases) {
    EXPECT_FALSE(a.import_name.empty());
    EXPECT_FALSE(a.distribution.empty());
  }
  EXPECT_EQ(python_import_aliases.back().import_name, "tensorflow_hub");
  EXPECT_EQ(python_stdlib_modules.back(), "zoneinfo");
}

TEST(MapPythonImport, StdlibAliasesAndTheRest) {
  EXPECT_EQ(map_python_import("json"), std::nullopt);
  EXPECT_EQ(map_python_import("__future__"), std::nullopt);
  // Stdlib matching is exact in case, so a capitalised name is kept as a third-party name.
  EXPECT_EQ(map_python_import("Json"), "Json");
  EXPECT_EQ(map_python_import("speech_recognition"), "SpeechRecognition");
  EXPECT_EQ(map_python_import("sklearn"), "scikit-learn");
  EXPECT_EQ(map_python_import("Sklearn"), "Sklearn");
}

// Only the absence of a crash or exception is checked; the results are ignored.
TEST(ExtractPythonImports, UnbalancedInputNeverFails) {
  for (const std::string& text : testing::hostile_texts()) extract_python_imports(text);
}

}  // namespace
}  // namespace tarnwick
