/*
 * Exercises the project scan. classify_file_name decides which file names are read and as which
 * kind. scan_project walks a root and maps each (ecosystem, name) key to the files that mention
 * it. run_scan looks those packages up against a FakeRegistry and orders the resulting findings.
 * The ScanTest fixture gives each test a fresh temporary root and a separate temporary home,
 * passed as the walk's user_dirs, and removes both afterwards.
 */
#include "core/scan.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/fake_registry.hpp"
#include "support/process.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::make_temp_dir;
using testing::write_file;

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_dir();
    home_ = make_temp_dir();
    // Both user_dirs entries lie under the temporary home, which TearDown removes with the root.
    options_.user_dirs = {home_, home_ + "/.config"};
  }
  void TearDown() override {
    fs::remove_all(root_);
    fs::remove_all(home_);
  }
  std::string root_, home_;
  WalkOptions options_;
};

TEST(Classify, FileNames) {
  struct Case {
    std::string_view name;
    std::optional<SourceKind> kind;
  } cases[] = {
      {"go.mod", SourceKind::GoMod},
      {"Cargo.toml", SourceKind::CargoManifest},
      {"pyproject.toml", SourceKind::Pyproject},
      {"requirements.txt", SourceKind::Requirements},
      {"requirements-dev.txt", SourceKind::Requirements},
      {"dev-requirements.txt", SourceKind::Requirements},
      {"constraints.txt", SourceKind::Requirements},
      {"REQUIREMENTS.TXT", std::nullopt},
      {"Requirements.txt", std::nullopt},
      {"requirements.in", std::nullopt},
      {"dev-constraints.txt", std::nullopt},
      {"base.txt", std::nullopt},
      {"package.json", std::nullopt},
      {"go.sum", std::nullopt},
      {"Cargo.lock", std::nullopt},
      {"Pipfile", std::nullopt},
      {"x.PY", std::nullopt},
      {"setup.py", SourceKind::PythonSource},
      {"types.pyi", SourceKind::PythonSource},
      {".py", std::nullopt},
      {"x.", std::nullopt},
      {"a.mts", SourceKind::JsSource},
      {"main.go", SourceKind::GoSource},
  };
  // Matching is exact and case-sensitive: "REQUIREMENTS.TXT" and "x.PY" get nothing. The
  // "-requirements"/"requirements-" forms are accepted, but "dev-constraints.txt" is not. A bare
  // extension like ".py", a trailing dot, and lock files such as go.sum or Cargo.lock are all
  // rejected.
  for (const auto& c : cases) EXPECT_EQ(classify_file_name(c.name), c.kind) << c.name;
}

TEST_F(ScanTest, CollectsPackagesPerEcosystemAndFile) {
  // The import name "yaml" is expected under the package "pyyaml", not "yaml".
  write_file(root_ + "/a.py", "import requests\nimport yaml\n");
  write_file(root_ + "/sub/b.py", "import requests\n");
  // The capitalised "Requests" here joins the same Pypi key as the lower-case imports.
  write_file(root_ + "/requirements.txt", "Requests==2.0\n");
  // The same name imported from JavaScript lands under Npm, a separate key from the Pypi one.
  write_file(root_ + "/web/app.js", "import requests from 'requests'\n");
  // README.md has no source kind, so it is neither read nor counted among the six files.
  write_file(root_ + "/README.md", "import requests\n");
  write_file(root_ + "/bad.py", "import \xFF\n");
  write_file(root_ + "/unreadable.py", "import flask\n");
  chmod((root_ + "/unreadable.py").c_str(), 0);
  auto scan = scan_project(root_, options_);
  ASSERT_TRUE(scan);
  // Counted before reading: the non-UTF-8 and the unreadable file count too.
  EXPECT_EQ(scan->files_scanned, 6u);
  const auto& pkgs = scan->packages;
  auto at = [&](Ecosystem e, std::string n) { return pkgs.at({e, n}); };
  EXPECT_EQ(at(Ecosystem::Pypi, "requests"),
            (FileSet{root_ + "/a.py", root_ + "/requirements.txt", root_ + "/sub/b.py"}));
  EXPECT_EQ(at(Ecosystem::Pypi, "pyyaml"), FileSet{root_ + "/a.py"});
  EXPECT_EQ(at(Ecosystem::Npm, "requests"), FileSet{root_ + "/web/app.js"});
  // A root user can read a mode-0 file, so the flask check only holds for other users.
  if (geteuid() != 0) {
    EXPECT_EQ(pkgs.count({Ecosystem::Pypi, "flask"}), 0u);
  }
}

