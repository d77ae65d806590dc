/*
 * Turns the argument list into a Cli value or a ParseExit. CommandLine declares CLI11's command
 * tree once and binds every option to a field of one Bindings record. parse_cli lets CLI11 parse,
 * turns help, version and usage errors into ParseExit values, and handles the `help` subcommands.
 * Only after that does it convert the bound fields with to_cli. Numeric and format options are
 * bound as text and checked by validators during parsing, which is why the later conversions can
 * dereference their results without checking.
 */
#include "cli/cli.hpp"

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/help.hpp"
#include "cli/usage_error.hpp"
#include "cli/values.hpp"

namespace tarnwick {

namespace {

constexpr std::string_view kVersion = "1.0.1";
constexpr std::string_view kAbout = "Local-first dependency firewall for AI coding agents";
constexpr std::string_view kLongAbout =
    "Tarnwick validates every new dependency at the moment it is introduced \u2014 AI tool call, "
    "editor, shell, manifest, diff, PR, or CI \u2014 and produces an evidence-backed verdict "
    "before morvik, squatted, or malicious packages reach your machine or repo.";
constexpr std::string_view kHelpAbout = "Print this message or the help of the given subcommand(s)";

// Gives the record defaults their textual form for the string bindings below.
std::string format_word(OutputFormat format) {
  return std::string(output_format_text(format));
}

// The values CLI11 writes while it parses, before they become a `Cli`. They start as the
// records' own defaults, which the help shows in their textual form.
struct Bindings {
  std::string db;
  bool no_cache = false;
  // Formats and numbers are held as text, so the validators see the raw word and the help can show
  // each default as text.
  std::string check_name, check_ecosystem = command::Check{}.ecosystem,
                          check_format = format_word(command::Check{}.format);
  bool check_offline = false;
  std::string scan_path = command::Scan{}.path.string(),
              scan_format = format_word(command::Scan{}.format),
              scan_concurrency = std::to_string(command::Scan{}.concurrency);
  std::string explain_name, explain_ecosystem = command::Explain{}.ecosystem;
  bool explain_offline = false;
  bool replay_offline = false, replay_json = false;
  // This field has no default; whether --limit was given is read from its option's count, not from
  // this text.
  std::string replay_limit;
  std::string benchmark_iterations = std::to_string(command::Benchmark{}.iterations);
  bool benchmark_json = false;
  bool hook_verbose = false;
  std::string install_path, install_command, uninstall_path;
  bool wrap_yes = false, wrap_no_prompt = false, wrap_dry_run = false;
  // Collects every word after `wrap`, including words that look like options.
  std::vector<std::string> wrap_command;
  std::vector<std::string> help_words, hook_help_words;
};

CLI::Validator format_rule() {
  return CLI::Validator(
      [](std::string& value) {
        auto parsed = parse_output_format(value);
        // CLI11 treats an empty returned string as acceptance and any other string as the error
        // message.
        return parsed ? std::string() : parsed.error().text();
      },
      "");
}

CLI::Validator unsigned_rule() {
  return CLI::Validator(
      [](std::string& value) {
        // This follows the same scheme as format_rule, for the text that parse_unsigned accepts.
        auto parsed = parse_unsigned(value);
        return parsed ? std::string() : parsed.error().text();
      },
      "");
}

// The whole command line: CLI11's tree of commands, bound to one `Bindings`.
class CommandLine {
 public:
  CommandLine() : formatter_(std::make_shared<HelpFormatter>()) {
    app_.name("tarnwick");
    app_.description(std::string(kAbout));
    app_.formatter(formatter_);
    // -h raises CLI11's normal-help request and --help its all-help request; parse_cli renders
    // these in Normal and All mode respectively.
    app_.set_help_flag("-h", "Print help");
    app_.set_help_all_flag("--help", "Print help");
    app_.set_version_flag("-V,--version", "tarnwick " + std::string(kVersion), "Print version");
    // Flags cannot be given an explicit value with "=".
    app_.option_defaults()->disable_flag_override();
    app_.fallthrough();  // inherited: global options are accepted after any command name
    // Exactly one top-level command is required, and to_command relies on this when it falls
    // through to wrap.
    app_.require_subcommand(1);
    formatter_->set_long_about(&app_, std::string(kLongAbout));

    db_ = app_.add_option("--db", b_.db,
                          "Path to a Morvik-DB directory to layer on top of the bootstrap data");
    db_->type_name("DB");
    formatter_->mark_global(db_);
    // The variable is not bound to the option here; to_cli applies TARNWICK_DB only when --db is
    // absent.
    formatter_->set_env(db_, "TARNWICK_DB");
    formatter_->mark_global(
        app_.add_flag("--no-cache", b_.no_cache, "Disable the local SQLite cache"));
    build_subcommands();
  }

