#pragma once
// PyPI distribution names from the import statements of Python source text.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/name_set.hpp"

namespace tarnwick {

// Pairs an import name with the PyPI distribution of another name that provides it.
struct PythonImportAlias {
  std::string_view import_name;
  std::string_view distribution;
};

// Lists the top-level modules of the Python standard library, in ASCII order.
extern const std::array<std::string_view, 214> python_stdlib_modules;

// Pairs import names with their distribution names; the import extractor matches the import
// name exactly, the editor integration reads it from the distribution side.
extern const std::array<PythonImportAlias, 22> python_import_aliases;

// Returns the distribution names that the imports of a Python text need (standard library
// dropped, aliases mapped); comments and strings are ignored.
NameSet extract_python_imports(std::string_view text);

// Maps a top-level module to its distribution name; none for the standard library.
std::optional<std::string> map_python_import(std::string_view module);

}  // namespace tarnwick
