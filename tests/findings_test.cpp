/*
 * Tests the ordering, counting, path and JSON helpers for scan findings. ordered_findings() lists
 * findings already in the expected order, one neighbouring pair per rule; the tests check
 * compare_results pair by pair, then give reversed and shuffled copies to both sort functions and
 * compare the key lists that keys() builds. The path helpers are checked on tables of spellings:
 * PathOrder for order and equality, relative_to_root for stripping a root. The JSON tests compare
 * the whole output of write_scan_report_json, including its errors for paths that are not UTF-8
 * and for bundles that cannot be written.
 */
#include "core/findings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/util/time.hpp"
#include "support/scan_fixtures.hpp"

namespace tarnwick {
namespace {

using testing::finding;

// Names each finding "action ecosystem name" so a whole order reads as one list.
std::vector<std::string> keys(std::span<const ScanFinding> findings) {
  std::vector<std::string> out;
  for (const ScanFinding& f : findings) {
    out.push_back(std::string(action_text(f.bundle.action)) + " " +
                  std::string(ecosystem_text(f.ecosystem)) + " " + f.name);
  }
  return out;
}

// Every ordering rule: action first, ecosystem text, then name bytes ("@" < "E" < "e").
std::vector<ScanFinding> ordered_findings() {
  // The action decides first: BLOCK, then WARN, then ALLOW. Within WARN the ecosystem text sorts
  // cargo < go < maven < npm < pypi, and then names compare as bytes: "@" (0x40) < "E" (0x45) <
  // "e" (0x65), "express" comes before "expresss" as its prefix, and the name starting with byte
  // 0xC3 comes after every ASCII name. The verdict plays no part, since the LOOKALIKE reqests sits
  // between two UNKNOWNs.
  return {
      finding("zzz", Ecosystem::Pypi, Verdict::Morvik, Action::Block),
      finding("a", Ecosystem::Cargo, Verdict::Lookalike, Action::Warn),
      finding("a", Ecosystem::Go, Verdict::Unknown, Action::Warn),
      finding("a", Ecosystem::Maven, Verdict::Unknown, Action::Warn),
      finding("@scope/x", Ecosystem::Npm, Verdict::Unknown, Action::Warn),
      finding("Express", Ecosystem::Npm, Verdict::Unknown, Action::Warn),
      finding("express", Ecosystem::Npm, Verdict::Unknown, Action::Warn),
      finding("expresss", Ecosystem::Npm, Verdict::Lookalike, Action::Warn),
      finding("req", Ecosystem::Pypi, Verdict::Unknown, Action::Warn),
      finding("reqests", Ecosystem::Pypi, Verdict::Lookalike, Action::Warn),
      finding("requests", Ecosystem::Pypi, Verdict::Unknown, Action::Warn),
      finding("\xC3\xA9", Ecosystem::Pypi, Verdict::Unknown, Action::Warn),
      finding("aaa", Ecosystem::Cargo, Verdict::Real, Action::Allow),
  };
}

TEST(CompareResults, StrictOrderOfTheRules) {
  auto list = ordered_findings();
  // For every pair i < j the earlier entry must compare less and the later one must not, and no
  // entry is less than itself, so the order is strict and total over this list.
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_FALSE(compare_results(list[i], list[i])) << i;
    for (std::size_t j = i + 1; j < list.size(); ++j) {
      EXPECT_TRUE(compare_results(list[i], list[j])) << keys(list)[i] << " / " << keys(list)[j];
      EXPECT_FALSE(compare_results(list[j], list[i])) << keys(list)[j] << " / " << keys(list)[i];
    }
  }
}

TEST(CompareResults, ReadsActionFromTheBundleAndEcosystemFromTheFinding) {
  // The BLOCK sorts first even though its ecosystem (pypi) and its name (z) would both place it
  // later.
  ScanFinding warn = finding("a", Ecosystem::Cargo, Verdict::Morvik, Action::Warn);
  ScanFinding block = finding("z", Ecosystem::Pypi, Verdict::Real, Action::Block);
  EXPECT_TRUE(compare_results(block, warn));
  ScanFinding npm = finding("x", Ecosystem::Npm, Verdict::Unknown, Action::Warn);
  // Only the bundle's ecosystem is changed, to cargo; if that field were read, this npm finding
  // would sort before go, so its coming after shows the finding's own ecosystem is compared.
  npm.bundle.ecosystem = Ecosystem::Cargo;
  ScanFinding go = finding("x", Ecosystem::Go, Verdict::Unknown, Action::Warn);
  EXPECT_TRUE(compare_results(go, npm));
}

TEST(SortFindings, ReversedAndShuffledInputsSortTheSame) {
  const auto expected = keys(ordered_findings());
  // A fixed seed makes the nineteen shuffles repeatable; round 0 uses the reversed list instead.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    auto list = ordered_findings();
    if (round == 0) {
      std::reverse(list.begin(), list.end());
    } else {
      std::shuffle(list.begin(), list.end(), rng);
    }
    // Both sort functions get the same input and must produce the same order.
    auto small = list;
    sort_findings_small(small);
    EXPECT_EQ(keys(small), expected);
    sort_findings(list);
    EXPECT_EQ(keys(list), expected);
  }
}

