/*
 * Turns a CLI11 parse failure into the message shown to the user. `usage_error_text` first finds
 * the deepest command the parse selected. The first leftover word wins: an unknown `--option` gets
 * a tip from the long names accepted there, and a bare word where a subcommand is expected gets a
 * tip from the subcommand names. For a `RequiredError` it then reports a missing subcommand (or
 * shows a nested command's full help) or the missing required arguments. Failing all of that, it
 * uses CLI11's own message. Every message is wrapped by `usage_error_at` with the usage line and
 * the `--help` pointer.
 */
#include "cli/usage_error.hpp"

#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/values.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

namespace {

// Returns the command the parse had reached: the last one selected on the way down.
const CLI::App* command_at_hand(const CLI::App* app) {
  // Each pass descends into the first selected subcommand, ending at a command with none selected.
  for (auto subs = app->get_subcommands(); !subs.empty(); subs = app->get_subcommands()) {
    app = subs.front();
  }
  return app;
}

// The empty filter lists every defined subcommand, not only the selected ones, and unnamed entries
// are skipped.
std::vector<std::string> subcommand_names(const CLI::App* app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app->get_subcommands({})) {
    if (!sub->get_name().empty()) names.push_back(sub->get_name());
  }
  return names;
}

// Long option names (without "--") that the command at hand accepts, its parents' included.
std::vector<std::string> long_names(const CLI::App* app) {
  std::vector<std::string> names;
  for (const CLI::App* a = app; a != nullptr; a = a->get_parent()) {
    for (const CLI::Option* option : a->get_options()) {
      for (const std::string& name : option->get_lnames()) names.push_back(name);
    }
  }
  return names;
}

std::string tip_among(std::string_view what, std::string_view input,
                      const std::vector<std::string>& names, std::string_view prefix = "") {
  // The views point into `names`, which outlives the `suggestion_tip` call.
  std::vector<std::string_view> views(names.begin(), names.end());
  return suggestion_tip(what, input, views, prefix);
}

std::string in_quotes(std::string_view text) {
  return fmt::format("'{}'", utf8_lossy(text));
}

// Explains the first word that no command or option took.
std::string unexpected_word(const CLI::App* at, const std::string& word) {
  if (word.size() > 2 && word.starts_with("--")) {
    // The name runs from after "--" to the first '='; "--formt=json" gives "formt", and without
    // '=' the huge `npos - 2` length takes the rest of the word.
    const std::string name = word.substr(2, word.find('=') - 2);
    // An option of the command given before its name exists already: no tip to offer.
    std::vector<std::string> names = long_names(at);
    std::erase(names, name);
    return fmt::format("unexpected argument {} found{}", in_quotes(word),
                       tip_among("argument", name, names, "--"));
  }
  // A bare word counts as an unknown subcommand only where the command has subcommands and none
  // was selected; otherwise the plain message is used.
  if (!word.starts_with("-") && !subcommand_names(at).empty() && at->get_subcommands().empty()) {
    return unrecognized_subcommand(at, word);
  }
  return fmt::format("unexpected argument {} found", in_quotes(word));
}

std::string missing_required(const CLI::App* at) {
  std::string list;
  for (const CLI::Option* option : at->get_options()) {
    // Unfilled required options are listed one per line, positionals in their usage form and
    // others as `--name <TYPE>` using the first long name.
    if (option->get_required() && option->count() == 0) {
      list += "\n  ";
      list += option->get_positional()
                  ? positional_usage(option)
                  : fmt::format("--{} <{}>", option->get_lnames().front(), option->get_type_name());
    }
  }
  // An empty result tells the caller to fall back to CLI11's own message.
  if (list.empty()) return "";
  return fmt::format("the following required arguments were not provided:{}", list);
}

std::string missing_subcommand(const CLI::App* at) {
  return fmt::format("{} requires a subcommand but one was not provided\n  [subcommands: {}]",
                     in_quotes(command_path(at)), fmt::join(subcommand_names(at), ", "));
}

}  // namespace

std::string unrecognized_subcommand(const CLI::App* app, const std::string& word) {
  return fmt::format("unrecognized subcommand {}{}", in_quotes(word),
                     tip_among("subcommand", word, subcommand_names(app)));
}

std::string usage_error_at(const CLI::App* app, const std::string& message,
                           const HelpFormatter& formatter) {
  return fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", message,
                     formatter.usage(app));
}

std::string usage_error_text(const CLI::App& top, const CLI::ParseError& error,
                             const HelpFormatter& formatter) {
  const CLI::App* at = command_at_hand(&top);
  // Words nobody took explain most failures best, whatever CLI11 tripped over first.
  for (const std::string& word : top.remaining(true)) {
    if (word != "--") return usage_error_at(at, unexpected_word(at, word), formatter);
  }
  const bool lacks_subcommand = !subcommand_names(at).empty() && at->get_subcommands().empty();
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    // A nested command missing its subcommand shows its full help, while the top level gets an
    // error listing the subcommands.
    if (lacks_subcommand && at != &top) {
      return formatter.make_help(at, "", CLI::AppFormatMode::Normal);
    }
    if (lacks_subcommand) return usage_error_at(at, missing_subcommand(at), formatter);
    if (std::string missing = missing_required(at); !missing.empty()) {
      return usage_error_at(at, missing, formatter);
    }
  }
  // Reached when no leftover word exists and the error is not a handled `RequiredError` case.
  return usage_error_at(at, error.what(), formatter);
}

}  // namespace tarnwick
