#pragma once
// Runs the command a parsed command line names and returns its exit code.

#include <cstdint>

#include "cli/cli.hpp"
#include "core/util/error.hpp"

namespace tarnwick {

// Runs the command of `cli`; the exit code follows the command's own rule, and an error
// ends the process with status 3 in main.
Result<std::uint8_t> run_command(const Cli& cli);

}  // namespace tarnwick
