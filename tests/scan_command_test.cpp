/*
 * Checks the scan command's output layer: scan_terminal_text renders a ScanReport as indented
 * text, format_scan_report chooses between terminal and JSON output and can fail, and
 * scan_exit_code turns the findings' actions into a process exit code. Each test builds its report
 * with report_of from findings made by the fixtures' finding helper, so it controls the summary
 * counts, the root and the input order of findings.
 */
#include "cli/scan_command.hpp"

#include <gtest/gtest.h>

#include "support/scan_fixtures.hpp"

namespace tarnwick {
namespace {

using testing::finding;

// Sets packages_seen to the number of findings, so each finding counts as one unique package in
// the "Resolved" line; the root defaults to "." as in the expected texts.
ScanReport report_of(std::vector<ScanFinding> findings, std::uint64_t files_scanned,
                     const char* root = ".") {
  ScanReport r;
  r.root = root;
  r.files_scanned = files_scanned;
  r.packages_seen = findings.size();
  r.findings = std::move(findings);
  return r;
}

TEST(ScanTerminalText, EmptyReportIsTheTwoSummaryLinesBetweenEmptyLines) {
  EXPECT_EQ(scan_terminal_text(report_of({}, 0)),
            "\n  Scanned 0 files in .\n  Resolved 0 unique packages\n\n\n");
}

TEST(ScanTerminalText, ListsEveryFindingWithItsFilesAndFirstFix) {
  ScanFinding lookalike = finding("reqests", Ecosystem::Pypi, Verdict::Lookalike, Action::Warn,
                                  {"./a.py", "./b.py", "./c.py"});
  lookalike.bundle.fixes = {{"requests", 0.7f}, {"request", 0.5f}};
  ScanFinding five =
      finding("requests", Ecosystem::Pypi, Verdict::Real, Action::Allow,
              {"./src/e.py", "./src/d.py", "./requirements.txt", "./src/a/x.py", "./src/c.py"});
  ScanFinding four = finding("express", Ecosystem::Npm, Verdict::Real, Action::Allow,
                             {"./w/1.js", "./w/2.js", "./w/3.js", "./w/4.js"});
  // A finding built without files gets no "seen in" line.
  ScanFinding bare = finding("zzz", Ecosystem::Pypi, Verdict::Real, Action::Allow);
  // This path holds a byte that is not UTF-8; the terminal text shows it as U+FFFD instead of
  // failing.
  ScanFinding odd = finding("x", Ecosystem::Go, Verdict::Morvik, Action::Block, {"./d\xFF/m.go"});
  auto report = report_of({odd, lookalike, four, five, bare}, 12);
  // The findings come out MORVIK, then LOOKALIKE, then REAL by name, whatever the input order.
  // Files are sorted and cut to three with a "(+N more)" tail, so five files give three plus "(+2
  // more)". Only the first fix shows, with 0.7f printed as 0.70.
  EXPECT_EQ(scan_terminal_text(report),
            "\n"
            "  Scanned 12 files in .\n"
            "  Resolved 5 unique packages\n"
            "\n"
            "  LOOKALIKE=1  MORVIK=1  REAL=3\n"
            "\n"
            "  \u2717 MORVIK       x\n"
            "      seen in: ./d\uFFFD/m.go\n"
            "  ! LOOKALIKE    reqests\n"
            "      seen in: ./a.py, ./b.py, ./c.py\n"
            "      did you mean: requests (confidence 0.70)\n"
            "  \u2713 REAL         express\n"
            "      seen in: ./w/1.js, ./w/2.js, ./w/3.js  (+1 more)\n"
            "  \u2713 REAL         requests\n"
            "      seen in: ./requirements.txt, ./src/a/x.py, ./src/c.py  (+2 more)\n"
            "  \u2713 REAL         zzz\n"
            "\n");
}

TEST(ScanTerminalText, ShowsTheRootAsGivenWithReplacementCharacters) {
  auto report = report_of({}, 3, "/tmp/pr\xC3oj/");
  EXPECT_EQ(scan_terminal_text(report),
            "\n  Scanned 3 files in /tmp/pr\uFFFDoj/\n  Resolved 0 unique packages\n\n\n");
}

TEST(FormatScanReport, JsonRefusesPathsThatAreNotUtf8) {
  auto bad_file =
      report_of({finding("x", Ecosystem::Pypi, Verdict::Unknown, Action::Warn, {"./\xFF.py"})}, 1);
  auto bad_root = report_of({}, 0, "\xFF");
  // A bad file path and a bad root both make JSON fail with the same message, while terminal
  // output of the same report still succeeds.
  for (const ScanReport* report : {&bad_file, &bad_root}) {
    auto text = format_scan_report(*report, OutputFormat::Json);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().text(), "path contains invalid UTF-8 characters");
    EXPECT_TRUE(format_scan_report(*report, OutputFormat::Terminal));
  }
}

TEST(ScanExitCode, IsTheHighestActionWhateverTheOrder) {
  struct Case {
    std::vector<Action> actions;
    std::uint8_t code;
  };
  // No findings or only Allow give 0, any Warn gives 1, any Block gives 2; the Block case lists it
  // between Warn and Allow to show order does not matter.
  const Case cases[] = {
      {{}, 0},
      {{Action::Allow, Action::Allow}, 0},
      {{Action::Allow, Action::Warn}, 1},
      {{Action::Warn, Action::Block, Action::Allow}, 2},
  };
  for (const Case& c : cases) {
    std::vector<ScanFinding> findings;
    for (Action a : c.actions) findings.push_back(finding("p", Ecosystem::Npm, Verdict::Real, a));
    // The streamed size tells which case failed.
    EXPECT_EQ(scan_exit_code(report_of(std::move(findings), 0)), c.code) << c.actions.size();
  }
}

}  // namespace
}  // namespace tarnwick
