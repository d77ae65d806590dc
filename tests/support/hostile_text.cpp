/*
 * Builds a fixed list of 300 texts, each made by joining up to 79 random fragments. The fragments
 * include quotes, brackets, comment and line-ending markers, manifest and import keywords, and raw
 * multi-byte sequences. The list is built on the first call and shared by every later call.
 */
#include "support/hostile_text.hpp"

#include <random>

namespace tarnwick::testing {

const std::vector<std::string>& hostile_texts() {
  // Function-local static initialisation runs once, and the language makes it safe when several
  // threads call at the same time.
  static const std::vector<std::string> texts = [] {
    const char* pieces[] = {"\"",
                            "'",
                            "`",
                            "\"\"\"",
                            "'''",
                            "[",
                            "]",
                            "{",
                            "}",
                            "(",
                            ")",
                            "\\",
                            "#",
                            "//",
                            "/*",
                            "*/",
                            "\n",
                            "\r\n",
                            " ",
                            "\t",
                            "=",
                            ".",
                            "@",
                            "import ",
                            "from ",
                            "require(",
                            "package",
                            "dependencies = [",
                            "[dependencies]",
                            "[dependencies.x]",
                            "require (",
                            "import (",
                            "v1.0.0",
                            "a.b/c",
                            "\xC3\xA9",
                            "\xC2\xA0",
                            "\xFF",
                            "\xE2\x80",
                            "\xF0\x9F\x98\x80"};
    // A fixed seed, with std::mt19937's sequence fixed by the standard, makes the texts identical
    // on every run and platform.
    std::mt19937 rng(2024);
    std::vector<std::string> out;
    for (int i = 0; i < 300; ++i) {
      std::string text;
      // count ranges from 0 to 79, so some texts are empty.
      std::size_t count = rng() % 80;
      for (std::size_t j = 0; j < count; ++j) text += pieces[rng() % std::size(pieces)];
      out.push_back(std::move(text));
    }
    return out;
  }();
  return texts;
}

}  // namespace tarnwick::testing
