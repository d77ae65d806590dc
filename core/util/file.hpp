#pragma once
// Whole-file reading and writing.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/error.hpp"

namespace tarnwick {

// Reads a whole file as bytes; the error is the system's text.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Replaces a file's bytes in one step: a temporary file beside it is written, synced and
// renamed over it, so a crash leaves the old bytes or the new ones, never a part. A symbolic
// link is followed and its target replaced. Permission bits: `mode` when given, else those
// of the file being replaced, else 0666 less the umask.
Status replace_file(const std::filesystem::path& path, std::string_view bytes,
                    std::optional<mode_t> mode = std::nullopt);

}  // namespace tarnwick
