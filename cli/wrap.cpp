/*
 * Wraps an installer command. It detects the installer and collects package names from its
 * arguments and requirement files. The names are judged with a look-up context that is closed
 * before anything runs, and a sorted listing is printed. `decide_wrap` then chooses to block,
 * refuse, ask or run, and running spawns the command and waits for it. Exit codes are 2 for a
 * block or refusal, the child's own status when it exits normally, 1 otherwise and 0 for a dry
 * run. When no names are found, the command runs unchanged without any check.
 */
#include "cli/wrap.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/output.hpp"
#include "cli/render.hpp"
#include "core/hook.hpp"
#include "core/requirements.hpp"
#include "core/util/text.hpp"

extern char** environ;

namespace tarnwick {

namespace {

// Indexed by the `Installer` value, so the entries must follow that enumeration's order.
constexpr std::array<std::string_view, 8> kVerbs = {
    "install ...", "install ...", "add ...", "install ...",
    "install ...", "add ...",     "add ...", "get ...",
};

// Lower ranks sort first, so the order is Block, then Warn, then Allow; an unlisted value ranks as
// Allow.
int action_rank(Action action) {
  switch (action) {
    case Action::Block:
      return 0;
    case Action::Warn:
      return 1;
    case Action::Allow:
      return 2;
  }
  return 2;
}

// Starts the program with the words as its argv; SIGPIPE, ignored in this process, is
// restored to its default in the child.
Result<pid_t> spawn(std::span<const std::string> command) {
  std::vector<char*> argv;
  // `posix_spawnp` takes non-const `char*` pointers, but the strings are not modified. They must
  // outlive the spawn, and the argv list must end in a null pointer.
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  if (int rc = posix_spawnattr_init(&attr); rc != 0) return std::unexpected(os_error(rc));
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  int rc = posix_spawnattr_setsigdefault(&attr, &defaults);
  // The default set only takes effect with `POSIX_SPAWN_SETSIGDEF` set; a failure at any step
  // skips the later ones, and the attributes are destroyed on every path after init.
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // `posix_spawnp` searches PATH for the program, and the child gets this process's environment.
  if (rc == 0) rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(os_error(rc));
  return pid;
}

Result<int> wait_for(pid_t pid) {
  int status = 0;
  // A wait interrupted by a signal is retried; any other failure is returned as the system error.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(os_error(errno));
  }
  return status;
}

// The line ends at a line feed (kept in the result) or at end of input; an immediate end of input
// gives "", which `accepts_answer` rejects.
Result<std::string> read_line(int input) {
  std::string line;
  char c = 0;
  while (true) {
    ssize_t n = ::read(input, &c, 1);  // one byte at a time: the rest belongs to the installer
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (n == 0) break;
    line += c;
    if (c == '\n') break;
  }
  return line;
}

Result<std::uint8_t> refuse(std::string_view message) {
  if (auto st = write_stderr(message); !st) return std::unexpected(st.error());
  // Exit code 2 marks an install that tarnwick stopped, whether by a block or a refusal.
  return 2;
}

// The look-up context lives only for the checks: its connections are closed before the
// install command starts.
Result<WrapListing> judge_and_list(std::span<const std::string> names, Ecosystem ecosystem,
                                   std::string_view program, Installer installer,
                                   const MorvikDb& db, std::shared_ptr<Cache> cache,
                                   const LookupOptions& options) {
  auto lookup = build_lookup(std::move(cache), options);
  if (!lookup) return std::unexpected(std::move(lookup.error()).add_context("constructing lookup"));
  std::vector<WrapResult> results = judge_wrap_names(names, ecosystem, *lookup, db);
  return wrap_listing(results, program, installer);
}

}  // namespace

std::string_view installer_verb(Installer installer) {
  return kVerbs[static_cast<std::size_t>(installer)];
}

// Stable sort: Block before Warn before Allow, then by name bytes, and results with equal names
// keep their input order.
void sort_wrap_results(std::vector<WrapResult>& results) {
  std::stable_sort(results.begin(), results.end(), [](const WrapResult& a, const WrapResult& b) {
    int ra = action_rank(a.bundle.action), rb = action_rank(b.bundle.action);
    if (ra != rb) return ra < rb;
    return a.name < b.name;
  });
}

// An unreadable requirements file adds a notice and is skipped; names from readable files are
// appended after the command-line packages.
WrapNames wrap_names(const InstallArgs& args) {
  WrapNames out{args.packages, ""};
  for (const std::string& path : args.requirement_files) {
    auto found = read_requirements_file(path);
    if (!found) {
      out.notices += fmt::format("tarnwick wrap: could not read {}: {}\n", utf8_lossy(path),
                                 found.error().text());
      continue;
    }
    out.names.insert(out.names.end(), found->begin(), found->end());
  }
  return out;
}

std::vector<WrapResult> judge_wrap_names(std::span<const std::string> names, Ecosystem ecosystem,
                                         const Lookup& lookup, const MorvikDb& db) {
  std::vector<WrapResult> results;
  // The name is copied before the bundle is moved into the result.
  for (VerdictBundle& bundle : check_packages(names, ecosystem, lookup, db)) {
    std::string name = bundle.name;
    results.push_back({std::move(name), std::move(bundle)});
  }
  sort_wrap_results(results);
  return results;
}

