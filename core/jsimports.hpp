#pragma once
// npm package names from the imports and require calls of JavaScript or TypeScript text.

#include <array>
#include <string_view>

#include "core/util/name_set.hpp"

namespace tarnwick {

// Lists the Node.js built-in modules, which are no npm packages.
extern const std::array<std::string_view, 43> node_builtin_modules;

// Returns the package names of static, side-effect and dynamic imports and require calls;
// relative, absolute, URL, "node:" and "data:" specifiers and built-ins give none.
NameSet extract_js_imports(std::string_view text);

}  // namespace tarnwick
