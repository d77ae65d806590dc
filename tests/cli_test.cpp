/*
 * Tests parse_cli, which turns the argument list and an optional environment value for --db into
 * either a Cli or a ParseExit. A Cli carries the --db path, the --no-cache flag and one command
 * variant with its options. A ParseExit carries an exit code and the text for stdout and stderr.
 * Usage errors give code 2 with the message and usage on stderr, while help and version give code
 * 0 with their text on stdout.
 */
#include "cli/cli.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

using Args = std::vector<std::string>;

// nullopt means the environment variable is unset; callers that omit env_db parse without one.
std::expected<Cli, ParseExit> parse(const Args& args,
                                    std::optional<std::string_view> env_db = std::nullopt) {
  return parse_cli(args, env_db);
}

// A Cli with no --db, the given --no-cache flag and the command.
Cli cli_of(Command command, bool no_cache = false) {
  return Cli{std::nullopt, no_cache, command};
}

TEST(ParseCli, BuildsEveryCommandWithItsDefaultsAndValues) {
  struct Case {
    Args args;
    Cli expected;
  };
  // Defaults seen here: ecosystem pypi, format terminal, scan path "." with concurrency 16, and 10
  // benchmark iterations. Counts accept a leading '+', zero and values up to 18446744073709551615.
  // The ecosystem is kept as typed, so "perl" parses.
  const Case cases[] = {
      {{"check", "requests"}, cli_of(command::Check{"requests", "pypi", OutputFormat::Terminal})},
      {{"check", "x", "-f", "json"}, cli_of(command::Check{"x", "pypi", OutputFormat::Json})},
      {{"check", "x", "-e", "crates", "--format=sarif", "--offline"},
       cli_of(command::Check{"x", "crates", OutputFormat::Sarif, true})},
      {{"check", "x", "-e", "perl"}, cli_of(command::Check{"x", "perl"})},
      {{"scan"}, cli_of(command::Scan{".", OutputFormat::Terminal, 16})},
      {{"scan", "src", "-f", "markdown", "--concurrency", "+8"},
       cli_of(command::Scan{"src", OutputFormat::Markdown, 8})},
      {{"scan", "--concurrency", "0"}, cli_of(command::Scan{".", OutputFormat::Terminal, 0})},
      {{"scan", "--concurrency", "18446744073709551615"},
       cli_of(command::Scan{".", OutputFormat::Terminal, 18446744073709551615u})},
      {{"explain", "reqeusts", "--ecosystem", "npm", "--offline"},
       cli_of(command::Explain{"reqeusts", "npm", true})},
      {{"doctor"}, cli_of(command::Doctor{})},
      {{"replay"}, cli_of(command::Replay{false, false, std::nullopt})},
      {{"replay", "--offline", "--json", "--limit", "3"}, cli_of(command::Replay{true, true, 3})},
      {{"replay", "--limit", "0"}, cli_of(command::Replay{false, false, 0})},
      {{"benchmark"}, cli_of(command::Benchmark{10, false})},
      {{"benchmark", "--iterations", "+2", "--json"}, cli_of(command::Benchmark{2, true})},
      {{"mcp"}, cli_of(command::Mcp{})},
      {{"lsp"}, cli_of(command::Lsp{})},
      {{"hook", "check"}, cli_of(command::Hook{hook_cmd::Check{false}})},
      {{"hook", "check", "--verbose"}, cli_of(command::Hook{hook_cmd::Check{true}})},
      {{"hook", "install"}, cli_of(command::Hook{hook_cmd::Install{}})},
      {{"hook", "install", "--path", "s.json", "--command", "tw hook check"},
       cli_of(command::Hook{hook_cmd::Install{"s.json", "tw hook check"}})},
      {{"hook", "install", "--command", ""}, cli_of(command::Hook{hook_cmd::Install{{}, ""}})},
      {{"hook", "uninstall", "--path", "s.json"},
       cli_of(command::Hook{hook_cmd::Uninstall{"s.json"}})},
      {{"wrap", "pip", "install", "x"},
       cli_of(command::Wrap{false, false, false, {"pip", "install", "x"}})},
      {{"wrap", "--yes", "--dry-run", "npm", "i", "react"},
       cli_of(command::Wrap{true, false, true, {"npm", "i", "react"}})},
      {{"wrap", "--no-prompt", "cargo", "add", "serde"},
       cli_of(command::Wrap{false, true, false, {"cargo", "add", "serde"}})},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.args);
    ASSERT_TRUE(parsed.has_value()) << c.args.front() << ": " << parsed.error().err;
    EXPECT_EQ(*parsed, c.expected) << ::testing::PrintToString(c.args);
  }
}