TEST(SortFindings, SortedInputStaysAndSortingTwiceChangesNothing) {
  auto list = ordered_findings();
  sort_findings(list);
  // Sorting an already sorted list changes nothing, and a second sort leaves it as it is.
  EXPECT_EQ(keys(list), keys(ordered_findings()));
  sort_findings(list);
  EXPECT_EQ(keys(list), keys(ordered_findings()));
  // An empty list is accepted and stays empty.
  std::vector<ScanFinding> empty;
  sort_findings(empty);
  EXPECT_TRUE(empty.empty());
}

TEST(SortFindings, EqualKeysKeepInputOrderInShortAndLongLists) {
  // Lists of several lengths, from 5 to 200, so that both short and long inputs go through
  // sort_findings.
  for (std::size_t n : {5u, 20u, 21u, 200u}) {
    std::vector<ScanFinding> list;
    std::mt19937 rng(static_cast<unsigned>(n));
    for (std::size_t i = 0; i < n; ++i) {
      // Three actions and three one-letter names give many findings with equal keys; the cast
      // relies on Action having the values 0 to 2.
      Action action = static_cast<Action>(rng() % 3);
      ScanFinding f = finding(std::string(1, static_cast<char>('a' + rng() % 3)), Ecosystem::Npm,
                              Verdict::Unknown, action);
      // risk_score records each finding's input position, so the order of findings with equal keys
      // can be checked against std::stable_sort.
      f.bundle.risk_score = static_cast<std::uint8_t>(i);  // input position
      list.push_back(std::move(f));
    }
    auto expected = list;
    std::stable_sort(expected.begin(), expected.end(), compare_results);
    sort_findings(list);
    ASSERT_EQ(list.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(list[i].name, expected[i].name) << n << " " << i;
      EXPECT_EQ(list[i].bundle.risk_score, expected[i].bundle.risk_score) << n << " " << i;
    }
  }
}

TEST(CountByVerdict, CountsEveryFindingUnderItsShortNameInTextOrder) {
  // An empty input gives an empty map.
  EXPECT_TRUE(count_by_verdict({}).empty());

  std::vector<ScanFinding> reals = {finding("a", Ecosystem::Npm, Verdict::Real, Action::Allow),
                                    finding("b", Ecosystem::Npm, Verdict::Real, Action::Allow)};
  // Keys are the verdicts' short upper-case names, each mapped to its count.
  EXPECT_EQ(count_by_verdict(reals), (std::map<std::string_view, std::uint64_t>{{"REAL", 2}}));

  std::vector<ScanFinding> list;
  // One finding per verdict plus an extra UNKNOWN: every name counts once except UNKNOWN, which
  // counts 2, and iteration follows the text order of the names.
  for (Verdict v : kAllVerdicts) list.push_back(finding("x", Ecosystem::Pypi, v, Action::Allow));
  list.push_back(finding("y", Ecosystem::Pypi, Verdict::Unknown, Action::Warn));
  std::vector<std::pair<std::string_view, std::uint64_t>> counted;
  for (const auto& entry : count_by_verdict(list)) counted.push_back(entry);
  EXPECT_EQ(counted, (std::vector<std::pair<std::string_view, std::uint64_t>>{{"API_MISMATCH", 1},
                                                                              {"COLLISION", 1},
                                                                              {"LOOKALIKE", 1},
                                                                              {"MALICIOUS", 1},
                                                                              {"MORVIK", 1},
                                                                              {"REAL", 1},
                                                                              {"SQUATTED", 1},
                                                                              {"UNKNOWN", 2}}));
}

