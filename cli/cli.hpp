#pragma once
// The parsed command line: what to run and with which options. `parse_cli` turns the process
// arguments into a `Cli`, or into the text and exit code of help, version or a usage error.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwick {

// The output form of `check` and `scan`.
enum class OutputFormat : std::uint8_t { Terminal, Json, Sarif, Markdown };

namespace hook_cmd {
struct Check {
  bool verbose = false;

  friend bool operator==(const Check&, const Check&) = default;
};
struct Install {
  std::optional<std::filesystem::path> path;
  std::optional<std::string> command;

  friend bool operator==(const Install&, const Install&) = default;
};
struct Uninstall {
  std::optional<std::filesystem::path> path;

  friend bool operator==(const Uninstall&, const Uninstall&) = default;
};
}  // namespace hook_cmd

// The commands under `hook`, in help order.
using HookCmd = std::variant<hook_cmd::Check, hook_cmd::Install, hook_cmd::Uninstall>;

namespace command {
struct Check {
  std::string name;
  std::string ecosystem = "pypi";  // as typed; parse_ecosystem runs when the command does
  OutputFormat format = OutputFormat::Terminal;
  bool offline = false;

  friend bool operator==(const Check&, const Check&) = default;
};
struct Scan {
  std::filesystem::path path = ".";
  OutputFormat format = OutputFormat::Terminal;
  std::size_t concurrency = 16;

  friend bool operator==(const Scan&, const Scan&) = default;
};
struct Explain {
  std::string name;
  std::string ecosystem = "pypi";
  bool offline = false;

  friend bool operator==(const Explain&, const Explain&) = default;
};
struct Doctor {
  friend bool operator==(const Doctor&, const Doctor&) = default;
};
struct Replay {
  bool offline = false;
  bool json = false;
  std::optional<std::size_t> limit;

  friend bool operator==(const Replay&, const Replay&) = default;
};
struct Benchmark {
  std::size_t iterations = 10;
  bool json = false;

  friend bool operator==(const Benchmark&, const Benchmark&) = default;
};
struct Mcp {
  friend bool operator==(const Mcp&, const Mcp&) = default;
};
struct Lsp {
  friend bool operator==(const Lsp&, const Lsp&) = default;
};
struct Hook {
  HookCmd command;

  friend bool operator==(const Hook&, const Hook&) = default;
};
struct Wrap {
  bool yes = false;
  bool no_prompt = false;
  bool dry_run = false;
  std::vector<std::string> command;  // the install command words, at least one

  friend bool operator==(const Wrap&, const Wrap&) = default;
};
}  // namespace command

// The ten commands, in help order.
using Command =
    std::variant<command::Check, command::Scan, command::Explain, command::Doctor, command::Replay,
                 command::Benchmark, command::Mcp, command::Lsp, command::Hook, command::Wrap>;

struct Cli {
  std::optional<std::filesystem::path> db;  // --db, else TARNWICK_DB
  bool no_cache = false;
  Command command;

  friend bool operator==(const Cli&, const Cli&) = default;
};

// What the process prints and returns when the command line ends the run by itself:
// help or version (code 0, text on stdout) or a usage error (code 2, text on stderr).
struct ParseExit {
  std::uint8_t code = 0;
  std::string out;
  std::string err;

  friend bool operator==(const ParseExit&, const ParseExit&) = default;
};

// Parses the arguments after the program name. `env_db` is TARNWICK_DB (nullopt when unset);
// it stands in for `--db` when the option is absent. Nothing is printed here.
std::expected<Cli, ParseExit> parse_cli(std::span<const std::string> args,
                                        std::optional<std::string_view> env_db);

// Returns the command-line word of an output format ("markdown").
std::string_view output_format_text(OutputFormat format);

}  // namespace tarnwick
