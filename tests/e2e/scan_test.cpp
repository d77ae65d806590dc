// Runs `tarnwick scan` on a small project built in a scratch directory. Every look-up goes to a
// proxy that refuses connections, so each package is a failed look-up (UNKNOWN, WARN) and the
// output holds no time stamps: each format is compared byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using tarnwick::testing::make_temp_dir;
using tarnwick::testing::ProcessResult;
using tarnwick::testing::write_file;

// There are two scratch directories per test: home_ holds home, cache and config, and project_ is
// the scan root. project_ starts empty and is filled only by tests that call build_project.
class ScanCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = make_temp_dir();
    project_ = make_temp_dir();
  }
  void TearDown() override {
    fs::remove_all(home_);
    fs::remove_all(project_);
  }

  // Builds a repository whose ".gitignore" hides build/, with one package per ecosystem and
  // one package in five files.
  void build_project() {
    // Twelve files are written, and the reports count eight: Cargo.toml, go.mod, web/index.js,
    // requirements.txt and the four under src/. They leave out .git/HEAD, .gitignore, README.md
    // and build/generated.py.
    write_file(project_ + "/.git/HEAD", "ref: refs/heads/main\n");
    write_file(project_ + "/.gitignore", "build/\n");
    // Both flask imports sit where the reports find nothing, one under the ignored build/ and one
    // in a markdown file, so flask never appears as a package.
    write_file(project_ + "/build/generated.py", "import flask\n");
    write_file(project_ + "/README.md", "import flask\n");
    write_file(project_ + "/Cargo.toml",
               "[package]\nname = \"demo\"\n\n[dependencies]\nserde = \"1\"\n");
    write_file(project_ + "/go.mod",
               "module example.com/demo\n\ngo 1.21\n\nrequire github.com/spf13/cobra v1.8.0\n");
    write_file(project_ + "/web/index.js", "import React from 'react';\n");
    write_file(project_ + "/requirements.txt", "requests==2.31.0\n");
    // Four sources plus requirements.txt give requests five files, enough to show how each format
    // shortens a long file list.
    for (const char* name : {"a", "b", "c", "d"})
      write_file(project_ + "/src/" + name + ".py", "import requests\n");
  }

  // Runs the binary in the project with a scratch home and every look-up refused.
  ProcessResult scan(std::vector<std::string> args) const {
    // The fixed arguments go first, so each test's own arguments follow the scan subcommand. With
    // none given, the root is the working directory, printed as ".".
    args.insert(args.begin(), {TARNWICK_BINARY, "--no-cache", "scan"});
    // XDG_CONFIG_HOME is pointed into the scratch home as well, which the other suites do not do.
    return tarnwick::testing::run_process(
        args,
        {.env = {{"HOME", home_},
                 {"XDG_CACHE_HOME", home_ + "/cache"},
                 {"XDG_CONFIG_HOME", home_ + "/config"},
                 {"HTTPS_PROXY", "http://127.0.0.1:1"}},
         .unset = {"TARNWICK_DB", "https_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"},
         .cwd = project_});
  }

  std::string home_, project_;
};

// Packages appear in ecosystem order: cargo, go, npm, pypi. A list of five files shows the first
// three and then "(+2 more)", and paths keep the "./" of the root.
constexpr const char* kTerminal =
    "\n"
    "  Scanned 8 files in .\n"
    "  Resolved 4 unique packages\n"
    "\n"
    "  UNKNOWN=4\n"
    "\n"
    "  ? UNKNOWN      serde\n"
    "      seen in: ./Cargo.toml\n"
    "  ? UNKNOWN      github.com/spf13/cobra\n"
    "      seen in: ./go.mod\n"
    "  ? UNKNOWN      react\n"
    "      seen in: ./web/index.js\n"
    "  ? UNKNOWN      requests\n"
    "      seen in: ./requirements.txt, ./src/a.py, ./src/b.py  (+2 more)\n"
    "\n";

