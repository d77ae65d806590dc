#pragma once
// The run of the process between main and the commands: parse, dispatch, and the mapping of
// the outcome to an exit status and the one error line.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/util/error.hpp"

namespace tarnwick {

// Parses the arguments after the program name and runs the command. Help, version and usage
// errors are printed here and end the run with their code (0 or 2); a failure to print them
// is ignored, as the parser's own output always is.
Result<std::uint8_t> run_program(std::span<const std::string> args,
                                 std::optional<std::string_view> env_db);

// The exit status of the process and what main writes to standard error before exiting.
struct ProcessExit {
  int status = 0;
  std::string err;
};

// Maps a command outcome: a code passes through with nothing printed; an error becomes
// status 3 and the line "tarnwick: " + its chain, outermost context first.
ProcessExit exit_for(const Result<std::uint8_t>& outcome);

}  // namespace tarnwick