TEST(ParseCli, WrapTakesEveryWordAfterTheFirstCommandWord) {
  struct Case {
    Args args;
    command::Wrap expected;
  };
  // Once the first command word is seen, every later word belongs to the wrapped command. That
  // includes wrap's own flags, -h, --no-cache, a later "--" and subcommand names such as check and
  // scan.
  const Case cases[] = {
      // Own options after the first command word belong to the install command.
      {{"wrap", "pip", "install", "x", "--dry-run"},
       {false, false, false, {"pip", "install", "x", "--dry-run"}}},
      {{"wrap", "pip", "install", "-r", "req.txt", "--yes", "--no-prompt", "-h", "--no-cache"},
       {false,
        false,
        false,
        {"pip", "install", "-r", "req.txt", "--yes", "--no-prompt", "-h", "--no-cache"}}},
      // "--" before the command word ends wrap's options; later ones are the command's.
      {{"wrap", "--dry-run", "--", "--weird", "x"}, {false, false, true, {"--weird", "x"}}},
      {{"wrap", "pip", "--", "x"}, {false, false, false, {"pip", "--", "x"}}},
      {{"wrap", "go", "get", "check", "scan"},
       {false, false, false, {"go", "get", "check", "scan"}}},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.args);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().err;
    EXPECT_EQ(std::get<command::Wrap>(parsed->command), c.expected)
        << ::testing::PrintToString(c.args);
    // --no-cache after the command word belongs to the wrapped command, so the global flag stays
    // off.
    EXPECT_FALSE(parsed->no_cache);
  }
}

TEST(ParseCli, GlobalOptionsWorkBeforeAndAfterTheCommand) {
  // --no-cache is accepted before the subcommand, after it, between its arguments, under hook, and
  // before wrap's command word.
  const Args cases[] = {
      {"--no-cache", "check", "requests"}, {"check", "requests", "--no-cache"},
      {"check", "--no-cache", "requests"}, {"hook", "--no-cache", "install"},
      {"hook", "install", "--no-cache"},   {"wrap", "--no-cache", "pip", "install", "x"},
  };
  for (const Args& args : cases) {
    auto parsed = parse(args);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().err;
    EXPECT_TRUE(parsed->no_cache) << ::testing::PrintToString(args);
    EXPECT_EQ(parsed->db, std::nullopt);
  }
  // --db also works after a nested subcommand, and it sets only db.
  auto parsed = parse({"hook", "uninstall", "--db", "mine"});
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->db, std::filesystem::path("mine"));
  EXPECT_FALSE(parsed->no_cache);
}

TEST(ParseCli, DbOptionWinsOverTheEnvironment) {
  struct Case {
    Args args;
    std::optional<std::string_view> env;
    std::optional<std::filesystem::path> db;
  };
  // The option beats the environment, and both "--db X" and "--db=X" forms work.
  const Case cases[] = {
      {{"doctor"}, std::nullopt, std::nullopt},
      {{"doctor"}, "from-env", "from-env"},
      {{"--db", "given", "doctor"}, "from-env", "given"},
      {{"doctor", "--db=given"}, std::nullopt, "given"},
      // An empty variable counts as unset; an empty --db is taken as typed.
      {{"doctor"}, "", std::nullopt},
      {{"doctor", "--db", ""}, "from-env", ""},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.args, c.env);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().err;
    EXPECT_EQ(parsed->db, c.db) << ::testing::PrintToString(c.args);
  }
}

