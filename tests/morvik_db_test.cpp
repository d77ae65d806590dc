/*
 * Tests the package-status database: a built-in bootstrap set of four entries, lookup by name and
 * ecosystem, and load_morvik_db, which overlays JSON entry files found exactly two directory
 * levels under a root. Loading keeps the plain bootstrap when no file qualifies and appends
 * "+disk:N" to the snapshot id after reading N files. It fails as a whole on a root that is not a
 * directory or on any file that does not parse. parse_morvik_entry is checked on its own for exact
 * error texts with line and column.
 */
#include "core/morvik_db.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "support/process.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::make_temp_dir;
using testing::write_file;

// Builds an entry by plain text substitution, so names passed here must not contain quotes or
// backslashes; ecosystem and status default to pypi and morvik.
std::string entry(std::string_view name, std::string_view eco = "pypi",
                  std::string_view status = "morvik") {
  return fmt::format(R"({{"name":"{}","ecosystem":"{}","status":"{}"}})", name, eco, status);
}

// Each test gets a fresh temporary root that is deleted afterwards, so files written by one test
// never reach another.
class MorvikDbLoad : public ::testing::Test {
 protected:
  void SetUp() override { root_ = make_temp_dir(); }
  void TearDown() override { fs::remove_all(root_); }
  std::string root_;
};

TEST(MorvikDb, BootstrapAndLookup) {
  MorvikDb db = bootstrap_morvik_db();
  EXPECT_EQ(db.snapshot_id(), "2026-05-03-bootstrap");
  EXPECT_EQ(db.size(), 4u);
  // Lookup ignores letter case, so this mixed-case spelling is found, but a hyphen and an
  // underscore are not treated as the same, and entries are keyed by ecosystem too.
  const MorvikEntry* e = morvik_db_get(db, "HuggingFace-CLI", Ecosystem::Pypi);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->status, MorvikStatus::Squatted);
  EXPECT_EQ(e->did_you_mean, (std::vector<std::string>{"huggingface_hub", "huggingface-hub"}));
  EXPECT_EQ(morvik_db_get(db, "huggingface_cli", Ecosystem::Pypi), nullptr);
  EXPECT_NE(morvik_db_get(db, "React-CodeShift", Ecosystem::Npm), nullptr);
  EXPECT_EQ(morvik_db_get(db, "react-codeshift", Ecosystem::Pypi), nullptr);
  EXPECT_EQ(morvik_status_text(MorvikStatus::Malicious), "Malicious");
}

TEST_F(MorvikDbLoad, MissingOrEmptyRootGivesBootstrap) {
  auto missing = load_morvik_db(root_ + "/nope");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->snapshot_id(), "2026-05-03-bootstrap");
  // A file directly under the root is only one level down and is not read, so the result is still
  // the bootstrap with no disk suffix.
  write_file(root_ + "/file-at-level1.json", entry("x"));
  auto empty = load_morvik_db(root_);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->snapshot_id(), "2026-05-03-bootstrap");
  EXPECT_EQ(empty->size(), 4u);
}

TEST_F(MorvikDbLoad, OnlyRegularJsonFilesTwoLevelsDown) {
  write_file(root_ + "/a/b/one.json", entry("one"));
  write_file(root_ + "/a/b/two.tar.json", entry("two"));
  write_file(root_ + "/a/b/.json", entry("dotjson"));
  write_file(root_ + "/a/b/upper.JSON", entry("upper"));
  write_file(root_ + "/a/b/c/deep.json", entry("deep"));
  write_file(root_ + "/a/shallow.json", entry("shallow"));
  write_file(root_ + "/elsewhere/x/linked.json", entry("linked"));
  fs::create_directory_symlink(root_ + "/elsewhere", root_ + "/link1");
  fs::create_symlink(root_ + "/a/b/one.json", root_ + "/a/b/link.json");
  // Only one.json, two.tar.json and linked.json qualify: ".json" has no stem, upper.JSON has the
  // wrong case, deep and shallow sit at the wrong depth, and both symlinks are passed over, giving
  // disk:3.
  auto db = load_morvik_db(root_);
  ASSERT_TRUE(db) << db.error().text();
  // elsewhere/x/linked.json is a real two-level file; only the link to it is skipped.
  EXPECT_EQ(db->snapshot_id(), "2026-05-03-bootstrap+disk:3");
  for (std::string_view name : {"one", "two", "linked"}) {
    EXPECT_NE(morvik_db_get(*db, name, Ecosystem::Pypi), nullptr) << name;
  }
  for (std::string_view name : {"dotjson", "upper", "deep", "shallow"}) {
    EXPECT_EQ(morvik_db_get(*db, name, Ecosystem::Pypi), nullptr) << name;
  }
}

