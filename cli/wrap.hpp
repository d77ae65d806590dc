#pragma once
// The install wrapper: judge the packages an install command would add, print the verdicts,
// then refuse, ask, or run the command unchanged and pass on its exit code.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.hpp"
#include "core/cache.hpp"
#include "core/install_args.hpp"
#include "core/lookup.hpp"
#include "core/morvik_db.hpp"
#include "core/records.hpp"
#include "core/util/error.hpp"

namespace tarnwick {

// Holds one judged package.
struct WrapResult {
  std::string name;
  VerdictBundle bundle;
};

// Returns the verb the header shows for an installer ("install ...", "add ...", "get ...").
std::string_view installer_verb(Installer installer);

// Orders results by action (Block, Warn, Allow), then by name bytes; ties keep their order.
void sort_wrap_results(std::vector<WrapResult>& results);

// Holds the names to judge and the notices about requirement files that could not be read.
struct WrapNames {
  std::vector<std::string> names;
  std::string notices;  // for standard error, one line per file
};

// Lists the command's packages, then the names of each requirement file in order;
// duplicates are kept.
WrapNames wrap_names(const InstallArgs& args);

// Judges every name with at most 16 look-ups in flight; a failed look-up becomes the
// failed-look-up verdict. The results come back sorted.
std::vector<WrapResult> judge_wrap_names(std::span<const std::string> names, Ecosystem ecosystem,
                                         const Lookup& lookup, const MorvikDb& db);

// Holds the verdict listing for standard output and the counts the decision needs.
struct WrapListing {
  std::string text;
  std::size_t blocks = 0;
  std::size_t warnings = 0;
};

// Builds the header, one line per result (plus its first fix) and the closing empty line.
WrapListing wrap_listing(std::span<const WrapResult> sorted, std::string_view program,
                         Installer installer);

// Names what happens after the listing.
enum class WrapDecision : std::uint8_t { Run, Block, Refuse, Ask };

// Decides from the counts and the options: any Block blocks; no warning runs; warnings run
// with `yes`, are refused with `no_prompt` or without a terminal, else asked about.
WrapDecision decide_wrap(const WrapListing& listing, bool yes, bool no_prompt,
                         bool stdin_is_terminal);

// Returns true when an answer is "y" or "yes", blanks around it and ASCII case aside.
bool accepts_answer(std::string_view line);

// Asks on standard error whether to install despite the warnings and reads one line from
// `input`; fails when the line cannot be read or is not UTF-8.
Result<bool> confirm_install(std::size_t warnings, int input = STDIN_FILENO);

// Runs the install command with the inherited standard streams and returns its exit status
// (1 when a signal ended it); with `dry_run` only announces it and returns 0.
Result<std::uint8_t> run_wrapped(std::span<const std::string> command, bool dry_run);

// Runs `wrap`: 2 when it refuses, 0 on a dry run, else the install command's code.
Result<std::uint8_t> run_wrap(const command::Wrap& cmd, const MorvikDb& db,
                              std::shared_ptr<Cache> cache, const LookupOptions& options = {});

}  // namespace tarnwick