TEST(ParseCli, UsageErrorsExitTwoWithMessageAndUsageOnStderr) {
  struct Case {
    Args args;
    std::string message;  // the first line of the text
    std::string tip;      // "" when no suggestion is expected
  };
  // Each case shows one rule. Close misspellings of a subcommand or option get a tip naming the
  // real one, while "frobnicate", "JSON" and "text" get none. Numbers reject a minus sign,
  // exponents, a leading space, overflow, empty text and a lone '+'. --yes and --no-prompt exclude
  // each other. Missing and extra positionals fail, and --offline is rejected where a command
  // lacks it or when given a value.
  const Case cases[] = {
      {{"--no-cache"}, "error: 'tarnwick' requires a subcommand but one was not provided", ""},
      {{"chekc"}, "error: unrecognized subcommand 'chekc'", "'check'"},
      {{"hook", "instal"}, "error: unrecognized subcommand 'instal'", "'install'"},
      {{"help", "chekc"}, "error: unrecognized subcommand 'chekc'", "'check'"},
      {{"frobnicate"}, "error: unrecognized subcommand 'frobnicate'", ""},
      {{"check", "x", "--forma", "json"},
       "error: unexpected argument '--forma' found",
       "'--format'"},
      {{"check", "x", "--ofline"}, "error: unexpected argument '--ofline' found", "'--offline'"},
      {{"check", "x", "-f", "JSON"},
       "error: --format: invalid value 'JSON' [possible values: terminal, json, sarif, markdown]",
       ""},
      {{"check", "x", "-f", "text"},
       "error: --format: invalid value 'text' [possible values: terminal, json, sarif, markdown]",
       ""},
      {{"scan", "-f", "jsno"},
       "error: --format: invalid value 'jsno' [possible values: terminal, json, sarif, markdown]",
       "'json'"},
      {{"scan", "--concurrency", "-1"},
       "error: --concurrency: invalid value '-1': invalid digit found in string",
       ""},
      {{"scan", "--concurrency", "1e3"},
       "error: --concurrency: invalid value '1e3': invalid digit found in string",
       ""},
      {{"scan", "--concurrency", " 8"},
       "error: --concurrency: invalid value ' 8': invalid digit found in string",
       ""},
      {{"scan", "--concurrency", "18446744073709551616"},
       "error: --concurrency: invalid value '18446744073709551616': number too large to fit in "
       "target type",
       ""},
      {{"replay", "--limit", ""},
       "error: --limit: invalid value '': cannot parse integer from empty string",
       ""},
      {{"benchmark", "--iterations", "+"},
       "error: --iterations: invalid value '+': invalid digit found in string",
       ""},
      {{"wrap", "--yes", "--no-prompt", "pip", "install", "x"},
       "error: --yes excludes --no-prompt",
       ""},
      {{"wrap"}, "error: the following required arguments were not provided:", ""},
      {{"wrap", "--dry-run"}, "error: the following required arguments were not provided:", ""},
      {{"check"}, "error: the following required arguments were not provided:", ""},
      {{"check", "a", "b"}, "error: unexpected argument 'b' found", ""},
      {{"check", "a", "scan"}, "error: unexpected argument 'scan' found", ""},
      {{"hook", "install", "check"}, "error: unexpected argument 'check' found", ""},
      {{"doctor", "--offline"}, "error: unexpected argument '--offline' found", ""},
      {{"check", "x", "--offline=false"},
       "error: offline was given a disallowed flag override",
       ""},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.args);
    ASSERT_FALSE(parsed.has_value()) << ::testing::PrintToString(c.args);
    const ParseExit& exit = parsed.error();
    EXPECT_EQ(exit.code, 2);
    EXPECT_EQ(exit.out, "");
    // Only the first lines are compared, because the missing-argument message goes on to list the
    // arguments on later lines.
    EXPECT_EQ(exit.err.substr(0, exit.err.find('\n')), c.message.substr(0, c.message.find('\n')))
        << ::testing::PrintToString(c.args);
    EXPECT_NE(exit.err.find("\nUsage: tarnwick"), std::string::npos) << exit.err;
    // A tip is recognised by "tip: ", and the expected name must appear as "exists: 'name'" at the
    // end of a line.
    const std::string::size_type tip = exit.err.find("tip: ");
    if (c.tip.empty()) {
      EXPECT_EQ(tip, std::string::npos) << exit.err;
    } else {
      EXPECT_NE(exit.err.find("exists: " + c.tip + "\n"), std::string::npos) << exit.err;
    }
  }
}

// The usage line names the failing subcommand, here wrap with its required <COMMAND>..., rather
// than the top-level usage.
TEST(ParseCli, MissingArgumentsAreNamedAndTheUsageIsTheCommands) {
  auto parsed = parse({"wrap"});
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().err,
            "error: the following required arguments were not provided:\n"
            "  <COMMAND>...\n\n"
            "Usage: tarnwick wrap [OPTIONS] <COMMAND>...\n\n"
            "For more information, try '--help'.\n");
}

// Help and version come back as a ParseExit with code 0, the text in out and nothing in err. The
// function returns that text, or "" if parsing succeeded.
std::string help_text(const Args& args) {
  auto parsed = parse(args);
  EXPECT_FALSE(parsed.has_value());
  if (parsed) return "";
  EXPECT_EQ(parsed.error().code, 0);
  EXPECT_EQ(parsed.error().err, "");
  return parsed.error().out;
}

TEST(ParseCli, HelpAndVersionGoToStdoutWithExitZero) {
  // Both version flags print the same single line.
  EXPECT_EQ(help_text({"--version"}), "tarnwick 1.0.1\n");
  EXPECT_EQ(help_text({"-V"}), "tarnwick 1.0.1\n");

  // -h gives the short help, which opens with the one-line description; --help opens with the
  // longer description instead.
  const std::string short_help = help_text({"-h"});
  EXPECT_TRUE(short_help.starts_with("Local-first dependency firewall for AI coding agents\n"));
  const std::string long_help = help_text({"--help"});
  EXPECT_TRUE(
      long_help.starts_with("Tarnwick validates every new dependency at the moment it is "
                            "introduced \u2014 AI tool call, editor, shell, manifest, "
                            "diff, PR, or CI \u2014 and produces"));
  for (const std::string& help : {short_help, long_help}) {
    // Every command, in order, then the environment variable of --db.
    std::string::size_type at = 0;
    for (const char* name : {"check", "scan", "explain", "doctor", "replay", "benchmark", "mcp",
                             "lsp", "hook", "wrap", "help"}) {
      at = help.find("\n  " + std::string(name) + " ", at);
      ASSERT_NE(at, std::string::npos) << name;
    }
    EXPECT_NE(help.find("--db <DB>"), std::string::npos);
    EXPECT_NE(help.find("TARNWICK_DB"), std::string::npos);
  }

  // `help X` shows the long help of X, like `X --help`.
  EXPECT_EQ(help_text({"help", "wrap"}), help_text({"wrap", "--help"}));
  // The same holds one level down, for help under hook.
  EXPECT_EQ(help_text({"hook", "help", "install"}), help_text({"hook", "install", "--help"}));
  // Bare help equals --help at the top level.
  EXPECT_EQ(help_text({"help"}), long_help);
}

TEST(ParseCli, HelpListsValueNamesDefaultsAndOptionsWithoutDescription) {
  const std::string check = help_text({"check", "--help"});
  // Help shows value names in angle brackets, defaults, and the possible values of an option with
  // a fixed set of values.
  EXPECT_NE(check.find("-e, --ecosystem <ECOSYSTEM>  [default: pypi]\n"), std::string::npos);
  EXPECT_NE(check.find("[default: terminal] [possible values: terminal, json, sarif, markdown]\n"),
            std::string::npos);
  EXPECT_NE(check.find("Usage: tarnwick check [OPTIONS] <NAME>\n"), std::string::npos);

  // An option without a description still gets its own line, with nothing after the flag or its
  // value name.
  EXPECT_NE(help_text({"explain", "--help"}).find("\n      --offline\n"), std::string::npos);
  EXPECT_NE(help_text({"hook", "uninstall", "--help"}).find("\n      --path <PATH>\n"),
            std::string::npos);
  EXPECT_NE(help_text({"scan", "-h"}).find("Maximum concurrent registry lookups [default: 16]\n"),
            std::string::npos);

  const std::string replay = help_text({"replay", "--help"});
  EXPECT_TRUE(replay.starts_with(
      "Replay every Morvik-DB entry against the live registry.\n\nUseful for \"what does Tarnwick "
      "catch right now?\" demos and for validating that the loaded DB matches today's registry "
      "state.\n"));
  // The short help takes the first paragraph without its final period, while the long help keeps
  // the full text.
  EXPECT_TRUE(help_text({"replay", "-h"})
                  .starts_with("Replay every Morvik-DB entry against the live registry\n\n"));
  EXPECT_NE(
      help_text({"wrap", "--help"})
          .find("--dry-run    Skip the underlying command \u2014 print the verdicts and exit"),
      std::string::npos);
}

// With no arguments, or hook without a subcommand, the matching short help goes to stderr with
// exit code 2, as a usage error rather than a help request.
TEST(ParseCli, NoArgumentsAndBareHookShowHelpOnStderrWithExitTwo) {
  auto none = parse({});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().code, 2);
  EXPECT_EQ(none.error().out, "");
  EXPECT_EQ(none.error().err, help_text({"-h"}));

  auto hook = parse({"hook"});
  ASSERT_FALSE(hook.has_value());
  EXPECT_EQ(hook.error().code, 2);
  EXPECT_EQ(hook.error().out, "");
  EXPECT_EQ(hook.error().err, help_text({"hook", "-h"}));
}

}  // namespace
}  // namespace tarnwick