TEST(PathOrder, ComparesComponentsBytewiseAndIgnoresSpellings) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // -1: a first, 0: the same path, 1: b first
  } cases[] = {
      // A component that is a prefix of another comes first, though "-" < "/" bytewise.
      {"a/b", "a-b/c", -1},
      {"/tmp/project/src/pkg1/a.py", "/tmp/project/src/pkg1-x/a.py", -1},
      {"a", "a/b", -1},
      {"./requirements.txt", "./src/app.py", -1},
      {"src/z.py", "src/Ã©.py", -1},  // bytes compare unsigned
      {"src/App.py", "src/app.py", -1},
      {"/abs/a", "rel/a", -1},
      {"./a", "a", -1},
      {"/tmp/project/src/app.py", "/tmp/project/src/app.py", 0},
      {"src/", "src", 0},
      {"/tmp/project/src//x.py", "/tmp/project/src/x.py", 0},
      {"/tmp/project/./src/x.py", "/tmp/project/src/x.py", 0},
      {"proj/./src/x.py", "proj/src/x.py", 0},
      {"./x", "./x/", 0},
  };
  // PathOrder compares path components, so "a/b" precedes "a-b/c" because "a" is a prefix of
  // "a-b", although "-" (0x2D) sorts before "/" (0x2F) bytewise. Trailing slashes, doubled slashes
  // and inner "." components are ignored, but a leading "./" is kept and sorts before a plain
  // name.
  const PathOrder less;
  for (const Case& c : cases) {
    // less(a, b) must hold exactly when a comes first, and neither direction may hold for two
    // spellings of one path.
    EXPECT_EQ(less(c.a, c.b), c.order < 0) << c.a << " vs " << c.b;
    EXPECT_EQ(less(c.b, c.a), c.order > 0) << c.b << " vs " << c.a;
  }
  // Three spellings of one path collapse to a single entry in a FileSet.
  EXPECT_EQ((FileSet{"proj/src/x.py", "proj/./src/x.py", "proj/src//x.py"}).size(), 1u);
}

TEST(RelativeToRoot, StripsTheRootComponentWise) {
  struct Case {
    const char* path;
    const char* root;
    std::string_view expected;
  } cases[] = {
      {"./src/app.py", ".", "src/app.py"},
      {"./src/app.py", "./", "src/app.py"},
      {"/home/u/p/src/app.py", "/home/u/p", "src/app.py"},
      {"/home/u/p/src/app.py", "/home/u/p/", "src/app.py"},
      {"proj/src/app.py", "proj//", "src/app.py"},
      {"proj/./src/app.py", "proj", "src/app.py"},
      {"proj/app.py", "proj/app.py", ""},
      {"requirements.txt", "requirements.txt", ""},
      // A root that is a text prefix but not a component prefix leaves the path alone.
      {"/home/u/project/a.py", "/home/u/p", "/home/u/project/a.py"},
      {"src/app.py", ".", "src/app.py"},
      {"/abs/a.py", "abs", "/abs/a.py"},
      {"other/a.py", "proj", "other/a.py"},
      {"./bad\xFF.py", ".", "bad\xEF\xBF\xBD.py"},
      {"\xFF/x.py", "\xFF", "x.py"},
      {"\xFF/x.py", "y", "\xEF\xBF\xBD/x.py"},
  };
  // The root is removed only when it matches whole leading components, so "/home/u/p" leaves
  // "/home/u/project/a.py" alone, and a path equal to its root becomes empty. A byte that is not
  // valid UTF-8 comes back as a three-byte sequence in the result, yet matching uses the raw
  // bytes, so root "\xFF" still strips "\xFF/x.py" to "x.py".
  for (const auto& c : cases) {
    EXPECT_EQ(relative_to_root(c.path, c.root), c.expected) << c.path << " under " << c.root;
  }
}

