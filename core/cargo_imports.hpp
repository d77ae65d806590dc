#pragma once
// Crate names from the dependency tables of a Cargo.toml manifest.

#include <string_view>

#include "core/util/name_set.hpp"

namespace tarnwick {

// Returns the crates that the dependency tables declare ([dependencies], the dev- and build-
// forms, their target-specific forms and [dependencies.NAME] sub-tables), each under the name of
// its `package` rename when it has one.
NameSet parse_cargo_toml(std::string_view text);

}  // namespace tarnwick