// A report with only warnings exits 1, while the empty project below exits 0.
TEST_F(ScanCommand, TerminalListsEveryPackageAsUnknownAndExitsOne) {
  build_project();
  ProcessResult r = scan({});
  EXPECT_EQ(r.out, kTerminal);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 1);
}

// Neither 0 nor the largest 64-bit unsigned value is rejected, and neither changes the output.
TEST_F(ScanCommand, ConcurrencyZeroAndTheLargestValueGiveTheSameReport) {
  build_project();
  for (const char* n : {"0", "1", "18446744073709551615"}) {
    ProcessResult r = scan({".", "--concurrency", n});
    EXPECT_EQ(r.out, kTerminal) << n;
    EXPECT_EQ(r.code, 1) << n;
  }
}

TEST_F(ScanCommand, JsonIsTheReportWithFailedLookupBundles) {
  build_project();
  ProcessResult r = scan({"-f", "json"});
  // Unlike the terminal report, JSON lists all five files for requests. Each failed look-up
  // becomes an UNKNOWN, WARN bundle with confidence 0.0, a null snapshot and link, and one note
  // naming the registry address requested.
  EXPECT_EQ(r.out, R"({
  "root": ".",
  "files_scanned": 8,
  "packages_seen": 4,
  "findings": [
    {
      "package": "serde",
      "ecosystem": "cargo",
      "files": [
        "./Cargo.toml"
      ],
      "bundle": {
        "name": "serde",
        "ecosystem": "cargo",
        "verdict": "UNKNOWN",
        "action": "WARN",
        "confidence": 0.0,
        "morvik_db_snapshot": null,
        "evidence": [
          {
            "signal": "note",
            "source": "lookup",
            "message": "registry lookup failed: requesting https://crates.io/api/v1/crates/serde"
          }
        ],
        "fixes": [],
        "explain_url": null,
        "risk_score": 0
      }
    },
    {
      "package": "github.com/spf13/cobra",
      "ecosystem": "go",
      "files": [
        "./go.mod"
      ],
      "bundle": {
        "name": "github.com/spf13/cobra",
        "ecosystem": "go",
        "verdict": "UNKNOWN",
        "action": "WARN",
        "confidence": 0.0,
        "morvik_db_snapshot": null,
        "evidence": [
          {
            "signal": "note",
            "source": "lookup",
            "message": "registry lookup failed: requesting https://proxy.golang.org/github.com/spf13/cobra/@v/list"
          }
        ],
        "fixes": [],
        "explain_url": null,
        "risk_score": 0
      }
    },
    {
      "package": "react",
      "ecosystem": "npm",
      "files": [
        "./web/index.js"
      ],
      "bundle": {
        "name": "react",
        "ecosystem": "npm",
        "verdict": "UNKNOWN",
        "action": "WARN",
        "confidence": 0.0,
        "morvik_db_snapshot": null,
        "evidence": [
          {
            "signal": "note",
            "source": "lookup",
            "message": "registry lookup failed: requesting https://registry.npmjs.org/react"
          }
        ],
        "fixes": [],
        "explain_url": null,
        "risk_score": 0
      }
    },
    {
      "package": "requests",
      "ecosystem": "pypi",
      "files": [
        "./requirements.txt",
        "./src/a.py",
        "./src/b.py",
        "./src/c.py",
        "./src/d.py"
      ],
      "bundle": {
        "name": "requests",
        "ecosystem": "pypi",
        "verdict": "UNKNOWN",
        "action": "WARN",
        "confidence": 0.0,
        "morvik_db_snapshot": null,
        "evidence": [
          {
            "signal": "note",
            "source": "lookup",
            "message": "registry lookup failed: requesting https://pypi.org/pypi/requests/json"
          }
        ],
        "fixes": [],
        "explain_url": null,
        "risk_score": 0
      }
    }
  ]
}
)");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 1);
}

