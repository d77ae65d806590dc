/*
 * Runs the built binary to test top-level command-line behaviour: version and help text, help when
 * no command is given, usage errors, and a command error. The tests tell the two kinds of failure
 * apart by stream and exit code. Usage problems exit 2 with a multi-line message holding a usage
 * line. A command's own failure exits 3 with one line beginning tarnwick:.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace {

using tarnwick::testing::ProcessResult;

// Runs the binary in a scratch directory with a scratch home, so nothing outside is touched.
ProcessResult run(std::vector<std::string> args) {
  // Each call gets its own directory, removed before the result is returned, so no two runs share
  // a home, cache or working directory.
  const std::string home = tarnwick::testing::make_temp_dir();
  args.insert(args.begin(), TARNWICK_BINARY);
  ProcessResult r = tarnwick::testing::run_process(
      args, {.env = {{"HOME", home}, {"XDG_CACHE_HOME", home + "/cache"}, {"NO_COLOR", "1"}},
             .unset = {"TARNWICK_DB"},
             .cwd = home});
  std::filesystem::remove_all(home);
  return r;
}

std::string first_line(const std::string& text) {
  // With no newline, find gives npos and substr returns the whole text.
  return text.substr(0, text.find('\n'));
}

TEST(Cli, VersionAndHelpGoToStdoutWithExitZero) {
  ProcessResult version = run({"--version"});
  EXPECT_EQ(version.out, "tarnwick 1.0.1\n");
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.code, 0);

  ProcessResult help = run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with(
      "Tarnwick validates every new dependency at the moment it is introduced \u2014 AI tool "
      "call, editor, shell, manifest, diff, PR, or CI \u2014 and produces an evidence-backed "
      "verdict before morvik, squatted, or malicious packages reach your machine or repo.\n"));
  EXPECT_NE(help.out.find("Usage: tarnwick [OPTIONS] <COMMAND>"), std::string::npos);

  // help followed by a command prints that command's help, also on stdout with exit 0.
  ProcessResult sub_help = run({"help", "scan"});
  EXPECT_EQ(sub_help.code, 0);
  EXPECT_TRUE(sub_help.out.starts_with("Scan a directory of source code for risky dependencies\n"));
}

// A missing subcommand is a usage problem, so help goes to stderr with exit 2 instead of stdout
// with 0.
TEST(Cli, NoArgumentsAndBareHookPrintHelpOnStderrWithExitTwo) {
  ProcessResult none = run({});
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_TRUE(none.err.starts_with("Local-first dependency firewall for AI coding agents\n\n"));
  EXPECT_NE(none.err.find("\nCommands:\n  check "), std::string::npos);

  ProcessResult hook = run({"hook"});
  EXPECT_EQ(hook.code, 2);
  EXPECT_EQ(hook.out, "");
  EXPECT_TRUE(hook.err.starts_with("Claude Code PreToolUse hook helpers\n\n"));
  EXPECT_NE(hook.err.find("\n  install "), std::string::npos);
}

TEST(Cli, UsageErrorsExitTwoWithTheMessageOnStderr) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
    std::string also;  // further text the message must hold
  };
  // The cases cover the per-option prefix on invalid values and the unsigned-parser reasons. They
  // also cover --yes conflicting with --no-prompt, a missing required argument, a suggestion for a
  // misspelt subcommand, and a global option with no subcommand.
  const Case cases[] = {
      {{"check", "x", "-f", "JSON"},
       "error: --format: invalid value 'JSON' [possible values: terminal, json, sarif, markdown]",
       "Usage: tarnwick check [OPTIONS] <NAME>"},
      {{"scan", "--concurrency", "-1"},
       "error: --concurrency: invalid value '-1': invalid digit found in string",
       "Usage: tarnwick scan"},
      {{"scan", "--concurrency", "1e3"},
       "error: --concurrency: invalid value '1e3': invalid digit found in string",
       "Usage: tarnwick scan"},
      {{"wrap", "--yes", "--no-prompt", "pip", "install", "x"},
       "error: --yes excludes --no-prompt",
       "Usage: tarnwick wrap"},
      {{"wrap"}, "error: the following required arguments were not provided:", "<COMMAND>..."},
      {{"chekc"},
       "error: unrecognized subcommand 'chekc'",
       "tip: a similar subcommand exists: 'check'"},
      {{"--no-cache"},
       "error: 'tarnwick' requires a subcommand but one was not provided",
       "Usage: tarnwick [OPTIONS] <COMMAND>"},
  };
  for (const Case& c : cases) {
    ProcessResult r = run(c.args);
    EXPECT_EQ(r.code, 2) << c.args.front();
    EXPECT_EQ(r.out, "");
    // Only the first line is compared exactly; the also text may appear anywhere in the message.
    EXPECT_EQ(first_line(r.err), c.first_line);
    EXPECT_NE(r.err.find(c.also), std::string::npos) << r.err;
  }
}

TEST(Cli, ACommandErrorIsOneLineOnStderrWithExitThree) {
  // An unknown ecosystem is reported by the command itself, hence exit 3; --no-cache keeps the run
  // from opening the scratch cache.
  ProcessResult r = run({"--no-cache", "check", "x", "-e", "perl"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("tarnwick: ")) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

}  // namespace
