/*
 * Tests the replay command's report, which judges every Morvik-DB entry in sorted order, and the
 * text and JSON renderings of that report. replay_report takes the database, an offline flag, an
 * optional limit and a factory that builds a Lookup. An offline run succeeds without the factory.
 * An online run calls the factory once and then asks the registry about each entry, one request at
 * a time. Small helpers build entries, databases and bundles so each test sets only the fields it
 * checks.
 */
#include "cli/replay.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_registry.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::FakeRegistry;

// Builds an entry with the given status (Morvik by default) and any suggestions, leaving its other
// optional fields empty.
MorvikEntry entry(std::string name, Ecosystem ecosystem, MorvikStatus status = MorvikStatus::Morvik,
                  std::vector<std::string> did_you_mean = {}) {
  return {std::move(name),         ecosystem,   status, std::nullopt, std::nullopt,
          std::move(did_you_mean), std::nullopt};
}

MorvikDb db_of(std::vector<MorvikEntry> entries) {
  MorvikDb db;  // no snapshot id
  for (MorvikEntry& e : entries) morvik_db_insert(db, std::move(e));
  return db;
}

// Stands in for build_lookup where no look-up context may be built.
Result<Lookup> no_lookup() {
  return fail("no look-up expected");
}

std::vector<std::string> names_of(const ReplayReport& report) {
  std::vector<std::string> names;
  for (const VerdictBundle& b : report.results) names.push_back(b.name);
  return names;
}

// Comparison is by raw bytes. "Abc" comes before "aa-pkg" because 'A' sorts below 'a', and "ab"
// comes before "abc" as its prefix. "été" comes last because its first UTF-8 byte is above every
// ASCII byte.
TEST(SortedMorvikEntries, ByNameBytesThenEcosystem) {
  // "Abc" and "abc" need two ecosystems: the snapshot keys names without ASCII case.
  const MorvikDb db =
      db_of({entry("zz-pkg", Ecosystem::Npm), entry("aa-pkg", Ecosystem::Pypi),
             entry("abc", Ecosystem::Pypi), entry("Abc", Ecosystem::Cargo),
             entry("ab", Ecosystem::Go), entry("same", Ecosystem::Npm),
             entry("same", Ecosystem::Pypi), entry("\u00e9t\u00e9", Ecosystem::Npm)});
  std::vector<std::string> order;
  std::vector<Ecosystem> ecosystems;
  for (const MorvikEntry* e : sorted_morvik_entries(db)) {
    order.push_back(e->name);
    ecosystems.push_back(e->ecosystem);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Abc", "aa-pkg", "ab", "abc", "same", "same", "zz-pkg",
                                             "\u00e9t\u00e9"}));
  // Equal names fall back to the ecosystem, which orders Pypi before Npm.
  EXPECT_EQ(ecosystems[4], Ecosystem::Pypi);
  EXPECT_EQ(ecosystems[5], Ecosystem::Npm);
}

// The bootstrap database holds four entries. A limit at or above that count returns all of them, a
// limit of 0 returns none, and total_in_db stays 4 whatever the limit.
TEST(ReplayReport, LimitCutsTheSortedListButNotTheTotal) {
  const MorvikDb db = bootstrap_morvik_db();
  struct Case {
    std::optional<std::size_t> limit;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {std::nullopt, {"ccxt-mexc-futures", "huggingface-cli", "react-codeshift", "soopsocks"}},
      {10, {"ccxt-mexc-futures", "huggingface-cli", "react-codeshift", "soopsocks"}},
      {4, {"ccxt-mexc-futures", "huggingface-cli", "react-codeshift", "soopsocks"}},
      {1, {"ccxt-mexc-futures"}},
      {0, {}},
  };
  for (const Case& c : cases) {
    // Offline with no_lookup: if the run tried to build a look-up, the report would fail.
    auto report = replay_report(db, true, c.limit, no_lookup);
    ASSERT_TRUE(report) << report.error().text();
    EXPECT_EQ(names_of(*report), c.names) << c.limit.value_or(99);
    EXPECT_EQ(report->total_in_db, 4u);
    EXPECT_EQ(report->snapshot, "2026-05-03-bootstrap");
  }
}

