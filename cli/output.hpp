#pragma once
// Checked writes to the standard streams. Writes go straight to the file descriptor, so a
// failure (a closed pipe, a full disk) surfaces at the write that hit it, never at exit.

#include <string_view>

#include "core/util/error.hpp"

namespace tarnwick {

// Writes every byte to a file descriptor, retrying short, interrupted and would-block writes;
// a failure is the system's error text with no context ("Broken pipe").
Status write_all(int fd, std::string_view text);

// Writes to standard output; every command prints its results through this.
Status write_stdout(std::string_view text);

// Writes to standard error (notices, prompts, refusals, the final error line).
Status write_stderr(std::string_view text);

}  // namespace tarnwick
