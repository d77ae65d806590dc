#pragma once
// Package names from the text of a pip requirements file.

#include <string_view>

#include "core/util/name_set.hpp"

namespace tarnwick {

// Returns the lower-cased names that a requirements text declares; option lines, paths and
// URLs give none, and "-r" files are not followed.
NameSet parse_requirements(std::string_view text);

// Adds the names that a requirements text declares to `names`.
void add_requirement_names(std::string_view text, NameSet& names);

}  // namespace tarnwick
