/*
 * Checks the SARIF 2.1.0 log built from a ScanReport. The tests cover which findings become
 * results, each result's rule id, level, message and properties, and how file paths become URIs
 * relative to the report root. report_of wraps findings in a report with fixed counts, so whole
 * logs can be compared with a golden file. The last test runs two external schema validators on a
 * log with one finding per verdict, skipping when they are not installed. It also confirms that
 * both validators reject deliberately broken logs.
 */
#include "core/sarif.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "support/process.hpp"
#include "support/scan_fixtures.hpp"

namespace tarnwick {
namespace {

using testing::finding;

// files_scanned is fixed at 7 and packages_seen copies the number of findings.
ScanReport report_of(std::vector<ScanFinding> findings, const char* root = ".") {
  ScanReport r;
  r.root = root;
  r.files_scanned = 7;
  r.packages_seen = findings.size();
  r.findings = std::move(findings);
  return r;
}

TEST(Sarif, ReportWithoutFindingsHasTheSevenRulesAndNoResults) {
  std::string golden = testing::read_file(TARNWICK_FIXTURES "/sarif_empty_log.json");
  ASSERT_FALSE(golden.empty());
  // The golden file ends in a newline that dump(2) does not write, hence the appended newline.
  EXPECT_EQ(write_sarif(report_of({})).dump(2) + "\n", golden);
  // Allow findings and Real findings never become results, whatever the other field says.
  auto quiet = report_of({
      finding("a", Ecosystem::Npm, Verdict::Real, Action::Allow, {"./a.js"}),
      finding("b", Ecosystem::Npm, Verdict::Real, Action::Block, {"./b.js"}),
      finding("c", Ecosystem::Npm, Verdict::Real, Action::Warn),
      finding("d", Ecosystem::Npm, Verdict::Morvik, Action::Allow, {"./d.js"}),
  });
  // This log matches the empty golden although packages_seen is 4 here, so that count does not
  // reach the log. Only findings that are neither Real nor Allow produce results.
  EXPECT_EQ(write_sarif(quiet).dump(2) + "\n", golden);
}

TEST(Sarif, OneResultPerFileAndOneWithoutLocationForNoFiles) {
  ScanFinding morvik = finding("huggingface-cli", Ecosystem::Pypi, Verdict::Morvik, Action::Block,
                               {"./requirements.txt", "./src/app.py"});
  morvik.bundle.confidence = 0.99f;
  morvik.bundle.risk_score = 95;
  morvik.bundle.morvik_db_snapshot = "2026-05-03-bootstrap";
  ScanFinding failed = finding("left-pad", Ecosystem::Npm, Verdict::Unknown, Action::Warn);
  failed.bundle = failed_lookup_bundle("left-pad", Ecosystem::Npm, Error("timed out"));
  // A finding with two files gives two results that differ only in location, with the leading ./
  // dropped from each URI. A finding with no files gives one result with no locations key at all.
  // The failed lookup's missing snapshot prints as null, and its confidence prints as 0.0.
  auto report = report_of({morvik, failed});
  EXPECT_EQ(sarif_results(report).dump(2), R"json([
  {
    "level": "error",
    "locations": [
      {
        "physicalLocation": {
          "artifactLocation": {
            "uri": "requirements.txt"
          }
        }
      }
    ],
    "message": {
      "text": "huggingface-cli on pypi: package not found on the registry (verdict Morvik, action Block)"
    },
    "properties": {
      "confidence": 0.9900000095367432,
      "ecosystem": "pypi",
      "morvik_db_snapshot": "2026-05-03-bootstrap",
      "package": "huggingface-cli",
      "risk_score": 95
    },
    "ruleId": "tarnwick/morvik"
  },
  {
    "level": "error",
    "locations": [
      {
        "physicalLocation": {
          "artifactLocation": {
            "uri": "src/app.py"
          }
        }
      }
    ],
    "message": {
      "text": "huggingface-cli on pypi: package not found on the registry (verdict Morvik, action Block)"
    },
    "properties": {
      "confidence": 0.9900000095367432,
      "ecosystem": "pypi",
      "morvik_db_snapshot": "2026-05-03-bootstrap",
      "package": "huggingface-cli",
      "risk_score": 95
    },
    "ruleId": "tarnwick/morvik"
  },
  {
    "level": "warning",
    "message": {
      "text": "left-pad on npm: could not reach registry; verdict unknown (verdict Unknown, action Warn)"
    },
    "properties": {
      "confidence": 0.0,
      "ecosystem": "npm",
      "morvik_db_snapshot": null,
      "package": "left-pad",
      "risk_score": 0
    },
    "ruleId": "tarnwick/unknown"
  }
])json");
  // The writer puts the results into the one run, in the same order.
  EXPECT_EQ(write_sarif(report)["runs"][0]["results"], sarif_results(report));
}

TEST(Sarif, RuleFollowsTheVerdictAndLevelTheAction) {
  struct Case {
    Verdict verdict;
    std::string_view rule;
  } cases[] = {
      {Verdict::Morvik, "tarnwick/morvik"},
      {Verdict::KnownMalicious, "tarnwick/known-malicious"},
      {Verdict::Squatted, "tarnwick/squatted"},
      {Verdict::InternalCollision, "tarnwick/internal-collision"},
      {Verdict::ApiMismatch, "tarnwick/api-mismatch"},
      {Verdict::Lookalike, "tarnwick/lookalike"},
      {Verdict::Unknown, "tarnwick/unknown"},
  };
  for (const auto& c : cases) {
    // For each verdict and both non-Allow actions, the rule id comes from the verdict and the
    // level from the action alone: Block gives error and Warn gives warning. sarif_reasons is
    // indexed by the verdict's numeric value, so its order must follow the Verdict enumerators.
    for (Action action : {Action::Warn, Action::Block}) {
      auto results = sarif_results(report_of({finding("p", Ecosystem::Go, c.verdict, action)}));
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0]["ruleId"], c.rule);
      EXPECT_EQ(results[0]["level"], action == Action::Block ? "error" : "warning") << c.rule;
      EXPECT_EQ(results[0]["message"]["text"],
                fmt::format("p on go: {} (verdict {}, action {})",
                            sarif_reasons[static_cast<std::size_t>(c.verdict)],
                            verdict_debug_text(c.verdict), action_debug_text(action)));
    }
  }
}