  CLI::App& app() { return app_; }
  const HelpFormatter& formatter() const { return *formatter_; }

  // Parses the arguments (program name excluded); CLI11's exceptions escape to the caller.
  void parse(std::span<const std::string> args) {
    // CLI11's vector overload of parse consumes its arguments from the back, so the list is passed
    // in reverse order.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app_.parse(reversed);
  }

  // Returns the help text that a parsed `help` command asks for, or a usage error.
  std::optional<ParseExit> help_command() const;

  // Converts the parse result; call only after `parse` succeeded without `help`.
  Cli to_cli(std::optional<std::string_view> env_db) const;

 private:
  void build_subcommands();
  CLI::App* add_command(CLI::App& parent, const std::string& name, std::string_view about,
                        std::string_view long_tail = "");
  CLI::Option* add_format(CLI::App* app, std::string& target);
  CLI::Option* add_number(CLI::App* app, const std::string& name, std::string& target,
                          const std::string& value_name, const std::string& help);
  void add_help_command(CLI::App& parent, std::vector<std::string>& words);
  Command to_command() const;
  HookCmd to_hook_command() const;

  // This object is shared with app_ through app_.formatter, and the help helpers in this file
  // record their extra help data on it.
  std::shared_ptr<HelpFormatter> formatter_;
  CLI::App app_;
  // Every option of every command writes into this one record; only the fields of the parsed
  // command are meaningful.
  Bindings b_;
  CLI::Option* db_ = nullptr;
  // These pointers are non-owning: CLI11 owns the subcommands and options, and the pointers are
  // set once while the constructor builds the tree.
  CLI::App *check_ = nullptr, *scan_ = nullptr, *explain_ = nullptr, *doctor_ = nullptr;
  CLI::App *replay_ = nullptr, *benchmark_ = nullptr, *mcp_ = nullptr, *lsp_ = nullptr;
  CLI::App *hook_ = nullptr, *hook_check_ = nullptr, *hook_install_ = nullptr;
  CLI::App *hook_uninstall_ = nullptr, *wrap_ = nullptr, *help_ = nullptr, *hook_help_ = nullptr;
  CLI::Option *install_path_ = nullptr, *install_command_ = nullptr, *uninstall_path_ = nullptr;
  CLI::Option* replay_limit_ = nullptr;
};

CLI::App* CommandLine::add_command(CLI::App& parent, const std::string& name,
                                   std::string_view about, std::string_view long_tail) {
  CLI::App* sub = parent.add_subcommand(name, std::string(about));
  // A command without a long tail gets only its short description; with one, the long about is the
  // short text, a period, a blank line, then the tail.
  if (!long_tail.empty()) {
    formatter_->set_long_about(sub, std::string(about) + ".\n\n" + std::string(long_tail));
  }
  return sub;
}

CLI::Option* CommandLine::add_format(CLI::App* app, std::string& target) {
  CLI::Option* option = app->add_option("-f,--format", target);
  // capture_default_str records the bound text as the shown default, so the binding must already
  // hold the record's default when this runs.
  option->type_name("FORMAT")->capture_default_str()->check(format_rule());
  formatter_->set_possible_values(
      option, std::vector<std::string>(output_format_values.begin(), output_format_values.end()));
  return option;
}

CLI::Option* CommandLine::add_number(CLI::App* app, const std::string& name, std::string& target,
                                     const std::string& value_name, const std::string& help) {
  CLI::Option* option = app->add_option(name, target, help);
  // No default is captured here; callers that have one add capture_default_str, while --limit
  // stays without one.
  option->type_name(value_name)->check(unsigned_rule());
  return option;
}

void CommandLine::add_help_command(CLI::App& parent, std::vector<std::string>& words) {
  CLI::App* help = parent.add_subcommand("help", std::string(kHelpAbout));
  help->add_option("command", words)->type_name("COMMAND");
  (&parent == &app_ ? help_ : hook_help_) = help;
}

void CommandLine::build_subcommands() {
  check_ = add_command(app_, "check",
                       "Validate a single package name against the registry and Morvik-DB");
  // The name is required, so check without a name is a usage error raised during parsing.
  check_->add_option("name", b_.check_name)->type_name("NAME")->required();
  check_->add_option("-e,--ecosystem", b_.check_ecosystem)
      ->type_name("ECOSYSTEM")
      ->capture_default_str();
  add_format(check_, b_.check_format);
  check_->add_flag("--offline", b_.check_offline,
                   "Skip network calls; use only the local Morvik-DB and offline data");

  scan_ = add_command(app_, "scan", "Scan a directory of source code for risky dependencies");
  scan_->add_option("path", b_.scan_path, "Path to scan (defaults to current directory)")
      ->type_name("PATH")
      ->capture_default_str();
  add_format(scan_, b_.scan_format);
  add_number(scan_, "--concurrency", b_.scan_concurrency, "CONCURRENCY",
             "Maximum concurrent registry lookups")
      ->capture_default_str();

  explain_ =
      add_command(app_, "explain", "Explain the evidence behind a verdict for a single package");
  explain_->add_option("name", b_.explain_name)->type_name("NAME")->required();
  explain_->add_option("-e,--ecosystem", b_.explain_ecosystem)
      ->type_name("ECOSYSTEM")
      ->capture_default_str();
  explain_->add_flag("--offline", b_.explain_offline);

  doctor_ =
      add_command(app_, "doctor", "Run the built-in launch demo against four canonical cases");

  replay_ = add_command(app_, "replay", "Replay every Morvik-DB entry against the live registry",
                        "Useful for \"what does Tarnwick catch right now?\" demos and for "
                        "validating that the loaded DB matches today's registry state.");
  replay_->add_flag("--offline", b_.replay_offline, "Skip network calls; show DB-only verdicts");
  replay_->add_flag("--json", b_.replay_json, "Output as JSON");
  replay_limit_ = add_number(replay_, "--limit", b_.replay_limit, "LIMIT",
                             "Limit to the first N entries (handy for quick demos)");

  benchmark_ =
      add_command(app_, "benchmark", "Run a microbenchmark suite (cold, warm, scan, hook)");
  add_number(benchmark_, "--iterations", b_.benchmark_iterations, "ITERATIONS",
             "Number of iterations per measurement")
      ->capture_default_str();
  benchmark_->add_flag("--json", b_.benchmark_json, "Output as JSON");

  mcp_ = add_command(app_, "mcp", "Run the MCP (Model Context Protocol) server on stdio",
                     "Read-only tools, deterministic outputs, no shell exec, no network unless the "
                     "underlying ecosystem checker needs it. See architecture \u00a75.5.");
  lsp_ = add_command(app_, "lsp", "Run the LSP (Language Server Protocol) server on stdio",
                     "Emits diagnostics for hallucinated/squatted/lookalike imports in "
                     ".py/.js/.ts files and offers \"Did you mean ...\" quick-fix code actions. "
                     "Wire it into VS Code, Cursor, Windsurf, Neovim, Helix, or any LSP client.");

  hook_ = add_command(app_, "hook", "Claude Code PreToolUse hook helpers");
  hook_->require_subcommand(1);
  hook_check_ = add_command(*hook_, "check",
                            "Read a Claude Code PreToolUse event JSON on stdin and emit a decision "
                            "JSON on stdout. Exit codes: 0 = allow, 2 = block (Claude reads stderr "
                            "as the block reason)");
  hook_check_->add_flag("--verbose", b_.hook_verbose,
                        "Print the full evidence bundle to stderr alongside the decision");
  hook_install_ = add_command(*hook_, "install",
                              "Install the Tarnwick PreToolUse hook into ~/.claude/settings.json");
  install_path_ = hook_install_->add_option(
      "--path", b_.install_path,
      "Override the path to settings.json (default: ~/.claude/settings.json)");
  install_path_->type_name("PATH");
  install_command_ = hook_install_->add_option(
      "--command", b_.install_command,
      "Override the command to register (default: `<this-binary> hook check`)");
  install_command_->type_name("COMMAND");
  hook_uninstall_ = add_command(*hook_, "uninstall",
                                "Remove the Tarnwick PreToolUse hook from ~/.claude/settings.json");
  uninstall_path_ = hook_uninstall_->add_option("--path", b_.uninstall_path);
  uninstall_path_->type_name("PATH");
  add_help_command(*hook_, b_.hook_help_words);

  wrap_ = add_command(
      app_, "wrap", "Validate every package in an install command, then exec the install if clear",
      "Examples: tarnwick wrap pip install requests fastapi tarnwick wrap npm "
      "install react @anthropic-ai/sdk tarnwick wrap cargo add serde tokio tarnwick "
      "wrap go get forge.example/somedev/cobra");
  CLI::Option* yes =
      wrap_->add_flag("--yes", b_.wrap_yes, "Auto-allow WARN-level findings (e.g. lookalikes)");
  CLI::Option* no_prompt = wrap_->add_flag("--no-prompt", b_.wrap_no_prompt,
                                           "Auto-deny WARN-level findings without prompting");
  // Giving both --yes and --no-prompt is a usage error.
  yes->excludes(no_prompt);
  wrap_->add_flag("--dry-run", b_.wrap_dry_run,
                  "Skip the underlying command \u2014 print the verdicts and exit");
  wrap_
      ->add_option("command", b_.wrap_command,
                   "The install command to wrap (e.g. `pip install requests`)")
      ->type_name("COMMAND")
      ->required();
  // After the first command word every word is the install command's, options included.
  wrap_->positionals_at_end();

  // Top-level help takes any number of command words, which help_command resolves after parsing.
  add_help_command(app_, b_.help_words);
}

std::optional<ParseExit> CommandLine::help_command() const {
  const CLI::App* asked = nullptr;
  const std::vector<std::string>* words = nullptr;
  // `help` is an ordinary subcommand, so it is detected here after a successful parse rather than
  // through a CLI11 exception.
  if (app_.got_subcommand(help_)) {
    asked = help_;
    words = &b_.help_words;
  } else if (app_.got_subcommand(hook_) && hook_->got_subcommand(hook_help_)) {
    asked = hook_help_;
    words = &b_.hook_help_words;
  } else {
    return std::nullopt;
  }
  // Words are resolved starting from the command that owns the help subcommand: `tarnwick help
  // hook install` walks from app_ to hook to install, and `tarnwick hook help` with no words names
  // hook itself.
  const CLI::App* target = asked->get_parent();
  for (const std::string& word : *words) {
    const CLI::App* found = nullptr;
    for (const CLI::App* sub : target->get_subcommands({})) {
      // Matching is by exact name; if several subcommands matched, the last one would win.
      if (sub->get_name() == word) found = sub;
    }
    if (found == nullptr) {
      // An unknown word ends the walk with exit code 2 and a usage error placed at the command
      // reached so far.
      return ParseExit{2, "",
                       usage_error_at(target, unrecognized_subcommand(target, word), *formatter_)};
    }
    target = found;
  }
  // The help text is built in All mode, the same mode --help uses.
  return ParseExit{0, formatter_->make_help(target, "", CLI::AppFormatMode::All), ""};
}

HookCmd CommandLine::to_hook_command() const {
  // The cases are tested in order, and uninstall is reached by elimination, which relies on hook
  // requiring exactly one subcommand.
  if (hook_->got_subcommand(hook_check_)) return hook_cmd::Check{b_.hook_verbose};
  auto optional_path = [](const CLI::Option* option,
                          const std::string& value) -> std::optional<std::filesystem::path> {
    // The option's count, not its text, tells an absent --path apart from one given as an empty
    // string.
    if (option->count() == 0) return std::nullopt;
    return std::filesystem::path(value);
  };
  if (hook_->got_subcommand(hook_install_)) {
    std::optional<std::string> command;
    if (install_command_->count() > 0) command = b_.install_command;
    return hook_cmd::Install{optional_path(install_path_, b_.install_path), command};
  }
  return hook_cmd::Uninstall{optional_path(uninstall_path_, b_.uninstall_path)};
}

Command CommandLine::to_command() const {
  // The value rules already accepted these texts, so the conversions cannot fail here.
  auto format = [](const std::string& text) { return *parse_output_format(text); };
  auto number = [](const std::string& text) {
    return static_cast<std::size_t>(*parse_unsigned(text));
  };
  if (app_.got_subcommand(check_)) {
    return command::Check{b_.check_name, b_.check_ecosystem, format(b_.check_format),
                          b_.check_offline};
  }
  if (app_.got_subcommand(scan_)) {
    return command::Scan{b_.scan_path, format(b_.scan_format), number(b_.scan_concurrency)};
  }
  if (app_.got_subcommand(explain_)) {
    return command::Explain{b_.explain_name, b_.explain_ecosystem, b_.explain_offline};
  }
  if (app_.got_subcommand(doctor_)) return command::Doctor{};
  if (app_.got_subcommand(replay_)) {
    std::optional<std::size_t> limit;
    // --limit is optional: when it is absent, limit stays empty instead of taking a default
    // number.
    if (replay_limit_->count() > 0) limit = number(b_.replay_limit);
    return command::Replay{b_.replay_offline, b_.replay_json, limit};
  }
  if (app_.got_subcommand(benchmark_)) {
    return command::Benchmark{number(b_.benchmark_iterations), b_.benchmark_json};
  }
  if (app_.got_subcommand(mcp_)) return command::Mcp{};
  if (app_.got_subcommand(lsp_)) return command::Lsp{};
  if (app_.got_subcommand(hook_)) return command::Hook{to_hook_command()};
  // Wrap is reached by elimination: every other top-level command is tested above, and exactly one
  // must have been parsed.
  return command::Wrap{b_.wrap_yes, b_.wrap_no_prompt, b_.wrap_dry_run, b_.wrap_command};
}

Cli CommandLine::to_cli(std::optional<std::string_view> env_db) const {
  // db starts empty and is filled below from --db first, then from the environment.
  Cli cli{std::nullopt, b_.no_cache, to_command()};
  // An empty TARNWICK_DB counts as unset; an explicit --db "" is taken as typed.
  if (db_->count() > 0) {
    cli.db = std::filesystem::path(b_.db);
  } else if (env_db && !env_db->empty()) {
    cli.db = std::filesystem::path(std::string(*env_db));
  }
  return cli;
}

}  // namespace

std::string_view output_format_text(OutputFormat format) {
  // Indexes output_format_values by the enumerator's value, so that array must list the formats in
  // enum order.
  return output_format_values[static_cast<std::size_t>(format)];
}

std::expected<Cli, ParseExit> parse_cli(std::span<const std::string> args,
                                        std::optional<std::string_view> env_db) {
  CommandLine line;
  // With no arguments at all, the normal help is returned with exit code 2, in the slot that usage
  // errors use.
  if (args.empty()) {
    return std::unexpected(
        ParseExit{2, "", line.formatter().make_help(&line.app(), "", CLI::AppFormatMode::Normal)});
  }
  try {
    line.parse(args);
  } catch (const CLI::CallForHelp&) {
    return std::unexpected(ParseExit{0, line.app().help("", CLI::AppFormatMode::Normal), ""});
  } catch (const CLI::CallForAllHelp&) {
    return std::unexpected(ParseExit{0, line.app().help("", CLI::AppFormatMode::All), ""});
  } catch (const CLI::CallForVersion& version) {
    // what() carries the text given to set_version_flag, "tarnwick " followed by kVersion; a line
    // feed is appended.
    return std::unexpected(ParseExit{0, std::string(version.what()) + "\n", ""});
  } catch (const CLI::ParseError& error) {
    // Every other parse failure, such as a missing command or a value rejected by a validator,
    // exits with code 2.
    return std::unexpected(ParseExit{2, "", usage_error_text(line.app(), error, line.formatter())});
  }
  // A help subcommand returns before conversion, because to_cli must only run when `help` was not
  // parsed.
  if (auto help = line.help_command()) return std::unexpected(std::move(*help));
  return line.to_cli(env_db);
}

}  // namespace tarnwick
