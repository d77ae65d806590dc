#pragma once
// Whole-file reading.

#include <filesystem>
#include <string>

#include "core/util/error.hpp"

namespace tarnwick {

// Reads a whole file as bytes; the error is the system's text.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace tarnwick
