/*
 * Joins parsing to dispatch: a parse exit prints its text and returns its code, otherwise the
 * command runs.
 */
#include "cli/entry.hpp"

#include "cli/cli.hpp"
#include "cli/dispatch.hpp"
#include "cli/output.hpp"

namespace tarnwick {

Result<std::uint8_t> run_program(std::span<const std::string> args,
                                 std::optional<std::string_view> env_db) {
  auto cli = parse_cli(args, env_db);
  if (!cli) {
    // Print failures are discarded so help or a usage error keeps its own code.
    if (!cli.error().out.empty()) (void)write_stdout(cli.error().out);
    if (!cli.error().err.empty()) (void)write_stderr(cli.error().err);
    return cli.error().code;
  }
  return run_command(*cli);
}

ProcessExit exit_for(const Result<std::uint8_t>& outcome) {
  if (outcome) return ProcessExit{*outcome, ""};
  // An error becomes status 3 with one prefixed line.
  return ProcessExit{3, "tarnwick: " + outcome.error().text() + "\n"};
}

}  // namespace tarnwick
