#pragma once
// The package names and requirements files that an install command line asks for.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"

namespace tarnwick {

// Names the package managers whose install commands are understood.
enum class Installer : std::uint8_t { Pip, Uv, Poetry, Npm, Pnpm, Yarn, Cargo, Go };

// Returns the ecosystem whose packages an installer installs.
Ecosystem installer_ecosystem(Installer installer);

// Holds what an install command asks to install.
struct InstallArgs {
  std::vector<std::string> packages;           // in command order, duplicates kept
  std::vector<std::string> requirement_files;  // as written, in command order
  bool nothing_found = true;                   // both lists are empty
  Ecosystem ecosystem = Ecosystem::Pypi;
  Installer installer = Installer::Pip;
};

// Maps a word to the package name it names, if any.
using NameRule = std::optional<std::string> (*)(std::string_view word);
// Says whether a word names no registry package (a path, a URL, an archive) and is passed over.
using SkipRule = bool (*)(std::string_view word);

// Describes the grammar of one installer as data.
struct InstallGrammar {
  std::span<const std::string_view> sub_commands;
  std::span<const std::string_view> value_flags;        // take the next word as their value
  std::span<const std::string_view> requirement_flags;  // name a requirements file
  NameRule name_rule;
  SkipRule skip_rule;
};

// Recognises the installer from the command's first word (a bare name or a path) by its file
// stem, compared exactly.
std::optional<Installer> detect_installer(std::string_view program);

// Reads the words after the program with the installer's grammar (uv's "pip" interface when
// the first word is "pip").
InstallArgs parse_install_args(Installer installer, std::span<const std::string> words);

// Finds the sub-command, then collects package names and requirements files after it.
InstallArgs collect_install_targets(Installer installer, std::span<const std::string> words,
                                    const InstallGrammar& grammar);

// Name rules: pip's requirement name lower-cased (full Unicode), npm's name without its
// version, and the text before "@" for cargo and go.
std::optional<std::string> pip_package_name(std::string_view word);
std::optional<std::string> npm_package_name(std::string_view word);
std::optional<std::string> strip_version_suffix(std::string_view word);

// Skip rules: true for words that name no registry package.
bool pip_skip_arg(std::string_view word);
bool npm_skip_arg(std::string_view word);
bool cargo_skip_arg(std::string_view word);
bool go_skip_arg(std::string_view word);

// Returns true for a local path or a URL: a first byte "." or "/", or a "://" inside.
bool is_path_or_url(std::string_view word);

}  // namespace tarnwick
