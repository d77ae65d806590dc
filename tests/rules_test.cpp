/*
 * Tests the rules that turn a package's registry record into a VerdictBundle, plus the edit
 * distance and popular-name lookup they rely on. Fixture gives each test its own bootstrap Morvik
 * DB and an EvalContext with a fixed now, so inserts do not leak between tests and ages are exact.
 * existing() and missing() build records, and the ecosystem passed to evaluate_package is given
 * separately. signals() lists evidence kinds in order, so tests pin both which evidence is added
 * and its order.
 */
#include "core/rules.hpp"

#include <gtest/gtest.h>

#include "core/util/distance.hpp"

namespace tarnwick {
namespace {

const DateTime kNow{1777809600, 0, 0};  // 2026-05-03T12:00:00Z

// The context keeps a pointer to db, so db must be declared first, and the Fixture must outlive
// every evaluation that uses ctx.
struct Fixture {
  MorvikDb db = bootstrap_morvik_db();
  EvalContext ctx{kNow, &db};
};

// Age is measured back from kNow, so an age_seconds of 86400 means created one day earlier, and a
// negative value puts creation in the future. The repository URL is present unless the caller
// passes nullopt.
PackageRecord existing(std::optional<std::int64_t> age_seconds = std::nullopt,
                       std::optional<std::uint64_t> downloads = std::nullopt,
                       std::optional<std::string> repo = "https://example.org/repo") {
  PackageRecord r{"", Ecosystem::Pypi, true};
  if (age_seconds) r.created_at = DateTime{kNow.unix_seconds - *age_seconds, 0, 0};
  r.downloads_30d = downloads;
  r.repository_url = repo;
  return r;
}

PackageRecord missing() {
  return {"", Ecosystem::Pypi, false};
}

std::vector<std::string_view> signals(const VerdictBundle& b) {
  std::vector<std::string_view> out;
  for (const auto& e : b.evidence) out.push_back(evidence_signal(e));
  return out;
}

// The unrestricted variant allows edits between transposed letters, so ca to abc is 2, where
// restricted optimal string alignment gives 3. The accented case is 2, which counts each two-byte
// sequence as one symbol; byte by byte it would be 4.
TEST(Distance, DamerauLevenshteinUnrestricted) {
  struct Case {
    std::string_view a, b;
    std::size_t d;
  } cases[] = {{"", "", 0},
               {"abc", "", 3},
               {"reqeusts", "requests", 1},
               {"ca", "abc", 2},
               {"expresss", "express", 1},
               {"kitten", "sitting", 3},
               {"\xC3\xA9t\xC3\xA9", "ete", 2},
               {"ab", "ba", 1}};
  for (const auto& c : cases) EXPECT_EQ(damerau_levenshtein(c.a, c.b), c.d) << c.a << "/" << c.b;
}

// Requests finds requests at distance 0, so the lookup ignores case. The counts pin both popular
// lists, so editing either list breaks this test.
TEST(ClosestPopular, ListsAndTies) {
  EXPECT_EQ(closest_popular("serde", Ecosystem::Cargo), std::nullopt);
  auto tie = closest_popular("huggingface.hub", Ecosystem::Pypi);
  ASSERT_TRUE(tie);
  EXPECT_EQ(*tie, std::make_pair(std::size_t{1}, std::string("huggingface-hub")));
  EXPECT_EQ(closest_popular("Requests", Ecosystem::Pypi)->first, 0u);
  EXPECT_EQ(closest_popular("@types/nod", Ecosystem::Npm)->second, "@types/node");
  EXPECT_EQ(popular_pypi_names.size(), 48u);
  EXPECT_EQ(popular_npm_names.size(), 25u);
}

TEST(Rules, MissingName) {
  Fixture f;
  // A name the registry does not know is Morvik/Block at 0.99 with only existence evidence.
  // reqeusts is one transposition from requests, so the popular list offers requests as a fix at
  // 0.6.
  VerdictBundle b = evaluate_package(f.ctx, "reqeusts", Ecosystem::Pypi, missing());
  EXPECT_EQ(b.verdict, Verdict::Morvik);
  EXPECT_EQ(b.action, Action::Block);
  EXPECT_EQ(b.confidence, 0.99f);
  EXPECT_EQ(signals(b), (std::vector<std::string_view>{"registry_existence"}));
  ASSERT_EQ(b.fixes.size(), 1u);
  EXPECT_EQ(b.fixes[0].replacement, "requests");
  EXPECT_EQ(b.fixes[0].confidence, 0.6f);
  EXPECT_EQ(b.risk_score, 0);
  EXPECT_EQ(b.morvik_db_snapshot, "2026-05-03-bootstrap");

  // Maven never has a list; a missing name is just Morvik.
  VerdictBundle m = evaluate_package(f.ctx, "org.x:y", Ecosystem::Maven, missing());
  EXPECT_EQ(m.verdict, Verdict::Morvik);
  EXPECT_TRUE(m.fixes.empty());
}

TEST(Rules, MissingNameInMorvikDb) {
  Fixture f;
  // The DB lookup ignores case, but the bundle keeps the name as asked. The entry's own
  // suggestions fill the fixes, and its hit follows the existence evidence.
  VerdictBundle b = evaluate_package(f.ctx, "HuggingFace-CLI", Ecosystem::Pypi, missing());
  EXPECT_EQ(b.verdict, Verdict::Morvik);
  EXPECT_EQ(b.name, "HuggingFace-CLI");
  EXPECT_EQ(signals(b), (std::vector<std::string_view>{"registry_existence", "morvik_db_hit"}));
  auto hit = std::get<evidence::MorvikDbHit>(b.evidence[1]);
  EXPECT_EQ(hit.status, "squatted");
  EXPECT_EQ(hit.source, "morvik-db");
  ASSERT_EQ(b.fixes.size(), 2u);
  EXPECT_EQ(b.fixes[0].replacement, "huggingface_hub");
  EXPECT_EQ(b.fixes[1].confidence, 0.9f);

  // An entry with no suggestions leaves room for the popular fix.
  morvik_db_insert(f.db, {"reqeusts", Ecosystem::Pypi, MorvikStatus::Morvik});
  VerdictBundle p = evaluate_package(f.ctx, "reqeusts", Ecosystem::Pypi, missing());
  ASSERT_EQ(p.fixes.size(), 1u);
  EXPECT_EQ(p.fixes[0].replacement, "requests");
}

TEST(Rules, ExistingKnownBad) {
  Fixture f;
  // For an existing package, a DB hit sets the verdict by its status, with a confidence per
  // status, and blocks; the first fix is offered at 0.85. The risk score stays 0 even though this
  // record is ten seconds old with no downloads and no repository. The same record would score 25
  // + 20 + 5 = 50 in RiskScoreBoundaries.
  morvik_db_insert(f.db, {"invented", Ecosystem::Pypi, MorvikStatus::Morvik, {}, {}, {"real"}});
  struct Case {
    std::string_view name;
    Verdict verdict;
    float confidence;
  } cases[] = {{"soopsocks", Verdict::KnownMalicious, 0.98f},
               {"huggingface-cli", Verdict::Squatted, 0.95f},
               {"invented", Verdict::Squatted, 0.92f}};
  for (const auto& c : cases) {
    VerdictBundle b =
        evaluate_package(f.ctx, c.name, Ecosystem::Pypi, existing(10, 0, std::nullopt));
    EXPECT_EQ(b.verdict, c.verdict) << c.name;
    EXPECT_EQ(b.action, Action::Block);
    EXPECT_EQ(b.confidence, c.confidence);
    EXPECT_EQ(signals(b), (std::vector<std::string_view>{"registry_existence", "morvik_db_hit"}));
    EXPECT_EQ(b.risk_score, 0);
    EXPECT_EQ(b.fixes.at(0).confidence, 0.85f);
  }
}

TEST(Rules, LookalikeAndReal) {
  Fixture f;
  // One edit from a popular name warns as Lookalike at 0.75, with the popular name offered as a
  // fix at 0.7.
  VerdictBundle look = evaluate_package(f.ctx, "expresss", Ecosystem::Npm, existing());
  EXPECT_EQ(look.verdict, Verdict::Lookalike);
  EXPECT_EQ(look.action, Action::Warn);
  EXPECT_EQ(look.confidence, 0.75f);
  ASSERT_EQ(look.fixes.size(), 1u);
  EXPECT_EQ(look.fixes[0].replacement, "express");
  EXPECT_EQ(look.fixes[0].confidence, 0.7f);
  auto ev = std::get<evidence::Lookalike>(look.evidence.back());
  EXPECT_EQ(ev.edit_distance, 1u);
  EXPECT_EQ(ev.compared_to, "express");
  EXPECT_EQ(ev.source, "popular-list");

  // reqests2 is two edits from requests (insert u, drop 2), which leaves it Real with no fix, but
  // the distance is still recorded as evidence.
  VerdictBundle two = evaluate_package(f.ctx, "reqests2", Ecosystem::Pypi, existing());
  EXPECT_EQ(two.verdict, Verdict::Real);
  EXPECT_TRUE(two.fixes.empty());
  EXPECT_EQ(std::get<evidence::Lookalike>(two.evidence.back()).edit_distance, 2u);

  // An exact match, even in another case, adds no lookalike evidence.
  VerdictBundle same = evaluate_package(f.ctx, "Requests", Ecosystem::Pypi, existing());
  EXPECT_EQ(same.verdict, Verdict::Real);
  EXPECT_EQ(same.confidence, 0.9f);
  EXPECT_EQ(signals(same), (std::vector<std::string_view>{"registry_existence"}));
}

TEST(Rules, EvidenceOrderAndAge) {
  Fixture f;
  VerdictBundle b =
      evaluate_package(f.ctx, "reqests2", Ecosystem::Pypi, existing(86400 * 3 + 5, 7));
  EXPECT_EQ(signals(b), (std::vector<std::string_view>{"registry_existence", "registry_age",
                                                       "downloads30d", "lookalike"}));
  EXPECT_EQ(std::get<evidence::RegistryAge>(b.evidence[1]).value_days, 3u);
  struct AgeCase {
    std::int64_t seconds;
    std::uint64_t days;
  } ages[] = {{86399, 0}, {86400, 1}, {-86400, 0}};
  for (const auto& c : ages) {
    VerdictBundle a = evaluate_package(f.ctx, "zzzzzzzz", Ecosystem::Cargo, existing(c.seconds));
    EXPECT_EQ(std::get<evidence::RegistryAge>(a.evidence[1]).value_days, c.days) << c.seconds;
  }
}

// The score adds an age band, a downloads band and 5 for a missing repository. Age under 604800 s
// adds 25, under 2592000 s adds 15 and under 7776000 s adds 5; a future creation time counts as
// newest. 0 downloads adds 20, under 100 adds 15 and under 1000 adds 5. For example, a one-day-old
// record with no downloads and no repository gives 25 + 20 + 5 = 50.
TEST(Rules, RiskScoreBoundaries) {
  Fixture f;
  struct Case {
    std::optional<std::int64_t> age;
    std::optional<std::uint64_t> downloads;
    bool repo;
    int score;
  } cases[] = {
      {604799, std::nullopt, true, 25},
      {604800, std::nullopt, true, 15},
      {2591999, std::nullopt, true, 15},
      {2592000, std::nullopt, true, 5},
      {7775999, std::nullopt, true, 5},
      {7776000, std::nullopt, true, 0},
      {-86400, std::nullopt, true, 25},
      {std::nullopt, 0, true, 20},
      {std::nullopt, 99, true, 15},
      {std::nullopt, 100, true, 5},
      {std::nullopt, 999, true, 5},
      {std::nullopt, 1000, true, 0},
      {86400, 0, false, 50},
      {86400, 0, true, 45},
      {std::nullopt, std::nullopt, false, 5},
  };
  for (const auto& c : cases) {
    std::optional<std::string> repo;
    if (c.repo) repo = "https://example.org/r";
    VerdictBundle b =
        evaluate_package(f.ctx, "zzzzzzzz", Ecosystem::Cargo, existing(c.age, c.downloads, repo));
    EXPECT_EQ(b.risk_score, c.score) << c.age.value_or(-1) << " " << c.downloads.value_or(-1);
  }
  PackageRecord flags = existing(86400, 0, std::nullopt);
  flags.starjacked = true;
  // starjacked adds 10 to the 50 of the same record without it.
  EXPECT_EQ(evaluate_package(f.ctx, "zzzzzzzz", Ecosystem::Cargo, flags).risk_score, 60);
  flags = existing(std::nullopt, std::nullopt);
  flags.provenance_verified = true;
  // With no age, no downloads and a repository the score is already 0, and setting
  // provenance_verified keeps it there.
  EXPECT_EQ(evaluate_package(f.ctx, "zzzzzzzz", Ecosystem::Cargo, flags).risk_score, 0);
}

}  // namespace
}  // namespace tarnwick