// Returns one SARIF result of a failed look-up as the pretty log prints it, at its depth.
std::string unknown_result(const std::string& name, const std::string& ecosystem,
                           const std::string& uri) {
  // The message repeats the name and ecosystem that properties also hold, so both of those
  // placeholders occur twice.
  std::string text = R"x(        {
          "level": "warning",
          "locations": [
            {
              "physicalLocation": {
                "artifactLocation": {
                  "uri": "@URI@"
                }
              }
            }
          ],
          "message": {
            "text": "@NAME@ on @ECO@: could not reach registry; verdict unknown (verdict Unknown, action Warn)"
          },
          "properties": {
            "confidence": 0.0,
            "ecosystem": "@ECO@",
            "morvik_db_snapshot": null,
            "package": "@NAME@",
            "risk_score": 0
          },
          "ruleId": "tarnwick/unknown"
        })x";
  // Each placeholder is replaced at every occurrence, searching again from the start after each
  // change, and this ends only because no value contains the placeholder it replaces.
  for (const auto& [key, value] :
       {std::pair{"@URI@", uri}, std::pair{"@NAME@", name}, std::pair{"@ECO@", ecosystem}}) {
    // The keys are C strings, so string_view supplies their length for replace.
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
      text.replace(at, std::string_view(key).size(), value);
  }
  return text;
}

TEST_F(ScanCommand, SarifIsThePrettyLogWithOneResultPerFile) {
  build_project();
  std::string log = tarnwick::testing::read_file(TARNWICK_FIXTURES "/sarif_empty_log.json");
  // The fixture is the log an empty scan prints, and its empty results array is the one place
  // where the findings are spliced in.
  const std::string empty = "\"results\": [],";
  const auto at = log.find(empty);
  ASSERT_NE(at, std::string::npos);
  // SARIF gets one result per file rather than per package, so requests contributes five, and the
  // URIs drop the leading "./".
  std::vector<std::string> items = {unknown_result("serde", "cargo", "Cargo.toml"),
                                    unknown_result("github.com/spf13/cobra", "go", "go.mod"),
                                    unknown_result("react", "npm", "web/index.js")};
  for (const char* uri : {"requirements.txt", "src/a.py", "src/b.py", "src/c.py", "src/d.py"})
    items.push_back(unknown_result("requests", "pypi", uri));
  std::string results = "\"results\": [\n";
  // The comma goes before every item but the first, so the joined list has no trailing comma.
  for (std::size_t i = 0; i < items.size(); ++i) results += (i ? ",\n" : "") + items[i];
  // The closing bracket is put back at six spaces, followed by the comma that came after the empty
  // array.
  results += "\n      ],";
  log.replace(at, empty.size(), results);

  ProcessResult r = scan({"-f", "sarif"});
  EXPECT_EQ(r.out, log);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 1);
  // Locations are relative to the root, however the root is written.
  EXPECT_EQ(scan({project_, "-f", "sarif"}).out, log);
  EXPECT_EQ(scan({project_ + "/", "-f", "sarif"}).out, log);
}

