#pragma once
// Go module paths from Go source imports and from the require directives of go.mod.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/code_hosts.hpp"
#include "core/util/name_set.hpp"

namespace tarnwick {

// Returns the module paths of the non-standard imports of Go source text.
NameSet extract_go_imports(std::string_view text);

// Reduces an import path to its module path: none without a "." in the first element,
// host/owner/repository[/vN] on a code-hosting host, otherwise the whole path.
std::optional<std::string> go_module_path(std::string_view import_path);

// Returns the module paths that a go.mod text requires, one-line and in blocks.
NameSet parse_go_mod(std::string_view text);

// Keeps the module paths whose first element holds a ".".
NameSet keep_dotted_modules(NameSet modules);

}  // namespace tarnwick