TEST_F(ScanTest, EmptyMissingAndFileRoots) {
  auto empty = scan_project(root_, options_);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->files_scanned, 0u);
  EXPECT_TRUE(empty->packages.empty());
  // A missing root is expected to succeed with zero files rather than fail, since the result is
  // dereferenced unchecked.
  EXPECT_EQ(scan_project(root_ + "/missing", options_)->files_scanned, 0u);
  write_file(root_ + "/go.mod", "module x\nrequire github.com/spf13/cobra v1.0.0\n");
  // A file given as the root is scanned on its own and counts as one file.
  auto file = scan_project(root_ + "/go.mod", options_);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->files_scanned, 1u);
  ASSERT_EQ(file->packages.size(), 1u);
  EXPECT_EQ(file->packages.begin()->second, FileSet{root_ + "/go.mod"});
}

TEST_F(ScanTest, GitignoreOnlyInsideRepository) {
  write_file(root_ + "/.gitignore", ".venv/\n");
  write_file(root_ + "/.venv/lib/x.py", "import flask\n");
  write_file(root_ + "/node_modules/.ignore", "*\n");
  write_file(root_ + "/node_modules/m/index.js", "require('left-pad')\n");
  auto outside = scan_project(root_, options_);
  EXPECT_EQ(outside->packages.count({Ecosystem::Pypi, "flask"}), 1u);
  // node_modules content stays out even without a .git directory, so that exclusion does not
  // depend on being in a repository.
  EXPECT_EQ(outside->packages.count({Ecosystem::Npm, "left-pad"}), 0u);
  // Once .git exists, the root's .gitignore applies and ".venv/" hides flask.
  fs::create_directory(root_ + "/.git");
  auto inside = scan_project(root_, options_);
  EXPECT_EQ(inside->packages.count({Ecosystem::Pypi, "flask"}), 0u);
}

TEST_F(ScanTest, RunScanMixesVerdictsInReportOrder) {
  testing::FakeRegistry registry;
  // Every target without its own answer, such as the look-up for "reqeusts", gets a 404.
  registry.answer_others(testing::status_answer(404));
  registry.answer("/pypi/requests/json",
                  testing::json_answer(testing::pypi_document("2015-01-01T00:00:00Z",
                                                              "https://example.org/requests")));
  registry.answer("/expresss", testing::json_answer(testing::npm_document(
                                   "2015-01-01T00:00:00.000Z", "git+https://example.org/e.git")));
  // A server error is expected to give Unknown for "broken" rather than fail the whole scan.
  registry.answer("/pypi/broken/json", testing::status_answer(500));
  write_file(root_ + "/app.py", "import requests\nimport reqeusts\nimport broken\n");
  write_file(root_ + "/web/a.js", "import x from 'expresss'\n");
  Lookup lookup = testing::fake_lookup(registry);
  MorvikDb db = bootstrap_morvik_db();
  auto report = run_scan(root_, lookup, db, 0, options_);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->files_scanned, 2u);
  // Four packages: requests, reqeusts and broken under Pypi plus expresss under Npm.
  EXPECT_EQ(report->packages_seen, 4u);
  std::vector<std::pair<std::string, Verdict>> order;
  for (const auto& f : report->findings) order.emplace_back(f.name, f.bundle.verdict);
  // Findings are ordered Morvik, Lookalike, Unknown, Real, which differs from the order the
  // imports appear in the files.
  EXPECT_EQ(order, (std::vector<std::pair<std::string, Verdict>>{{"reqeusts", Verdict::Morvik},
                                                                 {"expresss", Verdict::Lookalike},
                                                                 {"broken", Verdict::Unknown},
                                                                 {"requests", Verdict::Real}}));
  EXPECT_EQ(registry.max_in_flight(), 1u);  // concurrency 0 counts as 1
  // One evaluation time for the whole scan.
  auto when = [](const ScanFinding& f) {
    // std::get throws if the first evidence is not RegistryExistence, so this also checks that
    // evidence comes first.
    return std::get<evidence::RegistryExistence>(f.bundle.evidence[0]).checked_at;
  };
  EXPECT_EQ(when(report->findings[0]), when(report->findings[3]));
}

}  // namespace
}  // namespace tarnwick
