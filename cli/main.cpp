#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/entry.hpp"
#include "cli/output.hpp"

int main(int argc, char** argv) {
  // A closed pipe must fail the write that hits it, not kill the process unreported.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::optional<std::string_view> env_db;
  if (const char* db = std::getenv("TARNWICK_DB")) env_db = db;

  const tarnwick::ProcessExit exit = tarnwick::exit_for(tarnwick::run_program(args, env_db));
  // Nothing is left to report a failure to if standard error itself is gone.
  if (!exit.err.empty()) (void)tarnwick::write_stderr(exit.err);
  return exit.status;
}
