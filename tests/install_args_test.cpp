/*
 * Checks, row by row, how install commands are read. detect_installer picks an Installer from a
 * program path, and parse_install_args splits an installer's words into package names and
 * requirement files. The per-ecosystem name and skip rules are also tested on their own. Every
 * parse result carries its installer, that installer's ecosystem and a nothing_found flag, which
 * is set when both lists stay empty.
 */
#include "core/install_args.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Words = std::vector<std::string>;

TEST(DetectInstaller, ComparesTheFileStemExactly) {
  struct Case {
    std::string program;
    std::optional<Installer> installer;
  } cases[] = {
      {"pip", Installer::Pip},
      {"/usr/bin/pip3.11", Installer::Pip},
      {"/opt/py/bin/pip3.12", Installer::Pip},
      {"pip3", Installer::Pip},
      {"pip/", Installer::Pip},
      {"./bin/./uv", Installer::Uv},
      {"poetry", Installer::Poetry},
      {"npm.cmd", Installer::Npm},
      {"/usr/local/bin/pnpm", Installer::Pnpm},
      {"yarn", Installer::Yarn},
      {"cargo", Installer::Cargo},
      {"go", Installer::Go},
      {"pip2", std::nullopt},
      {"Pip", std::nullopt},
      {"python3", std::nullopt},
      {"..", std::nullopt},
      {"bin/..", std::nullopt},
      {"", std::nullopt},
      {"/", std::nullopt},
      {".", std::nullopt},
      {".npm", std::nullopt},
      {"npm-cli", std::nullopt},
  };
  // Comparing optionals makes a wrong installer and a missed one fail alike; the program string
  // labels the failing row.
  for (const auto& c : cases) EXPECT_EQ(detect_installer(c.program), c.installer) << c.program;
}

// For pip, names are lowercased, versions and extras are cut, and duplicates are kept. -r and
// --requirement take the next word (even a dash-led one) or the text after '=' as a file; a
// dangling -r, an empty -r= and the glued -rreq.txt add none. --index-url swallows its value in
// both spellings. Empty words and paths are skipped, and after '--' a dash-led word counts as a
// package.
TEST(ParseInstallArgs, CollectsPackagesAndRequirementFiles) {
  struct Case {
    Installer installer;
    Words words;
    // Order and repeats matter, because the vectors are compared element by element.
    Words packages;
    Words files;
  } cases[] = {
      {Installer::Pip,
       {"install", "Django==4.2", "requests[socks]>=2.31", "django"},
       {"django", "requests", "django"},
       {}},
      {Installer::Pip,
       {"install", "-r", "requirements.txt", "--requirement=dev.txt", "-r"},
       {},
       {"requirements.txt", "dev.txt"}},
      {Installer::Pip, {"install", "-r=", "pkg"}, {"pkg"}, {}},
      {Installer::Pip, {"install", "-r", "--weird", "x"}, {"x"}, {"--weird"}},
      {Installer::Pip,
       {"install", "--index-url", "https://mirror.example/simple", "flask"},
       {"flask"},
       {}},
      {Installer::Pip,
       {"install", "--index-url=https://mirror.example/simple", "flask"},
       {"flask"},
       {}},
      {Installer::Pip, {"-q", "install", "x"}, {"x"}, {}},
      {Installer::Pip, {"install", "-rreq.txt", "y"}, {"y"}, {}},
      {Installer::Pip, {"install", "", "--", "./x", "Foo", "-bar"}, {"foo", "-bar"}, {}},
      {Installer::Uv, {"pip", "install", "-r", "req.txt", "-c", "c.txt", "z"}, {"z"}, {"req.txt"}},
      {Installer::Uv, {"add", "-r", "req.txt"}, {"req.txt"}, {}},
      {Installer::Uv, {"add", "--python", "3.12", "httpx"}, {"httpx"}, {}},
      {Installer::Poetry, {"add", "-D", "pytest", "black"}, {"black"}, {}},
      {Installer::Npm,
       {"i", "-D", "@types/node@20", "lodash@4.17.21", "./local", "file:../x", "user/repo#main",
        "x:y", "a#b:c"},
       {"@types/node", "lodash", "user/repo#main", "x:y"},
       {}},
      {Installer::Npm, {"install", "--", "-weird"}, {"-weird"}, {}},
      {Installer::Npm, {"add", "@scope/pkg/deep@1"}, {"@scope/pkg/deep"}, {}},
      {Installer::Pnpm, {"add", "--filter", "web", "vue"}, {"vue"}, {}},
      {Installer::Yarn, {"add", "react@^18"}, {"react"}, {}},
      {Installer::Cargo, {"add", "mycrate", "--features", "derive"}, {"mycrate"}, {}},
      {Installer::Cargo, {"install", "--locked=true", "sometool"}, {"sometool"}, {}},
      {Installer::Cargo, {"add", "serde@1.0", "./local", "https://x/y"}, {"serde"}, {}},
      {Installer::Go, {"get", "-u", "a.b/c/d@latest", "./..."}, {"a.b/c/d"}, {}},
      {Installer::Go, {"install", "a.b/c/cmd/tool@latest"}, {"a.b/c/cmd/tool"}, {}},
  };
  // Value-taking options differ by tool. Poetry's -D, pnpm's --filter and cargo's --features
  // swallow the next word, while npm's -D, go's -u and uv add's -r do not, so req.txt becomes a
  // package under uv add. npm, yarn, cargo and go cut the '@' version, and local paths, file:
  // specs and URLs are passed over.
  for (const auto& c : cases) {
    InstallArgs args = parse_install_args(c.installer, c.words);
    // The last word labels a failing row; the guard keeps back() off an empty word list.
    std::string label = c.words.empty() ? "" : c.words.back();
    EXPECT_EQ(args.packages, c.packages) << label;
    EXPECT_EQ(args.requirement_files, c.files) << label;
    EXPECT_FALSE(args.nothing_found) << label;
    EXPECT_EQ(args.installer, c.installer);
    EXPECT_EQ(args.ecosystem, installer_ecosystem(c.installer));
  }
}

