#pragma once
// Turns a CLI11 parse failure into the text a person sees: the message, a "did you mean"
// tip when a close command, option or value exists, the usage line and a pointer to --help.

#include <string>

#include <CLI/CLI.hpp>

#include "cli/help.hpp"

namespace tarnwick {

// Builds the standard-error text of a usage error after `top.parse` threw `error`. A `hook`
// without one of its commands yields the help of `hook` instead.
std::string usage_error_text(const CLI::App& top, const CLI::ParseError& error,
                             const HelpFormatter& formatter);

// Builds the text of one usage error at a command: message, usage line and --help pointer.
std::string usage_error_at(const CLI::App* app, const std::string& message,
                           const HelpFormatter& formatter);

// Returns "unrecognized subcommand 'x'" with a tip naming the closest command of `app`.
std::string unrecognized_subcommand(const CLI::App* app, const std::string& word);

}  // namespace tarnwick
