/*
 * Runs the command a parsed command line names. start_up builds the shared Morvik-DB and cache
 * once, and std::visit over the Command variant hands the one chosen alternative to its runner
 * along with those two values; the runner's exit code or error comes back unchanged. Hook commands
 * go through a second visit, where only check uses the start-up. The mcp branch moves the database
 * out and the LSP branch moves it into a shared pointer, so s.db is only intact for the other
 * branches.
 */
#include "cli/dispatch.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "cli/benchmark.hpp"
#include "cli/check.hpp"
#include "cli/doctor.hpp"
#include "cli/mcp_command.hpp"
#include "cli/output.hpp"
#include "cli/replay.hpp"
#include "cli/scan_command.hpp"
#include "cli/startup.hpp"
#include "cli/wrap.hpp"
#include "core/hook.hpp"
#include "core/hook_install.hpp"
#include "core/lsp.hpp"

namespace tarnwick {

namespace {

// Merges the lambdas into one visitor whose call operator overloads on each variant alternative;
// C++20 aggregate deduction lets it be built as Overloaded{...} with no deduction guide.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Prints the line a settings-file command returns; such a command exits 0.
Result<std::uint8_t> print_line(Result<std::string> line) {
  // An error from the settings-file helper passes through as is; only a successful line is
  // written, and a failed write replaces code 0 with its error.
  if (!line) return std::unexpected(line.error());
  if (auto st = write_stdout(*line); !st) return std::unexpected(st.error());
  return 0;
}

// Install and uninstall work from their optional path and command alone; only check reads the
// start-up's database and cache.
Result<std::uint8_t> run_hook(const HookCmd& hook, const Startup& s) {
  return std::visit(
      Overloaded{
          [&](const hook_cmd::Check& c) { return run_hook_check(s.db, s.cache, c.verbose); },
          [](const hook_cmd::Install& c) { return print_line(install_hook(c.path, c.command)); },
          [](const hook_cmd::Uninstall& c) { return print_line(uninstall_hook(c.path)); },
      },
      hook);
}

// Builds the server state from the start-up's Morvik-DB and cache and serves until the end.
Result<std::uint8_t> run_lsp(Startup& s) {
  auto lookup = build_lookup(s.cache);
  // A failed look-up build ends the command before any server exists, with "constructing lookup"
  // as the outer context.
  if (!lookup) return std::unexpected(std::move(lookup.error()).add_context("constructing lookup"));
  // The database is moved out of the start-up into shared ownership, so s.db must not be read
  // after this line.
  LspServer server(std::make_shared<Lookup>(std::move(*lookup)),
                   std::make_shared<const MorvikDb>(std::move(s.db)));
  if (auto served = run_lsp_server(server); !served) {
    return std::unexpected(std::move(served.error()).add_context("running LSP server"));
  }
  return 0;
}

}  // namespace

Result<std::uint8_t> run_command(const Cli& cli) {
  // start_up runs for every command, including hook install and uninstall, which never read it;
  // its failure is returned before anything runs.
  auto started = start_up(cli);
  if (!started) return std::unexpected(started.error());
  Startup& s = *started;
  // Every lambda must return Result<std::uint8_t>, since std::visit requires one return type
  // across all ten alternatives.
  return std::visit(
      Overloaded{
          [&](const command::Check& c) { return run_check(c, s.db, s.cache); },
          [&](const command::Scan& c) { return run_scan_command(c, s.db, s.cache); },
          [&](const command::Explain& c) { return run_explain(c, s.db, s.cache); },
          [&](const command::Doctor&) { return run_doctor(s.db, s.cache); },
          [&](const command::Replay& c) { return run_replay(c, s.db, s.cache); },
          [&](const command::Benchmark& c) { return run_benchmark(c, s.db, s.cache); },
          [&](const command::Mcp&) { return run_mcp_command(std::move(s.db), s.cache); },
          [&](const command::Lsp&) { return run_lsp(s); },
          [&](const command::Hook& hook) { return run_hook(hook.command, s); },
          [&](const command::Wrap& c) { return run_wrap(c, s.db, s.cache); },
      },
      cli.command);
}

}  // namespace tarnwick