// Both lists stay empty in these rows: no words; a bare or non-install subcommand; an option
// before the subcommand that consumes it; an editable install followed only by paths, archives or
// URLs; invalid npm scopes; and flags that consume the only package.
TEST(ParseInstallArgs, NothingFound) {
  struct Case {
    Installer installer;
    Words words;
  } cases[] = {
      {Installer::Pip, {}},
      {Installer::Pip, {"install"}},
      {Installer::Pip, {"download", "x"}},
      {Installer::Pip, {"--proxy", "host", "install", "x"}},  // the option's value stops the search
      {Installer::Pip,
       {"install", "-e", ".", "./wheels/x-1.0-py3-none-any.whl", "Pkg.ZIP", "git+https://h/r.git",
        "https://h/p.tar.gz", "/abs/p"}},
      {Installer::Uv, {"--quiet", "pip", "install", "x"}},
      {Installer::Uv, {"pip"}},
      {Installer::Poetry, {"add", "-D", "pytest"}},
      {Installer::Npm, {"install", "@scope", "@/x", "@s/", "x.tgz", "git+ssh://h/r"}},
      {Installer::Cargo, {"build"}},
      {Installer::Cargo, {"install", "--locked", "sometool"}},  // every listed flag takes a value
      {Installer::Go, {"get", "./..."}},
  };
  for (const auto& c : cases) {
    InstallArgs args = parse_install_args(c.installer, c.words);
    EXPECT_TRUE(args.packages.empty());
    EXPECT_TRUE(args.requirement_files.empty());
    EXPECT_TRUE(args.nothing_found);
  }
}

// Uv and Poetry share PyPI and Yarn shares npm, while Cargo and Go map to their own ecosystems.
TEST(InstallerEcosystem, FollowsTheInstaller) {
  EXPECT_EQ(installer_ecosystem(Installer::Uv), Ecosystem::Pypi);
  EXPECT_EQ(installer_ecosystem(Installer::Poetry), Ecosystem::Pypi);
  EXPECT_EQ(installer_ecosystem(Installer::Yarn), Ecosystem::Npm);
  EXPECT_EQ(installer_ecosystem(Installer::Cargo), Ecosystem::Cargo);
  EXPECT_EQ(installer_ecosystem(Installer::Go), Ecosystem::Go);
}

