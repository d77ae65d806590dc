/*
 * Checks that render_markdown turns a ScanReport into markdown text. The output has a heading and
 * a summary line counting block, warn and allow actions. That is followed either by a one-line
 * all-clear or by a table of the warned and blocked findings plus a collapsible evidence section,
 * and always by a fixed footer. report_of builds reports from findings made by the finding helper,
 * and first_row cuts one table row out of the output so cases can compare single cells. The tests
 * pin the summary emoji and counts, file cell shortening against the root, confidence rounding and
 * the label of each verdict.
 */
#include "core/markdown.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/project.hpp"
#include "support/scan_fixtures.hpp"

namespace tarnwick {
namespace {

using testing::finding;

// Both report forms end with this footer; building it from project_home_url keeps the expected
// text tied to that constant.
const std::string kFooter =
    "<sub>Tarnwick \u00B7 evidence-backed dependency firewall \u00B7 [docs](" +
    std::string(project_home_url) + ")</sub>\n";

// packages_seen is set to the number of findings, so "across N packages" equals the finding count.
// files_scanned and root are used as given, and root is what file paths are shortened against.
ScanReport report_of(std::vector<ScanFinding> findings, std::uint64_t files_scanned = 0,
                     const char* root = ".") {
  ScanReport r;
  r.root = root;
  r.files_scanned = files_scanned;
  r.packages_seen = findings.size();
  r.findings = std::move(findings);
  return r;
}

// Returns the table row of the report's first risky finding.
std::string first_row(const ScanReport& report) {
  std::string text = render_markdown(report);
  constexpr std::string_view kRule = "|---|---|---|---|---|\n";
  // The separator rule appears only in the full form, so a short-form report yields "".
  auto start = text.find(kRule);
  if (start == std::string::npos) return "";
  start += kRule.size();
  // The slice runs from just after the rule through the first row's newline.
  return text.substr(start, text.find('\n', start) + 1 - start);
}

// With no findings, or only allowed ones, the table and evidence section are left out. The second
// case shows both allowed findings counted as packages and files_scanned printed as given.
TEST(Markdown, CleanReportsTakeTheShortForm) {
  EXPECT_EQ(render_markdown(report_of({})),
            "## Tarnwick scan\n"
            "\n"
            "\u2705 **0 block \u00B7 0 warn \u00B7 0 allow** across 0 packages in 0 files\n"
            "\n"
            "No morvik, squatted, malicious, or lookalike packages detected.\n"
            "\n" +
                kFooter);
  auto reals = report_of({finding("requests", Ecosystem::Pypi, Verdict::Real, Action::Allow),
                          finding("express", Ecosystem::Npm, Verdict::Real, Action::Allow)},
                         1);
  EXPECT_EQ(render_markdown(reals),
            "## Tarnwick scan\n"
            "\n"
            "\u2705 **0 block \u00B7 0 warn \u00B7 2 allow** across 2 packages in 1 files\n"
            "\n"
            "No morvik, squatted, malicious, or lookalike packages detected.\n"
            "\n" +
                kFooter);
}

// Rows keep the report's order (morvik, api, lookalike, unknown), not grouped by verdict, and the
// allowed flask gets no row. The five files shrink to three plus "+2 more". "Did you mean" shows
// only the first fix, "requests", not "request". A failed lookup bundle renders with confidence
// 0.00 and a lookup note. One block among five findings gives the stop-sign emoji and 1/3/1
// counts.
TEST(Markdown, FullReportListsRiskyFindingsWithTheirEvidence) {
  ScanFinding morvik = finding("huggingface-cli", Ecosystem::Pypi, Verdict::Morvik, Action::Block,
                               {"./a.py", "./b.py", "./c.py", "./requirements.txt", "./z/d.py"});
  morvik.bundle.confidence = 0.99f;
  morvik.bundle.evidence.push_back(evidence::RegistryExistence{"pypi", false, DateTime{}});
  morvik.bundle.evidence.push_back(
      evidence::MorvikDbHit{"morvik-db", "morvik", "2024-02-13", std::nullopt, DateTime{}});
  ScanFinding lookalike =
      finding("reqests", Ecosystem::Pypi, Verdict::Lookalike, Action::Warn, {"./requirements.txt"});
  lookalike.bundle.confidence = 0.75f;
  lookalike.bundle.evidence.push_back(evidence::Lookalike{"popular-list", 1, "requests"});
  lookalike.bundle.fixes = {Fix{"requests", 0.9f}, Fix{"request", 0.5f}};
  ScanFinding failed = finding("left-pad", Ecosystem::Npm, Verdict::Unknown, Action::Warn);
  failed.bundle = failed_lookup_bundle("left-pad", Ecosystem::Npm, Error("timed out"));
  ScanFinding api = finding("a|b`c", Ecosystem::Go, Verdict::ApiMismatch, Action::Warn);
  auto report = report_of({morvik, api, lookalike, failed,
                           finding("flask", Ecosystem::Pypi, Verdict::Real, Action::Allow)},
                          9);
  EXPECT_EQ(render_markdown(report),
            "## Tarnwick scan\n"
            "\n"
            "\U0001F6D1 **1 block \u00B7 3 warn \u00B7 1 allow** across 5 packages in 9 files\n"
            "\n"
            "| Verdict | Package | Ecosystem | Did you mean | Files |\n"
            "|---|---|---|---|---|\n"
            "| \U0001F6D1 MORVIK | `huggingface-cli` | `pypi` | \u2014 | "
            "`a.py`, `b.py`, `c.py`, +2 more |\n"
            "| \u26A0\uFE0F API_MISMATCH | `a|b`c` | `go` | \u2014 | \u2014 |\n"
            "| \u26A0\uFE0F LOOKALIKE | `reqests` | `pypi` | `requests` | `requirements.txt` |\n"
            "| \u2754 UNKNOWN | `left-pad` | `npm` | \u2014 | \u2014 |\n"
            "\n"
            "<details><summary>Why these verdicts?</summary>\n"
            "\n"
            "- **`huggingface-cli`** (Morvik, confidence 0.99)\n"
            "  - registry_existence: pypi reports exists=false\n"
            "  - morvik_db_hit: status=morvik, first_observed=2024-02-13\n"
            "- **`a|b`c`** (ApiMismatch, confidence 0.50)\n"
            "- **`reqests`** (Lookalike, confidence 0.75)\n"
            "  - lookalike: edit_distance=1 from requests\n"
            "- **`left-pad`** (Unknown, confidence 0.00)\n"
            "  - note (lookup): registry lookup failed: timed out\n"
            "\n"
            "</details>\n"
            "\n" +
                kFooter);
}

// Warnings without any block switch the summary emoji from the check mark to the warning sign.
TEST(Markdown, SummaryEmojiFollowsTheHighestAction) {
  auto warn_only = report_of({finding("x", Ecosystem::Npm, Verdict::Lookalike, Action::Warn),
                              finding("y", Ecosystem::Npm, Verdict::Real, Action::Allow)},
                             2);
  EXPECT_TRUE(render_markdown(warn_only).starts_with(
      "## Tarnwick scan\n\n\u26A0\uFE0F **0 block \u00B7 1 warn \u00B7 1 allow** across 2 "
      "packages in 2 files\n\n| Verdict |"));
}

// Paths are sorted before the first three are kept, so reversed input still shows a, b, c. The
// root prefix and its separator are dropped, and a path equal to the root becomes an empty code
// span. A path outside the root stays absolute, spaces and '#' pass through, and a byte that is
// not valid UTF-8 is replaced in the output.
TEST(Markdown, FilesCellShowsThreePathsAndCountsTheRest) {
  struct Case {
    std::initializer_list<const char*> files;
    const char* root;
    std::string_view cell;
  } cases[] = {
      {{"./a", "./b", "./c"}, ".", "`a`, `b`, `c`"},
      {{"./a", "./b", "./c", "./d"}, ".", "`a`, `b`, `c`, +1 more"},
      {{"./e", "./d", "./c", "./b", "./a"}, ".", "`a`, `b`, `c`, +2 more"},
      {{"./src/app.py"}, ".", "`src/app.py`"},
      {{"/p/requirements.txt"}, "/p/requirements.txt", "``"},
      {{"/p/my app#1.py"}, "/p", "`my app#1.py`"},
      {{"/p/caf\xE9.py"}, "/q", "`/p/caf\xEF\xBF\xBD.py`"},
  };
  for (const auto& c : cases) {
    auto report = report_of(
        {finding("m", Ecosystem::Cargo, Verdict::Squatted, Action::Block, c.files)}, 1, c.root);
    EXPECT_EQ(first_row(report),
              fmt::format("| \U0001F6D1 SQUATTED | `m` | `cargo` | \u2014 | {} |\n", c.cell));
  }
}

// Rounding is applied to the value the float actually holds. 0.125 and 0.375 are exact in binary,
// so their ties go to the even digit: 0.12 and 0.38. 0.005f is stored just below 0.005 and falls
// to 0.00, while 0.675f and 0.995f are stored just above their halves and rise to 0.68 and 1.00.
TEST(Markdown, ConfidenceHasTwoDecimalsRoundedHalfToEven) {
  struct Case {
    float confidence;
    std::string_view text;
  } cases[] = {
      {0.0f, "0.00"},   {1.0f, "1.00"},   {0.9f, "0.90"},   {0.125f, "0.12"},
      {0.375f, "0.38"}, {0.995f, "1.00"}, {0.005f, "0.00"}, {0.675f, "0.68"},
  };
  for (const auto& c : cases) {
    ScanFinding f = finding("k", Ecosystem::Maven, Verdict::KnownMalicious, Action::Block);
    f.bundle.confidence = c.confidence;
    std::string text = render_markdown(report_of({f}));
    EXPECT_NE(text.find(fmt::format("- **`k`** (KnownMalicious, confidence {})\n", c.text)),
              std::string::npos)
        << c.confidence;
  }
}

// labels is indexed by each verdict's numeric value, so its order must follow the enumerators of
// Verdict. Every finding is given Action::Warn, so each verdict, REAL included, gets a table row
// to check.
TEST(Markdown, LabelsForEveryVerdict) {
  const std::string_view labels[] = {"\U0001F6D1 MORVIK",
                                     "\U0001F6D1 MALICIOUS",
                                     "\U0001F6D1 SQUATTED",
                                     "\U0001F6D1 COLLISION",
                                     "\u26A0\uFE0F API_MISMATCH",
                                     "\u26A0\uFE0F LOOKALIKE",
                                     "\u2705 REAL",
                                     "\u2754 UNKNOWN"};
  for (Verdict v : kAllVerdicts) {
    auto report = report_of({finding("n", Ecosystem::Npm, v, Action::Warn)});
    EXPECT_TRUE(first_row(report).starts_with(
        fmt::format("| {} | `n` |", labels[static_cast<std::size_t>(v)])))
        << verdict_text(v);
  }
}

}  // namespace
}  // namespace tarnwick