TEST_F(ScanCommand, MarkdownIsPrintedExactlyAsRendered) {
  build_project();
  // Markdown also drops "./" and caps files at three plus a count, but writes the count without
  // parentheses. The summary opens with a warning sign, and the details block repeats each look-up
  // note.
  const std::string expected =
      "## Tarnwick scan\n"
      "\n"
      "\u26A0\uFE0F **0 block \u00B7 4 warn \u00B7 0 allow** across 4 packages in 8 files\n"
      "\n"
      "| Verdict | Package | Ecosystem | Did you mean | Files |\n"
      "|---|---|---|---|---|\n"
      "| \u2754 UNKNOWN | `serde` | `cargo` | \u2014 | `Cargo.toml` |\n"
      "| \u2754 UNKNOWN | `github.com/spf13/cobra` | `go` | \u2014 | `go.mod` |\n"
      "| \u2754 UNKNOWN | `react` | `npm` | \u2014 | `web/index.js` |\n"
      "| \u2754 UNKNOWN | `requests` | `pypi` | \u2014 | `requirements.txt`, `src/a.py`, "
      "`src/b.py`, +2 more |\n"
      "\n"
      "<details><summary>Why these verdicts?</summary>\n"
      "\n"
      "- **`serde`** (Unknown, confidence 0.00)\n"
      "  - note (lookup): registry lookup failed: requesting "
      "https://crates.io/api/v1/crates/serde\n"
      "- **`github.com/spf13/cobra`** (Unknown, confidence 0.00)\n"
      "  - note (lookup): registry lookup failed: requesting "
      "https://proxy.golang.org/github.com/spf13/cobra/@v/list\n"
      "- **`react`** (Unknown, confidence 0.00)\n"
      "  - note (lookup): registry lookup failed: requesting https://registry.npmjs.org/react\n"
      "- **`requests`** (Unknown, confidence 0.00)\n"
      "  - note (lookup): registry lookup failed: requesting "
      "https://pypi.org/pypi/requests/json\n"
      "\n"
      "</details>\n"
      "\n"
      "<sub>Tarnwick \u00B7 evidence-backed dependency firewall \u00B7 "
      "[docs](https://github.com/tarnwick/tarnwick)</sub>\n";
  ProcessResult r = scan({"-f", "markdown"});
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 1);
}

TEST_F(ScanCommand, EmptyDirectoryExitsZeroInEveryFormat) {
  // With nothing to scan, the terminal report keeps its header and an empty finding list, ends in
  // two blank lines and exits 0.
  ProcessResult terminal = scan({});
  EXPECT_EQ(terminal.out, "\n  Scanned 0 files in .\n  Resolved 0 unique packages\n\n\n");
  EXPECT_EQ(terminal.code, 0);
  ProcessResult json = scan({"-f", "json"});
  EXPECT_EQ(json.out,
            "{\n  \"root\": \".\",\n  \"files_scanned\": 0,\n  \"packages_seen\": 0,\n"
            "  \"findings\": []\n}\n");
  EXPECT_EQ(json.code, 0);
  ProcessResult sarif = scan({"-f", "sarif"});
  // The SARIF log of an empty scan is the fixture itself, which the SARIF test above builds on.
  EXPECT_EQ(sarif.out, tarnwick::testing::read_file(TARNWICK_FIXTURES "/sarif_empty_log.json"));
  EXPECT_EQ(sarif.code, 0);
  ProcessResult markdown = scan({"-f", "markdown"});
  // The empty report opens with a check mark where a report with warnings shows a warning sign.
  EXPECT_TRUE(markdown.out.starts_with("## Tarnwick scan\n\n\u2705 **0 block")) << markdown.out;
  EXPECT_EQ(markdown.code, 0);
  // A root that does not exist is an empty project too.
  ProcessResult missing = scan({"no-such-dir"});
  // The root name is printed exactly as given, without a "./".
  EXPECT_EQ(missing.out, "\n  Scanned 0 files in no-such-dir\n  Resolved 0 unique packages\n\n\n");
  EXPECT_EQ(missing.code, 0);
}

TEST_F(ScanCommand, JsonOfAPathThatIsNotUtf8PrintsNothingAndExitsThree) {
  // The byte \xFF makes the directory name invalid UTF-8.
  write_file(project_ + "/d\xFF/app.py", "import flask\n");
  // JSON output refuses the path outright: nothing is printed, not even a partial report, and the
  // exit code is 3.
  ProcessResult json = scan({"-f", "json"});
  EXPECT_EQ(json.out, "");
  EXPECT_EQ(json.err, "tarnwick: path contains invalid UTF-8 characters\n");
  EXPECT_EQ(json.code, 3);
  // The terminal report instead shows the bad byte as the U+FFFD replacement character and keeps
  // going, ending with exit 1.
  ProcessResult terminal = scan({});
  EXPECT_NE(terminal.out.find("      seen in: ./d\uFFFD/app.py\n"), std::string::npos)
      << terminal.out;
  EXPECT_EQ(terminal.code, 1);
}

}  // namespace
