/*
 * Checks parse_cargo_toml, which takes the text of a Cargo manifest and returns the set of
 * dependency names it declares. Each table-driven test pairs an input with its expected NameSet.
 * Together they cover which table headers open and close a dependency section, how a double-quoted
 * package pair replaces the key, and how sub-tables such as [dependencies.name] name their
 * dependency. The last test only requires that malformed input returns without failing.
 */
#include "core/cargo_imports.hpp"

#include <string>

#include <gtest/gtest.h>

#include "support/hostile_text.hpp"

namespace tarnwick {
namespace {

// One input manifest and the exact names expected back; the duplicate-rename case below expects x
// only once.
struct Case {
  std::string text;
  NameSet names;
};

TEST(ParseCargoToml, DependencyTablesAndKeys) {
  // Keys that start with a quote, underscore, digit or non-ASCII letter are expected to be
  // skipped, and [workspace.dependencies] does not count as a dependency table.
  Case cases[] = {
      {"[dependencies]\nalpha = { version = '1', features = ['derive'] }\n"
       "beta.workspace = true\ngamma = '0.4' # logging\n",
       {"alpha", "beta", "gamma"}},
      {"[dev-dependencies]\na = '1'\n[build-dependencies]\nb = '1'\n"
       "[target.'cfg(unix)'.dependencies]\nc = "
       "'1'\n[target.x86_64-pc-windows-gnu.dev-dependencies]\n"
       "d = '1'\n",
       {"a", "b", "c", "d"}},
      {"[dependencies]\nx = { git = 'a#b' } # note\n# old = '1'\n", {"x"}},
      {"[package]\nname = 'me'\nversion = '0.1.0'\n[dependencies]\nserde = '1'\n", {"serde"}},
      {"[dependencies]\r\nserde = \"1\"\r\n", {"serde"}},
      {"\xE3\x80\x80[dependencies]\nq = 1\n", {"q"}},
      {"[dependencies]\n\"quoted\" = '1'\n_under = '1'\n9lives = '1'\nÜber = '1'\n", {}},
      {"[dependencies]\nx = [\n y = 1\n]\n", {"x", "y"}},  // key lines inside values count
      {"[workspace.dependencies]\nw = '1'\n", {}},
      {"", {}},
      {"[package]\nname = 'x'\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cargo_toml(c.text), c.names) << c.text;
}

TEST(ParseCargoToml, PackageRenames) {
  // Only a double-quoted package value renames; the single-quoted case keeps foo. In the
  // unclosed-brace case only real is expected, with neither foo nor bar listed. A brace inside a
  // string does not hide a later rename, and a package pair inside an escaped feature string does
  // not create one.
  Case cases[] = {
      {"[dependencies]\nfoo = { package = \"bar\", version = '1' }\n", {"bar"}},
      {"[dependencies]\nfoo = { package = 'bar' }\n", {"foo"}},  // the pair needs double quotes
      {"[dependencies]\nfoo = '1'\nbar = { package = \"baz\" }\n", {"baz", "foo"}},
      {"[dependencies]\nfoo = { version = '1'\nbar = { package = \"real\" }\n", {"real"}},
      {"[dependencies]\na = { package = \"x\" }\nb = { package = \"x\" }\n", {"x"}},
      {"[dependencies]\nfoo = [ \"}\", { package = \"arr\" } ]\n", {"arr"}},
      {"[dependencies]\nfoo = { features = [\"package = \\\"no\\\"\"] }\n", {"foo"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cargo_toml(c.text), c.names) << c.text;
}

TEST(ParseCargoToml, DependencyTablesEndAtTheNextTableHeader) {
  // A section ends at any following header, even an indented one, an array-of-tables [[bin]], or
  // one met while an array value is still open.
  Case cases[] = {
      {"[dependencies]\nserde = '1'\n\n[features]\ndefault = ['std']\nstd = []\n", {"serde"}},
      {"[dependencies]\na = '1'\n[profile.release]\nopt-level = 3\nlto = true\n", {"a"}},
      {"[dependencies]\na = '1'\n[package.metadata.docs.rs]\nall-features = true\n", {"a"}},
      {"[dependencies]\na = '1'\n  [features]\nb = []\n", {"a"}},
      {"[dependencies]\na = '1'\n[[bin]]\nname = 'tool'\n", {"a"}},
      {"[dependencies]\na = '1'\n[workspace.dependencies]\nw = '1'\n", {"a"}},
      {"[dependencies]\na = [\n'x',\n[features]\nf = []\n", {"a"}},  // an open array stops too
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cargo_toml(c.text), c.names) << c.text;
}

TEST(ParseCargoToml, SubTablesDeclareTheirDependency) {
  // A package pair in a sub-table renames it only with double quotes. A package key in a later
  // unrelated table is not applied back to foo.
  Case cases[] = {
      {"[dependencies.foo]\nversion = '1'\nfeatures = ['x']\n", {"foo"}},
      {"[dependencies.foo]\npackage = \"bar\"\nversion = '1'\n", {"bar"}},
      {"[dependencies.foo]\npackage = 'bar'\n", {"foo"}},
      {"[dev-dependencies.baz]\nversion = '1'\n[build-dependencies.cc]\nversion = '1'\n",
       {"baz", "cc"}},
      {"[target.'cfg(windows)'.dependencies.winapi]\nversion = '0.3'\n", {"winapi"}},
      {"[dependencies]\na = '1'\n[dependencies.foo]\nversion = '1'\n[dev-dependencies]\nb = '1'\n",
       {"a", "b", "foo"}},
      {"[dependencies.foo]\nversion = '1'\n[other]\npackage = \"not-foo\"\n", {"foo"}},
      {"[workspace.dependencies.w]\nversion = '1'\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cargo_toml(c.text), c.names) << c.text;
}

TEST(ParseCargoToml, UnbalancedInputNeverFails) {
  // Nothing is compared here; the parser only has to return for every hostile text without
  // throwing.
  for (const std::string& text : testing::hostile_texts()) parse_cargo_toml(text);
}

}  // namespace
}  // namespace tarnwick