TEST(ReplayReport, OfflineJudgesEveryEntryAsAnExistingSnapshotHit) {
  const MorvikDb db = bootstrap_morvik_db();
  auto report = replay_report(db, true, std::nullopt, no_lookup);
  ASSERT_TRUE(report) << report.error().text();
  const Verdict expected[] = {Verdict::KnownMalicious, Verdict::Squatted, Verdict::Squatted,
                              Verdict::KnownMalicious};
  ASSERT_EQ(report->results.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const VerdictBundle& b = report->results[i];
    EXPECT_EQ(b.verdict, expected[i]) << b.name;
    EXPECT_EQ(b.action, Action::Block);
    // An offline replay still records registry existence as the first evidence item, marked as
    // existing, so every entry reads as a snapshot hit.
    const auto* existence = std::get_if<evidence::RegistryExistence>(&b.evidence.front());
    ASSERT_NE(existence, nullptr);
    EXPECT_TRUE(existence->exists);
    EXPECT_EQ(std::get<evidence::RegistryExistence>(b.evidence.front()).checked_at,
              std::get<evidence::RegistryExistence>(report->results[0].evidence.front()).checked_at)
        << "one evaluation time per run";
  }
}

TEST(ReplayReport, OnlineAsksEachEntryInOrderAndTakesFailuresForMissingNames) {
  FakeRegistry registry;
  registry.answer("/pypi/present/json", testing::json_answer("{\"info\":{}}"));
  registry.answer("/pypi/broken/json", testing::status_answer(500));
  testing::FakeAnswer slow = testing::json_answer("{\"info\":{}}");
  slow.delay = 1500ms;
  registry.answer("/pypi/slow/json", slow);  // times out: 300 ms per request below
  const MorvikDb db = db_of({entry("slow", Ecosystem::Pypi), entry("present", Ecosystem::Pypi),
                             entry("absent", Ecosystem::Npm), entry("broken", Ecosystem::Pypi)});
  // Counts factory calls to show that one look-up serves the whole run.
  int built = 0;
  auto report = replay_report(db, false, std::nullopt, [&]() -> Result<Lookup> {
    ++built;
    return testing::fake_lookup(registry, nullptr, 300ms);
  });
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(built, 1);
  EXPECT_EQ(names_of(*report), (std::vector<std::string>{"absent", "broken", "present", "slow"}));
  // Only the name the registry answered for becomes Squatted. The unanswered name, the 500 and the
  // timeout all end as Morvik, and every result blocks.
  const Verdict expected[] = {Verdict::Morvik, Verdict::Morvik, Verdict::Squatted, Verdict::Morvik};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(report->results[i].verdict, expected[i]) << report->results[i].name;
    EXPECT_EQ(report->results[i].action, Action::Block);
  }
  std::vector<std::string> targets;
  for (const auto& r : registry.requests()) targets.push_back(r.target);
  // The npm name is asked at "/absent" while pypi names use "/pypi/<name>/json", and the requests
  // follow the sorted order, not the insertion order.
  EXPECT_EQ(targets, (std::vector<std::string>{"/absent", "/pypi/broken/json", "/pypi/present/json",
                                               "/pypi/slow/json"}));
  // At most one request in flight means the entries were checked one after another, not in
  // parallel.
  EXPECT_EQ(registry.max_in_flight(), 1u);
}

TEST(ReplayReport, OnlineFailsWhenTheLookupCannotBeBuiltAndOfflineBuildsNone) {
  const MorvikDb db = bootstrap_morvik_db();
  auto online = replay_report(db, false, std::nullopt, no_lookup);
  ASSERT_FALSE(online);
  // The factory's error comes back with the context "constructing lookup" in front of it.
  EXPECT_EQ(online.error().text(), "constructing lookup: no look-up expected");
  EXPECT_TRUE(replay_report(db, true, std::nullopt, no_lookup));
}

// A second bundle helper with confidence 0.99, a risk score of 0 and no snapshot, evidence or
// explain_url, used by the formatting tests.
VerdictBundle bundle(std::string name, Ecosystem ecosystem, Verdict verdict, Action action,
                     std::vector<Fix> fixes = {}) {
  return VerdictBundle{std::move(name), ecosystem, verdict,          action,       0.99f,
                       std::nullopt,    {},        std::move(fixes), std::nullopt, 0};
}