// pip_package_name trims, cuts at the first version, extras, marker, '!' or ' @ ', and lowercases
// with full Unicode case mapping. npm_package_name and strip_version_suffix trim and drop an '@'
// version but keep case; npm also keeps a leading scope and deeper paths. Each rule gives nullopt
// when no name is left, as for '==1.0', '[x]', '@scope' or '@1'.
TEST(NameRules, CutVersionsAndExtras) {
  using Rule = std::optional<std::string> (*)(std::string_view);
  // A Rule is a plain function pointer, so one table can mix the three rules.
  struct Case {
    Rule rule;
    std::string word;
    std::optional<std::string> name;
  } cases[] = {
      {pip_package_name, " Foo_Bar ", "foo_bar"},
      {pip_package_name, "Requests [security] >= 2", "requests"},
      {pip_package_name, "pkg!x", "pkg"},
      {pip_package_name, "pkg~=1", "pkg"},
      {pip_package_name, "pkg;python_version<'3'", "pkg"},
      {pip_package_name, "name @ https://x/y", "name"},
      {pip_package_name, "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // ΣΑΣ -> σας
      {pip_package_name, "\xC4\xB0nfo", "i\xCC\x87nfo"},  // İ lowers to i + U+0307
      {pip_package_name, "\xC2\xA0", std::nullopt},
      {pip_package_name, "==1.0", std::nullopt},
      {pip_package_name, "[x]", std::nullopt},
      {npm_package_name, "react@^18", "react"},
      {npm_package_name, "@types/node@20", "@types/node"},
      {npm_package_name, "@a/b/c", "@a/b/c"},
      {npm_package_name, "  Left-Pad ", "Left-Pad"},
      {npm_package_name, "@scope", std::nullopt},
      {npm_package_name, "@/x", std::nullopt},
      {npm_package_name, "@s/@1", std::nullopt},
      {npm_package_name, "", std::nullopt},
      {strip_version_suffix, "mycrate@1.0", "mycrate"},
      {strip_version_suffix, " a.b/c/cmd/tool@latest", "a.b/c/cmd/tool"},
      {strip_version_suffix, "@1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rule(c.word), c.name) << c.word;
}

// pip skips './', '/', URLs, a lowercase 'git+', and .whl, .tar.gz or .zip in any case. npm skips
// file:, git+, .tgz in any case and a '#' before a ':', but keeps user/repo#main and x:y. cargo
// skips relative paths and URLs but not git+, and go skips ./... but not URLs. An empty word is
// not skipped by pip or go.
TEST(SkipRules, PassOverPathsUrlsAndArchives) {
  using Rule = bool (*)(std::string_view);
  struct Case {
    Rule rule;
    std::string word;
    bool skipped;
  } cases[] = {
      {pip_skip_arg, "./x", true},      {pip_skip_arg, "/x", true},
      {pip_skip_arg, "h://x", true},    {pip_skip_arg, "git+ssh", true},
      {pip_skip_arg, "GIT+ssh", false}, {pip_skip_arg, "a.WHL", true},
      {pip_skip_arg, "a.Tar.Gz", true}, {pip_skip_arg, "a.zip", true},
      {pip_skip_arg, "", false},        {pip_skip_arg, "requests", false},
      {npm_skip_arg, "file:x", true},   {npm_skip_arg, "x.TGZ", true},
      {npm_skip_arg, "a#b:c", true},    {npm_skip_arg, "user/repo#main", false},
      {npm_skip_arg, "x:y", false},     {npm_skip_arg, "git+x", true},
      {cargo_skip_arg, "../x", true},   {cargo_skip_arg, "s://x", true},
      {cargo_skip_arg, "git+x", false}, {go_skip_arg, "./...", true},
      {go_skip_arg, "h://x", false},    {go_skip_arg, "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rule(c.word), c.skipped) << c.word;
}

}  // namespace
}  // namespace tarnwick
