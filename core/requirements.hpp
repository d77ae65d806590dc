#pragma once
// Package names from the text of a pip requirements file.

#include <filesystem>
#include <string_view>

#include "core/util/error.hpp"
#include "core/util/name_set.hpp"

namespace tarnwick {

// Returns the lower-cased names that a requirements text declares; option lines, paths and
// URLs give none, and "-r" files are not followed.
NameSet parse_requirements(std::string_view text);

// Adds the names that a requirements text declares to `names`.
void add_requirement_names(std::string_view text, NameSet& names);

// Reads a requirements file as UTF-8 text and returns its names; fails when the file cannot
// be read or is not UTF-8.
Result<NameSet> read_requirements_file(const std::filesystem::path& path);

}  // namespace tarnwick