TEST(Sarif, MessageNamesOnlyTheFirstFix) {
  ScanFinding f = finding("reqests", Ecosystem::Pypi, Verdict::Lookalike, Action::Warn);
  f.bundle.fixes = {Fix{"requests", 0.9f}, Fix{"requestz", 0.5f}};
  auto results = sarif_results(report_of({f}));
  // Only the first fix is named, appended after the closing parenthesis; the second fix is
  // ignored.
  EXPECT_EQ(results[0]["message"]["text"],
            "reqests on pypi: name is within edit distance of a popular package (verdict "
            "Lookalike, action Warn). Did you mean: requests");
}

TEST(Sarif, PropertiesWidenTheConfidence) {
  struct Case {
    float confidence;
    std::string_view printed;
  } cases[] = {
      {0.9f, "0.8999999761581421"},
      {0.99f, "0.9900000095367432"},
      {0.75f, "0.75"},
      {0.0f, "0.0"},
      {1.0f, "1.0"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  // The float confidence is widened to double before printing, so 0.9f shows all its binary digits
  // while 0.75f, exact in binary, stays short. Non-finite values become null.
  for (const auto& c : cases) {
    ScanFinding f = finding("x", Ecosystem::Maven, Verdict::Squatted, Action::Block);
    f.bundle.confidence = c.confidence;
    EXPECT_EQ(sarif_properties(f)["confidence"].dump(), c.printed);
  }
  ScanFinding f = finding("g:a", Ecosystem::Maven, Verdict::Squatted, Action::Block);
  f.bundle.risk_score = 255;
  f.bundle.confidence = 0.5f;
  // risk_score 255 prints as is, and the keys come out sorted because nlohmann orders object keys.
  EXPECT_EQ(sarif_properties(f).dump(),
            R"({"confidence":0.5,"ecosystem":"maven","morvik_db_snapshot":null,)"
            R"("package":"g:a","risk_score":255})");
}

TEST(Sarif, UrisAreRelativeToTheRoot) {
  struct Case {
    const char* root;
    const char* file;
    std::string_view uri;
  } cases[] = {
      {".", "./src/app.py", "src/app.py"},
      {"/work/proj", "/work/proj/pkg/main.go", "pkg/main.go"},
      {"/work/proj/go.mod", "/work/proj/go.mod", ""},
      // Bytes that a URI path cannot hold are escaped; invalid UTF-8 shows as U+FFFD first.
      {"proj", "proj/caf\xE9.py", "caf%EF%BF%BD.py"},
      {"proj", "proj/caf\xC3\xA9.py", "caf%C3%A9.py"},
      {".", "./my app/a#1?.py", "my%20app/a%231%3F.py"},
      {".", "./100%.py", "100%25.py"},
      {".", "./c:d/[x].py", "c%3Ad/%5Bx%5D.py"},
      {".", "./a-b_c~d/e!$&'()*+,;=@.js", "a-b_c~d/e!$&'()*+,;=@.js"},
  };
  // Each file is made relative to the root, so a root naming the file itself gives an empty URI.
  // Characters outside the URI path set, such as space, #, ?, %, : and brackets, are
  // percent-encoded per UTF-8 byte, while unreserved and sub-delimiter characters stay. dump(2)
  // throws on invalid UTF-8, so it not throwing shows the bad byte was replaced first.
  for (const auto& c : cases) {
    auto report =
        report_of({finding("m", Ecosystem::Go, Verdict::Morvik, Action::Block, {c.file})}, c.root);
    auto log = write_sarif(report);
    EXPECT_EQ(
        log["runs"][0]["results"][0]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
        c.uri);
    EXPECT_NO_THROW(log.dump(2));
  }
}

// The schema validators come from npm (scripts/install-sarif-validator.sh); the test is skipped
// where they are not installed.
std::filesystem::path validator_dir() {
  const char* dir = std::getenv("TARNWICK_SARIF_VALIDATOR_DIR");
  // TARNWICK_SARIF_VALIDATOR_DIR overrides the default install directory.
  return dir != nullptr ? dir : "/opt/sarif-multitool";
}

std::filesystem::path multitool() {
  return validator_dir() / "node_modules/@microsoft/sarif-multitool-linux/Sarif.Multitool";
}
std::filesystem::path schema() {
  return validator_dir() / "node_modules/@microsoft/sarif-multitool-linux/sarif-2.1.0.json";
}
std::filesystem::path ajv() {
  return validator_dir() / "node_modules/.bin/ajv";
}

// Returns the errors the multitool reports on a log, one per line ("" when it passes).
std::string multitool_errors(const std::string& dir, const std::string& log) {
  std::string out = dir + "/validation.sarif";
  auto r = testing::run_process(
      {multitool().string(), "validate", log, "-o", out, "--log", "ForceOverwrite"});
  // A nonzero exit returns the tool's own output as the error text, so the test failure shows why
  // the tool failed.
  if (r.code != 0) return "multitool failed: " + r.out + r.err;
  auto report = nlohmann::json::parse(testing::read_file(out), nullptr, false);
  if (report.is_discarded()) return "unreadable validation log";
  std::string errors;
  for (const auto& result : report["runs"][0]["results"]) {
    // The multitool records its findings as a SARIF log of its own. Only results at level error
    // count, and a result with no level is treated as a warning.
    if (result.value("level", "warning") == "error") errors += result.dump() + "\n";
  }
  return errors;
}

// Returns ajv's verdict on a log against the SARIF 2.1.0 schema (exit code 0 when valid).
testing::ProcessResult ajv_check(const std::string& log) {
  // The schema file ships in the multitool package. --spec=draft2020 selects that JSON Schema
  // draft, and the ajv-formats plugin lets format keywords be checked.
  return testing::run_process({ajv().string(), "validate", "--spec=draft2020", "-c", "ajv-formats",
                               "-s", schema().string(), "-d", log, "--errors=text"});
}

TEST(SarifSchema, LogValidatesAgainstSarif210) {
  // Both tools are required, since each can miss what the other catches, as the end of this test
  // shows.
  if (!std::filesystem::exists(multitool()) || !std::filesystem::exists(ajv())) {
    GTEST_SKIP() << "SARIF validators not installed in " << validator_dir();
  }
  if (testing::run_process({"/usr/bin/env", "node", "--version"}).code != 0) {
    GTEST_SKIP() << "node is not installed; ajv needs it";
  }
  std::vector<ScanFinding> findings;
  // Each verdict gets one Block finding with three files (one with a multi-byte name, one with a
  // space and #), a fix and a snapshot. Every result shape and URI escape therefore appears in the
  // validated log.
  for (Verdict v : kAllVerdicts) {
    ScanFinding f = finding(fmt::format("pkg-{}", verdict_text(v)), Ecosystem::Npm, v,
                            Action::Block, {"./src/a.js", "./src/\xC3\xA9.ts", "./my dir/b#1.js"});
    f.bundle.fixes.push_back(Fix{"express", 0.9f});
    f.bundle.morvik_db_snapshot = "2026-05-03-bootstrap";
    findings.push_back(std::move(f));
  }
  // The last finding adds a warning with no location and a NaN confidence, which must serialise as
  // schema-valid null.
  findings.push_back(finding("@scope/x", Ecosystem::Npm, Verdict::Unknown, Action::Warn));
  findings.back().bundle.confidence = std::numeric_limits<float>::quiet_NaN();
  std::string dir = testing::make_temp_dir();
  // ajv reads the data format from the file extension.
  std::string log = dir + "/scan.sarif.json";
  testing::write_file(log, write_sarif(report_of(std::move(findings))).dump(2) + "\n");

  auto r = ajv_check(log);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(multitool_errors(dir, log), "");

  // Both validators must notice a log that breaks the schema, or a pass above means nothing.
  auto unknown_key = write_sarif(report_of({}));
  // An unknown property under a run must be rejected by both validators.
  unknown_key["runs"][0]["bogus"] = true;
  std::string bad = dir + "/broken.sarif.json";
  testing::write_file(bad, unknown_key.dump(2));
  EXPECT_NE(ajv_check(bad).code, 0);
  EXPECT_NE(multitool_errors(dir, bad), "");
  // The multitool lets a value outside an enumeration through silently; ajv does not.
  auto bad_level = write_sarif(report_of({}));
  // fatal is not one of the allowed level values.
  bad_level["runs"][0]["tool"]["driver"]["rules"][0]["defaultConfiguration"]["level"] = "fatal";
  testing::write_file(bad, bad_level.dump(2));
  EXPECT_NE(ajv_check(bad).code, 0);
  // Runs even after a failed expectation above, since EXPECT does not stop the test.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarnwick
