/*
 * Recognises package-installer command words and pulls out the package names and requirement files
 * they would install. detect_installer maps the program word's file stem to an Installer;
 * parse_install_args picks that installer's InstallGrammar ("uv pip" switches to a pip-like
 * table), and collect_install_targets walks the words after the sub-command, skipping flag values,
 * gathering requirement-file arguments and passing each other word through the grammar's skip rule
 * and then its name rule. Each grammar is a static table of sub-commands, value-taking flags and
 * requirement flags plus two per-ecosystem functions, and grammar_of selects it by installer.
 */
#include "core/install_args.hpp"

#include <algorithm>
#include <array>

#include "core/util/text.hpp"

namespace tarnwick {

namespace {

using std::string_view_literals::operator""sv;

// Shared by the pip grammar and the "uv pip" grammar.
constexpr std::array kPipSubCommands = {"install"sv};
// When written without "=", each of these consumes the next word, so "--index-url URL pkg" yields
// only "pkg". "-r" and "--requirement" are checked as requirement flags first, so their presence
// here never decides anything.
constexpr std::array kPipValueFlags = {"-r"sv,
                                       "--requirement"sv,
                                       "-c"sv,
                                       "--constraint"sv,
                                       "-e"sv,
                                       "--editable"sv,
                                       "--index-url"sv,
                                       "--extra-index-url"sv,
                                       "--find-links"sv,
                                       "-t"sv,
                                       "--target"sv,
                                       "--root"sv,
                                       "--prefix"sv,
                                       "-d"sv,
                                       "--dest"sv,
                                       "--src"sv,
                                       "--upgrade-strategy"sv,
                                       "--report"sv,
                                       "--log"sv,
                                       "--proxy"sv,
                                       "--cert"sv,
                                       "--client-cert"sv,
                                       "--python-version"sv,
                                       "--platform"sv,
                                       "--implementation"sv,
                                       "--abi"sv,
                                       "--no-binary"sv,
                                       "--only-binary"sv,
                                       "--config-settings"sv};
constexpr std::array kPipRequirementFlags = {"-r"sv, "--requirement"sv};

// Under "uv pip" only these flags take the next word; any other flag is taken to stand alone.
constexpr std::array kUvPipValueFlags = {
    "-r"sv, "--requirement"sv, "-c"sv, "--constraint"sv, "--index-url"sv, "--extra-index-url"sv};
constexpr std::array kUvSubCommands = {"add"sv, "sync"sv, "install"sv};
constexpr std::array kUvValueFlags = {"--index-url"sv, "--extra-index-url"sv, "--python"sv,
                                      "--package"sv};

constexpr std::array kPoetrySubCommands = {"add"sv};
constexpr std::array kPoetryValueFlags = {"--source"sv, "--python"sv, "-E"sv,
                                          "--extras"sv, "-D"sv,       "--group"sv};

// npm and pnpm share this list; "i" is accepted alongside "install".
constexpr std::array kNpmSubCommands = {"install"sv, "i"sv, "add"sv};
constexpr std::array kYarnSubCommands = {"add"sv, "install"sv};
// Shared by the npm, pnpm and yarn grammars.
constexpr std::array kNpmValueFlags = {"--registry"sv, "--prefix"sv, "--workspace"sv,
                                       "-w"sv,         "--filter"sv, "-F"sv,
                                       "--reporter"sv, "--cwd"sv,    "--tag"sv};

constexpr std::array kCargoSubCommands = {"add"sv, "install"sv};
// Each listed flag, written without "=", makes the following word its value rather than a crate
// name.
constexpr std::array kCargoValueFlags = {"--features"sv,
                                         "--default-features"sv,
                                         "--no-default-features"sv,
                                         "--registry"sv,
                                         "--git"sv,
                                         "--path"sv,
                                         "--branch"sv,
                                         "--tag"sv,
                                         "--rev"sv,
                                         "--profile"sv,
                                         "--target"sv,
                                         "--manifest-path"sv,
                                         "--package"sv,
                                         "-p"sv,
                                         "--root"sv,
                                         "--locked"sv};

constexpr std::array kGoSubCommands = {"get"sv, "install"sv};
// An empty list: the go grammar has no value flags, so every non-flag word after "get" or
// "install" is a candidate, and grammars without requirement flags never fill requirement_files.
constexpr std::span<const std::string_view> kNone;

const InstallGrammar kPipGrammar{kPipSubCommands, kPipValueFlags, kPipRequirementFlags,
                                 pip_package_name, pip_skip_arg};
const InstallGrammar kUvPipGrammar{kPipSubCommands, kUvPipValueFlags, kPipRequirementFlags,
                                   pip_package_name, pip_skip_arg};
const InstallGrammar kUvGrammar{kUvSubCommands, kUvValueFlags, kNone, pip_package_name,
                                pip_skip_arg};
const InstallGrammar kPoetryGrammar{kPoetrySubCommands, kPoetryValueFlags, kNone, pip_package_name,
                                    pip_skip_arg};
const InstallGrammar kNpmGrammar{kNpmSubCommands, kNpmValueFlags, kNone, npm_package_name,
                                 npm_skip_arg};
const InstallGrammar kYarnGrammar{kYarnSubCommands, kNpmValueFlags, kNone, npm_package_name,
                                  npm_skip_arg};
const InstallGrammar kCargoGrammar{kCargoSubCommands, kCargoValueFlags, kNone, strip_version_suffix,
                                   cargo_skip_arg};
const InstallGrammar kGoGrammar{kGoSubCommands, kNone, kNone, strip_version_suffix, go_skip_arg};

const InstallGrammar& grammar_of(Installer installer) {
  switch (installer) {
    case Installer::Pip:
      return kPipGrammar;
    case Installer::Uv:
      return kUvGrammar;
    case Installer::Poetry:
      return kPoetryGrammar;
    case Installer::Npm:
    case Installer::Pnpm:
      return kNpmGrammar;
    case Installer::Yarn:
      return kYarnGrammar;
    case Installer::Cargo:
      return kCargoGrammar;
    case Installer::Go:
      return kGoGrammar;
  }
  // Reached only by a value outside the enumerators; it falls back to the pip grammar.
  return kPipGrammar;
}

bool listed(std::span<const std::string_view> list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// Returns the last name component of a path the way a file-name query sees it: "." parts and
// repeated or trailing "/" fall away; a path ending in ".." or holding no name has none.
std::optional<std::string_view> file_name(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t pos = 0;
  // The loop runs one step past the end so the text after the last "/" is examined.
  // "/usr/bin/pip3" gives "pip3", "bin/./" gives "bin", "a/.." gives nothing, and "" yields no
  // part and so nothing.
  while (pos <= path.size()) {
    std::size_t slash = std::min(path.find('/', pos), path.size());
    std::string_view part = path.substr(pos, slash - pos);
    if (!part.empty() && part != ".") last = part;
    pos = slash + 1;
  }
  if (last == "..") return std::nullopt;
  return last;
}

std::string_view file_stem(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // A leading dot is not an extension, so ".pip" stays whole; only the last dot counts, so
  // "pip3.11" gives "pip3".
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Appends the package a word names, unless the skip rule passes the word over.
void add_package(InstallArgs& out, const InstallGrammar& grammar, std::string_view word) {
  // Paths, URLs and archives are dropped before a name is derived; a word the name rule rejects
  // adds nothing either.
  if (grammar.skip_rule(word)) return;
  if (auto name = grammar.name_rule(word)) out.packages.push_back(std::move(*name));
}

// Returns the index just after the sub-command, or nullopt when options give way to anything else.
std::optional<std::size_t> find_sub_command(std::span<const std::string> words,
                                            const InstallGrammar& grammar) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Only dash words may come before the sub-command: "npm --global install x" finds "install" at
    // index 1 and returns 2, while "pip -r f install" stops at "f" and returns nothing.
    if (listed(grammar.sub_commands, words[i])) return i + 1;
    if (words[i].empty() || words[i][0] != '-') return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> non_empty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace

Ecosystem installer_ecosystem(Installer installer) {
  switch (installer) {
    case Installer::Pip:
    case Installer::Uv:
    case Installer::Poetry:
      return Ecosystem::Pypi;
    case Installer::Npm:
    case Installer::Pnpm:
    case Installer::Yarn:
      return Ecosystem::Npm;
    case Installer::Cargo:
      return Ecosystem::Cargo;
    case Installer::Go:
      return Ecosystem::Go;
  }
  return Ecosystem::Pypi;
}

std::optional<Installer> detect_installer(std::string_view program) {
  std::optional<std::string_view> name = file_name(program);
  // When no file name can be taken (a path ending in ".."), the whole program text is compared
  // instead. Matching is exact and case-sensitive.
  std::string_view stem = name ? file_stem(*name) : program;
  static constexpr std::pair<std::string_view, Installer> kStems[] = {
      {"pip", Installer::Pip},       {"pip3", Installer::Pip},    {"uv", Installer::Uv},
      {"poetry", Installer::Poetry}, {"npm", Installer::Npm},     {"pnpm", Installer::Pnpm},
      {"yarn", Installer::Yarn},     {"cargo", Installer::Cargo}, {"go", Installer::Go}};
  for (const auto& [text, installer] : kStems) {
    if (stem == text) return installer;
  }
  return std::nullopt;
}

InstallArgs parse_install_args(Installer installer, std::span<const std::string> words) {
  // "uv pip install x" drops "pip" so the pip-like grammar sees "install" first.
  if (installer == Installer::Uv && !words.empty() && words[0] == "pip") {
    return collect_install_targets(installer, words.subspan(1), kUvPipGrammar);
  }
  return collect_install_targets(installer, words, grammar_of(installer));
}

InstallArgs collect_install_targets(Installer installer, std::span<const std::string> words,
                                    const InstallGrammar& grammar) {
  InstallArgs out;
  out.installer = installer;
  out.ecosystem = installer_ecosystem(installer);
  std::optional<std::size_t> start = find_sub_command(words, grammar);
  // Without a sub-command the walk starts at the end, nothing is collected and nothing_found is
  // set.
  std::size_t i = start.value_or(words.size());
  while (i < words.size()) {
    std::string_view word = words[i++];
    // After "--" every remaining word, dash words included, is a package candidate.
    if (word == "--") {
      for (; i < words.size(); ++i) add_package(out, grammar, words[i]);
      break;
    }
    if (word.empty() || word[0] != '-') {
      add_package(out, grammar, word);
      continue;
    }
    std::size_t eq = word.find('=');
    std::string_view flag = word.substr(0, eq);
    bool has_value = eq != std::string_view::npos;
    if (listed(grammar.requirement_flags, flag)) {
      // "-r=reqs.txt" records "reqs.txt"; "-r=" records nothing; a trailing "-r" with no next word
      // records nothing.
      if (has_value) {
        if (auto file = non_empty(word.substr(eq + 1))) out.requirement_files.push_back(*file);
      } else if (i < words.size()) {
        out.requirement_files.push_back(words[i++]);
      }
    } else if (!has_value && listed(grammar.value_flags, flag)) {
      ++i;
    }
  }
  out.nothing_found = out.packages.empty() && out.requirement_files.empty();
  return out;
}

std::optional<std::string> pip_package_name(std::string_view word) {
  std::string_view name = trim_white_space(word);
  // The name ends at the first blank, "!", ";", "<", "=", ">", "@" or "~", then at "[":
  // "Requests[security]>=2.0" becomes "Requests[security]", then "Requests", and lower-casing
  // gives "requests".
  name = before_first(before_first_of(name, " !;<=>@~"), '[');
  name = trim_white_space(name);
  if (name.empty()) return std::nullopt;
  return unicode_lower(name);
}

std::optional<std::string> npm_package_name(std::string_view word) {
  std::string_view spec = trim_white_space(word);
  if (spec.empty()) return std::nullopt;
  // "lodash@4" gives "lodash"; a scoped spec needs a "/" and non-empty scope and name:
  // "@types/node@18" gives "@types/node", while "@scope" or "@/x" gives nothing.
  if (spec[0] != '@') return std::string(before_first(spec, '@'));
  std::string_view rest = spec.substr(1);
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view scope = rest.substr(0, slash);
  std::string_view name = before_first(rest.substr(slash + 1), '@');
  if (scope.empty() || name.empty()) return std::nullopt;
  std::string out = "@";
  out.append(scope).append("/").append(name);
  return out;
}

std::optional<std::string> strip_version_suffix(std::string_view word) {
  return non_empty(trim_white_space(before_first(word, '@')));
}

bool is_path_or_url(std::string_view word) {
  // A leading "." covers "./", "../" and hidden names; any "://" counts as a URL.
  return word.starts_with('.') || word.starts_with('/') || word.find("://") != word.npos;
}

bool pip_skip_arg(std::string_view word) {
  // pip also passes over "git+" specs and .whl, .tar.gz and .zip archives, with the suffix
  // compared in ASCII lower case.
  return is_path_or_url(word) || word.starts_with("git+") || ends_with_ascii_lower(word, ".whl") ||
         ends_with_ascii_lower(word, ".tar.gz") || ends_with_ascii_lower(word, ".zip");
}

bool npm_skip_arg(std::string_view word) {
  // A word holding both "#" and ":", such as "github:user/repo#ref", is passed over as a
  // repository spec, as are "file:" and "git+" specs and .tgz or .tar.gz archives.
  bool hash_and_colon = word.find('#') != word.npos && word.find(':') != word.npos;
  return is_path_or_url(word) || word.starts_with("file:") || word.starts_with("git+") ||
         ends_with_ascii_lower(word, ".tgz") || ends_with_ascii_lower(word, ".tar.gz") ||
         hash_and_colon;
}

bool cargo_skip_arg(std::string_view word) {
  return is_path_or_url(word);
}

bool go_skip_arg(std::string_view word) {
  // Unlike the other rules, a word containing "://" is not passed over for go; only words starting
  // with "." or "/" are.
  return word.starts_with('.') || word.starts_with('/');
}

}  // namespace tarnwick
