#pragma once
// Help and usage text for the command line. CLI11 parses; this formatter lays out what it
// cannot express itself: long about texts for `--help`, global options shown under every
// command, defaults, possible values and the environment variable of an option.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace tarnwick {

class HelpFormatter final : public CLI::FormatterBase {
 public:
  // Sets the text that `--help` shows in place of the about text of a command.
  void set_long_about(const CLI::App* app, std::string text) { long_about_[app] = std::move(text); }
  // Marks an option as global: it is listed in the help of every command below its own.
  void mark_global(const CLI::Option* option) { global_.insert(option); }
  // Records the environment variable an option falls back to.
  void set_env(const CLI::Option* option, std::string name) { env_[option] = std::move(name); }
  // Records the only values an option accepts.
  void set_possible_values(const CLI::Option* option, std::vector<std::string> values) {
    possible_values_[option] = std::move(values);
  }

  // Builds the help of a command; `AppFormatMode::All` (from `--help`) uses the long about.
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override;

  // Returns the usage line, "Usage: tarnwick check [OPTIONS] <NAME>".
  std::string usage(const CLI::App* app) const;

 private:
  std::string option_line_left(const CLI::Option* option) const;
  std::string option_line_right(const CLI::Option* option) const;
  std::vector<const CLI::Option*> listed_options(const CLI::App* app) const;

  std::map<const CLI::App*, std::string> long_about_;
  std::set<const CLI::Option*> global_;
  std::map<const CLI::Option*, std::string> env_;
  std::map<const CLI::Option*, std::vector<std::string>> possible_values_;
};

// Returns the words that name a command from the program down, "tarnwick hook install".
std::string command_path(const CLI::App* app);

// Returns how a positional argument is shown: "<NAME>", "[PATH]" or "<COMMAND>...".
std::string positional_usage(const CLI::Option* option);

}  // namespace tarnwick
