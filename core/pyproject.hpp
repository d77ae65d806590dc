#pragma once
// Package names from the text of a pyproject.toml: PEP 621 arrays and Poetry tables.

#include <string_view>

#include "core/util/name_set.hpp"

namespace tarnwick {

// Returns the names of the dependency arrays ("dependencies", "requires",
// "optional-dependencies.X") and of the Poetry dependency tables, without a full TOML parse.
NameSet parse_pyproject(std::string_view text);

}  // namespace tarnwick