TEST(ScanReportJson, NestsBundlesInTheRecordLayout) {
  ScanReport report;
  report.root = ".";
  report.files_scanned = 3;
  report.packages_seen = 2;
  // The two files are given in reverse path order, and the JSON lists them sorted.
  ScanFinding f = finding("reqests", Ecosystem::Pypi, Verdict::Lookalike, Action::Warn,
                          {"./b/requirements.txt", "./a.py"});
  // The JSON shows 0.9f as 0.9, not as the digits of the float widened to double.
  f.bundle.confidence = 0.9f;
  f.bundle.morvik_db_snapshot = "2026-05-03-bootstrap";
  f.bundle.evidence.push_back(evidence::Lookalike{"popular-list", 1, "requests"});
  f.bundle.fixes.push_back(Fix{"requests", 0.9f});
  f.bundle.risk_score = 40;
  report.findings.push_back(std::move(f));
  report.findings.push_back(finding("zed", Ecosystem::Cargo, Verdict::Real, Action::Allow));
  auto json = write_scan_report_json(report);
  ASSERT_TRUE(json) << json.error().text();
  // Absent optional fields (morvik_db_snapshot, explain_url) appear as null, and empty lists
  // appear as [].
  EXPECT_EQ(*json, R"({
  "root": ".",
  "files_scanned": 3,
  "packages_seen": 2,
  "findings": [
    {
      "package": "reqests",
      "ecosystem": "pypi",
      "files": [
        "./a.py",
        "./b/requirements.txt"
      ],
      "bundle": {
        "name": "reqests",
        "ecosystem": "pypi",
        "verdict": "LOOKALIKE",
        "action": "WARN",
        "confidence": 0.9,
        "morvik_db_snapshot": "2026-05-03-bootstrap",
        "evidence": [
          {
            "signal": "lookalike",
            "source": "popular-list",
            "edit_distance": 1,
            "compared_to": "requests"
          }
        ],
        "fixes": [
          {
            "replacement": "requests",
            "confidence": 0.9
          }
        ],
        "explain_url": null,
        "risk_score": 40
      }
    },
    {
      "package": "zed",
      "ecosystem": "cargo",
      "files": [],
      "bundle": {
        "name": "zed",
        "ecosystem": "cargo",
        "verdict": "REAL",
        "action": "ALLOW",
        "confidence": 0.5,
        "morvik_db_snapshot": null,
        "evidence": [],
        "fixes": [],
        "explain_url": null,
        "risk_score": 0
      }
    }
  ]
})");
}

TEST(ScanReportJson, EmptyReportAndPathsThatAreNotUtf8) {
  ScanReport empty;
  empty.root = "/tmp/p";
  // An empty report still writes every top-level key, with findings as [] and no trailing newline.
  EXPECT_EQ(write_scan_report_json(empty).value(),
            "{\n  \"root\": \"/tmp/p\",\n  \"files_scanned\": 0,\n  \"packages_seen\": 0,\n"
            "  \"findings\": []\n}");

  ScanReport bad_root;
  // A root that is not valid UTF-8 makes the whole write fail with an error, and no partial JSON
  // is returned.
  bad_root.root = "pro\xFFj";
  auto r = write_scan_report_json(bad_root);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "path contains invalid UTF-8 characters");

  ScanReport bad_file;
  bad_file.root = ".";
  // One bad file path among good ones makes the write fail the same way.
  bad_file.findings.push_back(
      finding("x", Ecosystem::Pypi, Verdict::Unknown, Action::Warn, {"./ok.py", "./b\xC3.py"}));
  r = write_scan_report_json(bad_file);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "path contains invalid UTF-8 characters");
}

TEST(ScanReportJson, FailsWhenABundleCannotBeWritten) {
  ScanReport report;
  report.root = ".";
  ScanFinding f = finding("x", Ecosystem::Pypi, Verdict::Real, Action::Allow);
  // This time lies far past the year 9999, which a four-digit RFC 3339 year cannot hold, so
  // formatting the evidence time fails.
  DateTime year_eleven_thousand{300'000'000'000, 0, 0};
  f.bundle.evidence.push_back(evidence::RegistryExistence{"pypi", true, year_eleven_thousand});
  report.findings.push_back(std::move(f));
  auto r = write_scan_report_json(report);
  ASSERT_FALSE(r);
  // The report's error carries the same text as format_rfc3339's own error for that time.
  EXPECT_EQ(r.error().text(), format_rfc3339(year_eleven_thousand).error().text());
}

}  // namespace
}  // namespace tarnwick
