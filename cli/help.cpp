/*
 * Produces help text in a fixed layout: the description, a usage line, then Commands, Arguments
 * and Options sections, each aligned by two_columns. make_help reads options and subcommands
 * straight from CLI11 and consults four pointer-keyed maps filled by the header's setters, so
 * those must be filled for the same App and Option objects that later reach make_help. Help,
 * help-all and version are left out of the listed options; help and version come back as fixed
 * rows at the end.
 */
#include "cli/help.hpp"

#include <algorithm>

#include "core/util/text.hpp"

namespace tarnwick {

namespace {

// A maximum of zero expected values marks a flag, which is shown without a type placeholder.
bool is_flag(const CLI::Option* option) {
  return option->get_expected_max() == 0;
}

// More than one expected value means the argument may repeat, shown with a trailing "...".
bool is_repeated(const CLI::Option* option) {
  return option->get_expected_max() > 1;
}

// Unnamed subcommands are dropped from both the Commands section and the <COMMAND> in the usage
// line.
std::vector<const CLI::App*> named_subcommands(const CLI::App* app) {
  return app->get_subcommands([](const CLI::App* sub) { return !sub->get_name().empty(); });
}

// Lays out "  left  right" rows with the right column aligned by scalar count.
std::string two_columns(const std::vector<std::pair<std::string, std::string>>& rows) {
  // Width counts scalar values, not bytes, so multi-byte text still aligns; left cells "check" and
  // "hook" give width 5, so "hook" gets one space of padding before the two-space gap.
  std::size_t width = 0;
  for (const auto& [left, right] : rows) width = std::max(width, scalar_count(left));
  std::string out;
  for (const auto& [left, right] : rows) {
    out += "  ";
    // A row without a description is written unpadded, leaving no trailing spaces.
    if (right.empty()) {
      out += left;
    } else {
      out += pad_right(left, width);
      out += "  ";
      out += right;
    }
    out += '\n';
  }
  return out;
}

}  // namespace

std::string command_path(const CLI::App* app) {
  std::vector<std::string> words;
  // Walking up the parents collects names innermost first, so the loop below reverses them:
  // install, hook, tarnwick becomes "tarnwick hook install".
  for (const CLI::App* a = app; a != nullptr; a = a->get_parent()) words.push_back(a->get_name());
  std::string out;
  for (auto it = words.rbegin(); it != words.rend(); ++it) {
    if (!out.empty()) out += ' ';
    out += *it;
  }
  return out;
}

std::string positional_usage(const CLI::Option* option) {
  const std::string& shown = option->get_type_name();
  std::string out = option->get_required() ? "<" + shown + ">" : "[" + shown + "]";
  if (is_repeated(option)) out += "...";
  return out;
}

std::string HelpFormatter::usage(const CLI::App* app) const {
  std::string out = "Usage: " + command_path(app) + " [OPTIONS]";
  for (const CLI::Option* option : app->get_options()) {
    // Positionals are appended in the order get_options lists them.
    if (option->get_positional()) out += " " + positional_usage(option);
  }
  // <COMMAND> is added only when at least one named subcommand exists.
  if (!named_subcommands(app).empty()) out += " <COMMAND>";
  return out;
}

std::string HelpFormatter::option_line_left(const CLI::Option* option) const {
  if (option->get_positional()) return positional_usage(option);
  std::string out;
  const auto& shorts = option->get_snames();
  // Four spaces stand in for a missing "-x, " so every long name starts in the same column.
  out += shorts.empty() ? "    " : "-" + shorts.front() + ", ";
  out += "--" + option->get_lnames().front();
  // Flags end at their name; an option taking a value adds its type name, so type PATH gives "--db
  // <PATH>".
  if (!is_flag(option)) out += " <" + option->get_type_name() + ">";
  return out;
}

std::string HelpFormatter::option_line_right(const CLI::Option* option) const {
  // Notes follow the description in a fixed order, environment variable, default, then possible
  // values, each after one space: description D with default 16 becomes "D [default: 16]".
  std::string out = option->get_description();
  auto append = [&out](const std::string& note) {
    if (!out.empty()) out += ' ';
    out += note;
  };
  if (auto env = env_.find(option); env != env_.end()) append("[env: " + env->second + "]");
  // An empty default string counts as no default, so no "[default: ]" note appears.
  if (!option->get_default_str().empty()) append("[default: " + option->get_default_str() + "]");
  if (auto values = possible_values_.find(option); values != possible_values_.end()) {
    std::string list;
    // Values are joined with ", " in the order they were stored.
    for (const std::string& value : values->second) list += (list.empty() ? "" : ", ") + value;
    append("[possible values: " + list + "]");
  }
  return out;
}

// Own options first, then the global options of the commands above, then help and version.
std::vector<const CLI::Option*> HelpFormatter::listed_options(const CLI::App* app) const {
  // These three are skipped below; make_help appends its own fixed rows for help and version
  // instead.
  const CLI::Option* help = app->get_help_ptr();
  const CLI::Option* help_all = app->get_help_all_ptr();
  const CLI::Option* version = app->get_version_ptr();
  std::vector<const CLI::Option*> out;
  for (const CLI::Option* option : app->get_options()) {
    if (!option->get_positional() && option != help && option != help_all && option != version) {
      out.push_back(option);
    }
  }
  // From each ancestor, nearest first, only options marked global are taken, so the root's global
  // options appear under every subcommand.
  for (const CLI::App* above = app->get_parent(); above != nullptr; above = above->get_parent()) {
    for (const CLI::Option* option : above->get_options()) {
      if (global_.contains(option)) out.push_back(option);
    }
  }
  return out;
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string /*name*/,
                                     CLI::AppFormatMode mode) const {
  std::string out;
  auto long_about = long_about_.find(app);
  // The long about replaces the description only for AppFormatMode::All, and only when one was set
  // for this app.
  const bool use_long = mode == CLI::AppFormatMode::All && long_about != long_about_.end();
  out += use_long ? long_about->second : app->get_description();
  out += "\n\n" + usage(app) + "\n";

  if (auto subs = named_subcommands(app); !subs.empty()) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const CLI::App* sub : subs) rows.emplace_back(sub->get_name(), sub->get_description());
    out += "\nCommands:\n" + two_columns(rows);
  }

  std::vector<std::pair<std::string, std::string>> positionals;
  for (const CLI::Option* option : app->get_options()) {
    if (option->get_positional()) {
      positionals.emplace_back(option_line_left(option), option_line_right(option));
    }
  }
  if (!positionals.empty()) out += "\nArguments:\n" + two_columns(positionals);

  std::vector<std::pair<std::string, std::string>> options;
  for (const CLI::Option* option : listed_options(app)) {
    options.emplace_back(option_line_left(option), option_line_right(option));
  }
  // Help is always listed; version only when this app has a version option, both as the last rows.
  options.emplace_back("-h, --help", "Print help");
  if (app->get_version_ptr() != nullptr) options.emplace_back("-V, --version", "Print version");
  out += "\nOptions:\n" + two_columns(options);
  return out;
}

}  // namespace tarnwick