WrapListing wrap_listing(std::span<const WrapResult> sorted, std::string_view program,
                         Installer installer) {
  WrapListing out;
  out.text = fmt::format("tarnwick wrap: validating {} package(s) for `{} {}`\n", sorted.size(),
                         program, installer_verb(installer));
  for (const WrapResult& r : sorted) {
    out.text += fmt::format("  {}  {}\n", verdict_label(r.bundle.verdict), r.name);
    if (!r.bundle.fixes.empty()) {
      const Fix& fix = r.bundle.fixes.front();
      out.text += fmt::format("      did you mean: {} (confidence {})\n", fix.replacement,
                              confidence_text(fix.confidence));
    }
    // Allow results count toward neither total.
    if (r.bundle.action == Action::Block) ++out.blocks;
    if (r.bundle.action == Action::Warn) ++out.warnings;
  }
  out.text += "\n";
  return out;
}

WrapDecision decide_wrap(const WrapListing& listing, bool yes, bool no_prompt,
                         bool stdin_is_terminal) {
  // Any block wins even with `--yes`. With 0 blocks, 2 warnings, no `yes`, no `no_prompt` and a
  // terminal on stdin, the result is Ask.
  if (listing.blocks > 0) return WrapDecision::Block;
  if (listing.warnings == 0 || yes) return WrapDecision::Run;
  if (no_prompt || !stdin_is_terminal) return WrapDecision::Refuse;
  return WrapDecision::Ask;
}

bool accepts_answer(std::string_view line) {
  // Surrounding white space and case are ignored, so " YES\n" is accepted; anything else,
  // including an empty line, means no.
  std::string answer = ascii_lower(trim_white_space(line));
  return answer == "y" || answer == "yes";
}

Result<bool> confirm_install(std::size_t warnings, int input) {
  auto prompt = write_stderr(
      fmt::format("tarnwick wrap: {} warning(s). Proceed with install anyway? [y/N] ", warnings));
  if (!prompt) return std::unexpected(prompt.error());
  auto line = read_line(input);
  if (!line) return std::unexpected(line.error());
  // An answer that is not valid UTF-8 is an error rather than a refusal.
  if (!is_valid_utf8(*line)) return fail("stream did not contain valid UTF-8");
  return accepts_answer(*line);
}

Result<std::uint8_t> run_wrapped(std::span<const std::string> command, bool dry_run) {
  // A dry run only prints the joined command and returns 0 without spawning anything.
  if (dry_run) {
    auto st = write_stderr(fmt::format("tarnwick wrap: --dry-run set; would have executed: {}\n",
                                       fmt::join(command, " ")));
    if (!st) return std::unexpected(st.error());
    return 0;
  }
  // `command` is not empty here: `run_wrap` rejects an empty command before any call.
  const std::string context = fmt::format("could not exec {}", command.front());
  auto pid = spawn(command);
  if (!pid) return std::unexpected(std::move(pid.error()).add_context(context));
  auto status = wait_for(*pid);
  if (!status) return std::unexpected(std::move(status.error()).add_context(context));
  // A normal exit passes the child's status through; termination by a signal yields 1.
  if (WIFEXITED(*status)) return static_cast<std::uint8_t>(WEXITSTATUS(*status));
  return 1;
}

Result<std::uint8_t> run_wrap(const command::Wrap& cmd, const MorvikDb& db,
                              std::shared_ptr<Cache> cache, const LookupOptions& options) {
  if (cmd.command.empty()) {
    return fail("wrap: missing install command (e.g. `tarnwick wrap pip install ...`)");
  }
  const std::string& program = cmd.command.front();
  auto installer = detect_installer(program);
  if (!installer) {
    return fail(fmt::format(
        "wrap: don't know how to wrap `{}`. Supported: pip, uv, poetry, npm, pnpm, yarn, cargo, go",
        program));
  }
  const std::span<const std::string> words(cmd.command);
  InstallArgs args = parse_install_args(*installer, words.subspan(1));
  WrapNames gathered = wrap_names(args);
  // Notices for unreadable files are written before any check, even when the notice text is empty.
  if (auto st = write_stderr(gathered.notices); !st) return std::unexpected(st.error());
  if (gathered.names.empty()) {
    // When `nothing_found` is set, the notice is skipped but the command still runs unchanged.
    if (!args.nothing_found) {
      auto st =
          write_stderr("tarnwick wrap: no package names extracted; running command unchanged.\n");
      if (!st) return std::unexpected(st.error());
    }
    return run_wrapped(words, cmd.dry_run);
  }

  auto listing = judge_and_list(gathered.names, args.ecosystem, program, *installer, db,
                                std::move(cache), options);
  if (!listing) return std::unexpected(listing.error());
  if (auto st = write_stdout(listing->text); !st) return std::unexpected(st.error());

  // The prompt is offered only when standard input is a terminal.
  switch (decide_wrap(*listing, cmd.yes, cmd.no_prompt, ::isatty(STDIN_FILENO) == 1)) {
    case WrapDecision::Block:
      return refuse(
          fmt::format("tarnwick wrap: blocking install. {} package(s) returned BLOCK verdict.\n",
                      listing->blocks));
    case WrapDecision::Ask: {
      auto accepted = confirm_install(listing->warnings);
      if (!accepted) return std::unexpected(accepted.error());
      // An accepted answer breaks out to run the command; a declined one falls through to the
      // refusal.
      if (*accepted) break;
      [[fallthrough]];
    }
    case WrapDecision::Refuse:
      return refuse("tarnwick wrap: blocking install on warn (user denied or non-interactive).\n");
    case WrapDecision::Run:
      break;
  }
  return run_wrapped(words, cmd.dry_run);
}

}  // namespace tarnwick