TEST(ReplayText, ListsEachResultWithItsFirstSuggestionAndCountsActions) {
  ReplayReport report;
  report.total_in_db = 9;
  report.snapshot = "snap-1";
  report.results = {
      bundle("reqeusts", Ecosystem::Pypi, Verdict::Morvik, Action::Block,
             {{"requests", 0.9f}, {"request", 0.6f}}),
      bundle("lodahs", Ecosystem::Npm, Verdict::Lookalike, Action::Warn),
      bundle("serde", Ecosystem::Cargo, Verdict::Real, Action::Allow),
      bundle("weird", Ecosystem::Go, Verdict::Unknown, Action::Warn),
  };
  // The header counts the shown results (4), not total_in_db (9). Each line is the verdict block's
  // first line indented by two spaces, and only the first fix appears as a suggestion. The summary
  // tallies actions: Lookalike and Unknown both warn, which gives 2 warn.
  EXPECT_EQ(replay_text(report),
            "\n"
            "  Tarnwick replay \u2014 4 entries from snapshot snap-1\n"
            "\n"
            "  \u2717 MORVIK       reqeusts  (pypi)\n"
            "      \u2192 suggested: requests\n"
            "  ! LOOKALIKE    lodahs  (npm)\n"
            "  \u2713 REAL         serde  (cargo)\n"
            "  ? UNKNOWN      weird  (go)\n"
            "\n"
            "  summary: 1 block, 2 warn, 1 allow\n"
            "\n");
}

// An empty report keeps the header, the blank lines and the summary, prints "(none)" for the
// missing snapshot and puts nothing between the two blank lines that frame the list.
TEST(ReplayText, EmptyReportWithoutSnapshot) {
  EXPECT_EQ(replay_text(ReplayReport{}),
            "\n"
            "  Tarnwick replay \u2014 0 entries from snapshot (none)\n"
            "\n"
            "\n"
            "  summary: 0 block, 0 warn, 0 allow\n"
            "\n");
}

TEST(ReplayJson, SortedKeysAndWidenedConfidences) {
  ReplayReport report;
  report.total_in_db = 4;
  report.results = {
      bundle("reqeusts", Ecosystem::Pypi, Verdict::Morvik, Action::Block, {{"requests", 0.9f}})};
  report.results[0].evidence.push_back(evidence::Note{"lookup", "n"});
  auto text = replay_json(report);
  ASSERT_TRUE(text) << text.error().text();
  // Keys appear in alphabetical order at every level. Float confidences are widened to double
  // before printing, so 0.99f shows as 0.9900000095367432 and 0.9f as 0.8999999761581421.
  // "evaluated" counts the results while total_in_db keeps the database size, and absent optionals
  // print as null.
  EXPECT_EQ(*text,
            "{\n"
            "  \"evaluated\": 1,\n"
            "  \"results\": [\n"
            "    {\n"
            "      \"action\": \"BLOCK\",\n"
            "      \"confidence\": 0.9900000095367432,\n"
            "      \"ecosystem\": \"pypi\",\n"
            "      \"evidence\": [\n"
            "        {\n"
            "          \"message\": \"n\",\n"
            "          \"signal\": \"note\",\n"
            "          \"source\": \"lookup\"\n"
            "        }\n"
            "      ],\n"
            "      \"explain_url\": null,\n"
            "      \"fixes\": [\n"
            "        {\n"
            "          \"confidence\": 0.8999999761581421,\n"
            "          \"replacement\": \"requests\"\n"
            "        }\n"
            "      ],\n"
            "      \"morvik_db_snapshot\": null,\n"
            "      \"name\": \"reqeusts\",\n"
            "      \"risk_score\": 0,\n"
            "      \"verdict\": \"MORVIK\"\n"
            "    }\n"
            "  ],\n"
            "  \"snapshot\": null,\n"
            "  \"total_in_db\": 4\n"
            "}\n");

  // With no results, the array prints as [] on one line, and a set snapshot prints as a string.
  report.results.clear();
  report.snapshot = "s";
  auto empty = replay_json(report);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty,
            "{\n  \"evaluated\": 0,\n  \"results\": [],\n  \"snapshot\": \"s\",\n"
            "  \"total_in_db\": 4\n}\n");
}

}  // namespace
}  // namespace tarnwick