TEST_F(MorvikDbLoad, SymlinkedLevelOneDirectoryIsIgnored) {
  std::string other = make_temp_dir();
  write_file(other + "/x/e.json", entry("viaLink"));
  fs::create_directory_symlink(other, root_ + "/link");
  auto db = load_morvik_db(root_);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->snapshot_id(), "2026-05-03-bootstrap");
  fs::remove_all(other);
}

TEST_F(MorvikDbLoad, ReplacingEntryCountsAndReplaces) {
  write_file(
      root_ + "/p/q/hf.json",
      R"({"name":"HuggingFace-Cli","ecosystem":"pypi","status":"malicious","extra":[1,{}]})");
  auto db = load_morvik_db(root_);
  ASSERT_TRUE(db);
  // The file's name matches a bootstrap entry if case is ignored, so it replaces that entry: size
  // stays 4 while the disk count still reads 1, and the unknown "extra" field is ignored.
  EXPECT_EQ(db->size(), 4u);
  EXPECT_EQ(db->snapshot_id(), "2026-05-03-bootstrap+disk:1");
  const MorvikEntry* e = morvik_db_get(*db, "huggingface-cli", Ecosystem::Pypi);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->status, MorvikStatus::Malicious);
  // The replacement takes the file's fields whole, so the bootstrap suggestions do not carry over.
  EXPECT_TRUE(e->did_you_mean.empty());
}

TEST_F(MorvikDbLoad, Failures) {
  std::string file = root_ + "/plain";
  write_file(file, "x");
  auto not_dir = load_morvik_db(file);
  ASSERT_FALSE(not_dir);
  EXPECT_EQ(not_dir.error().text(), "reading morvik-db root: Not a directory");

  // Ecosystem names must match the lowercase spelling exactly, and one bad file fails the load
  // with its path in the message.
  write_file(root_ + "/a/b/bad.json", entry("x", "PyPI"));
  auto bad = load_morvik_db(root_);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(),
            "parsing " + root_ +
                "/a/b/bad.json: unknown variant `PyPI`, expected one of `pypi`, `npm`, `cargo`, "
                "`go`, `maven` at line 1 column 30");
}

TEST(MorvikEntryJson, Errors) {
  EXPECT_EQ(parse_morvik_entry(R"({"name":"x","ecosystem":"npm"})").error().text(),
            "missing field `status` at line 1 column 30");
  EXPECT_EQ(parse_morvik_entry("[]").error().text(),
            "invalid type: sequence, expected struct MorvikEntry at line 1 column 2");
  EXPECT_EQ(parse_morvik_entry(R"({"name":"x","ecosystem":"npm","status":"bad"})").error().text(),
            "unknown variant `bad`, expected one of `morvik`, `squatted`, `malicious` at line 1 "
            "column 44");
  EXPECT_FALSE(parse_morvik_entry(entry("x") + " x"));
  auto ok = parse_morvik_entry(
      R"({"name":"x","ecosystem":"go","status":"squatted","first_observed":null,"did_you_mean":["y"]})");
  ASSERT_TRUE(ok);
  // A null first_observed reads as an empty optional rather than as an error.
  EXPECT_FALSE(ok->first_observed);
  EXPECT_EQ(ok->did_you_mean, std::vector<std::string>{"y"});
}

}  // namespace
}  // namespace tarnwick
