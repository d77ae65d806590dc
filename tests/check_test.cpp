/*
 * Tests resolve_package and the two text renderings of the VerdictBundle it returns. The
 * ResolvePackage fixture answers registry requests from a FakeRegistry and classifies names
 * against the bootstrap Morvik snapshot. Each of its tests seeds answers, resolves a PyPI name,
 * then inspects the verdict, action, confidence, fixes, evidence and the requests the registry
 * saw. The ExplainText tests start from bare_bundle, set fields by hand and compare the
 * explain_text output byte for byte.
 */
#include "cli/check.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "cli/render.hpp"
#include "support/fake_registry.hpp"
#include "support/process.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::FakeRegistry;

// A PyPI document with one old release and no repository link of any kind.
const char* const kOldPypiWithoutRepository =
    R"({"info": {"home_page": null, "project_urls": null},
        "releases": {"2.0.0": [{"upload_time_iso_8601": "2015-01-01T00:00:00Z"}]}})";

class ResolvePackage : public ::testing::Test {
 protected:
  // Always resolves in the PyPI ecosystem, with the lookup pointed at the fake registry's clients.
  Result<VerdictBundle> resolve(std::string_view name, bool offline,
                                std::shared_ptr<Cache> cache = nullptr) {
    return resolve_package(name, Ecosystem::Pypi, offline, db, std::move(cache),
                           LookupOptions{registry.registries()});
  }

  FakeRegistry registry;
  MorvikDb db = bootstrap_morvik_db();
};

TEST_F(ResolvePackage, RealNameIsAllowedWithItsRiskScoreShown) {
  struct Case {
    std::string document;
    unsigned risk;
  };
  // Both documents are judged Real with the same confidence; only the risk score differs: 0 with a
  // repository link and 5 without one.
  const Case cases[] = {
      {testing::pypi_document("2015-01-01T00:00:00Z", "https://github.com/psf/requests"), 0},
      {kOldPypiWithoutRepository, 5},
  };
  for (const Case& c : cases) {
    registry.answer("/pypi/requests/json", testing::json_answer(c.document));
    auto bundle = resolve("requests", false);
    ASSERT_TRUE(bundle.has_value()) << bundle.error().text();
    EXPECT_EQ(bundle->verdict, Verdict::Real);
    EXPECT_EQ(bundle->action, Action::Allow);
    EXPECT_EQ(bundle->confidence, 0.9f);
    EXPECT_EQ(bundle->risk_score, c.risk);
    EXPECT_TRUE(bundle->fixes.empty());
    // The risk line sits between the verdict line and the snapshot line, and the first evidence
    // entry is the existence check.
    EXPECT_TRUE(verdict_block(*bundle).starts_with(
        "\u2713 REAL         requests  (pypi)\n"
        "  verdict:    Real    action: Allow    confidence: 0.90\n"
        "  risk score: " +
        std::to_string(c.risk) +
        " / 100\n"
        "  morvik-db: 2026-05-03-bootstrap\n"
        "  evidence:\n"
        "    - registry_existence: pypi reports exists=true\n"))
        << verdict_block(*bundle);
  }
}

TEST_F(ResolvePackage, MissingNameNextToAPopularOneGetsItAsAFix) {
  // A typo one edit away from requests: the single registry request is for the typed name, and the
  // suggested fix carries confidence 0.6, below the verdict's 0.99.
  auto bundle = resolve("reqeusts", false);  // the registry answers 404
  ASSERT_TRUE(bundle.has_value()) << bundle.error().text();
  EXPECT_EQ(bundle->verdict, Verdict::Morvik);
  EXPECT_EQ(bundle->action, Action::Block);
  EXPECT_EQ(bundle->confidence, 0.99f);
  ASSERT_EQ(bundle->fixes.size(), 1u);
  EXPECT_EQ(bundle->fixes[0].replacement, "requests");
  EXPECT_EQ(bundle->fixes[0].confidence, 0.6f);
  ASSERT_EQ(bundle->evidence.size(), 1u);
  EXPECT_FALSE(std::get<evidence::RegistryExistence>(bundle->evidence[0]).exists);
  ASSERT_EQ(registry.request_count(), 1u);
  EXPECT_EQ(registry.requests()[0].target, "/pypi/reqeusts/json");
}

TEST_F(ResolvePackage, OfflineAsksNobodyAndTakesExistenceFromTheSnapshot) {
  registry.answer("/pypi/requests/json", testing::json_answer(kOldPypiWithoutRepository));
  // Offline, a listed name keeps the caller's spelling and is Squatted. requests comes out Morvik
  // even though the registry holds an answer for it, because the registry is never asked.
  auto listed = resolve("HuggingFace-CLI", true);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->name, "HuggingFace-CLI");
  EXPECT_EQ(listed->verdict, Verdict::Squatted);
  auto unlisted = resolve("requests", true);
  ASSERT_TRUE(unlisted.has_value());
  EXPECT_EQ(unlisted->verdict, Verdict::Morvik);
  EXPECT_EQ(registry.request_count(), 0u);
}

TEST_F(ResolvePackage, EvaluationTimeIsTakenAfterTheLookup) {
  registry.answer("/pypi/requests/json", testing::json_answer(kOldPypiWithoutRepository));
  // The fake holds its answer for 300 ms, so a checked_at stamped before the lookup could not land
  // 300 ms after before.
  registry.set_delay(300ms);
  const DateTime before = now_utc();
  auto bundle = resolve("requests", false);
  ASSERT_TRUE(bundle.has_value()) << bundle.error().text();
  const DateTime at = std::get<evidence::RegistryExistence>(bundle->evidence[0]).checked_at;
  // Folds a DateTime into nanoseconds; for example 2 s plus 5 ns gives 2'000'000'005.
  const auto nanos = [](const DateTime& t) {
    return t.unix_seconds * 1'000'000'000LL + static_cast<long long>(t.nanosecond);
  };
  EXPECT_GE(nanos(at) - nanos(before), 300'000'000LL);
}

TEST_F(ResolvePackage, LookupFailureCarriesTheRegistryLookupContext) {
  registry.answer("/pypi/requests/json", testing::status_answer(500));
  auto bundle = resolve("requests", false);
  ASSERT_FALSE(bundle.has_value());
  // The failure comes back as an error rather than a verdict. It is prefixed with registry lookup
  // and ends with the package name.
  EXPECT_EQ(bundle.error().text(),
            "registry lookup: PyPI returned unexpected status 500 Internal Server Error for "
            "requests");
}

TEST_F(ResolvePackage, OnlineLookupGoesThroughTheCache) {
  const std::string dir = testing::make_temp_dir();
  auto cache = open_cache_at(dir + "/cache.db");
  ASSERT_TRUE(cache.has_value()) << cache.error().text();
  registry.answer("/pypi/requests/json", testing::json_answer(kOldPypiWithoutRepository));
  // The second resolve is served from the cache file, which is why the registry counts one request
  // for two resolves.
  for (int i = 0; i < 2; ++i) {
    auto bundle = resolve("requests", false, *cache);
    ASSERT_TRUE(bundle.has_value()) << bundle.error().text();
    EXPECT_EQ(bundle->risk_score, 5);
  }
  EXPECT_EQ(registry.request_count(), 1u);
  // Drops this test's reference to the cache before its directory is removed.
  cache->reset();
  std::filesystem::remove_all(dir);
}

// A minimal bundle for the explain tests: no evidence or fixes, both optional fields empty and
// risk 0.
VerdictBundle bare_bundle() {
  return VerdictBundle{"x",
                       Ecosystem::Cargo,
                       Verdict::Unknown,
                       Action::Warn,
                       0.0f,
                       std::nullopt,
                       {},
                       {},
                       std::nullopt,
                       0};
}

TEST(ExplainText, WithoutEvidenceSaysNoSignalsAndEndsWithOneEmptyLine) {
  // With no snapshot id the Morvik-DB line is absent. The underline has one box character per
  // heading character: 15 for Why we think so.
  EXPECT_EQ(explain_text(bare_bundle()),
            "\n"
            "  Package : x (cargo)\n"
            "  Verdict : Unknown\n"
            "  Action  : Warn\n"
            "  Confidence : 0.00\n"
            "\n"
            "  Why we think so\n"
            "  \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
            "\u2500\u2500\n"
            "  (no signals collected)\n"
            "\n");
}

TEST(ExplainText, ListsEvidenceAndFixesInBundleOrder) {
  VerdictBundle b = bare_bundle();
  b.name = "ccxt-mexc-futures";
  b.ecosystem = Ecosystem::Maven;
  b.verdict = Verdict::KnownMalicious;
  b.action = Action::Block;
  b.confidence = 0.98f;
  b.risk_score = 40;  // never shown
  b.explain_url = "https://example.com/never-shown";
  b.morvik_db_snapshot = "2026-05-03-bootstrap+disk:3";
  b.evidence = {evidence::Lookalike{"popular-list", 2, "ccxt"},
                evidence::Note{"lookup", "registry lookup failed: timed out"}};
  b.fixes = {Fix{"ccxt", 0.9f}, Fix{"ccxt-pro", 0.125f}};
  // Confidence prints with two decimals, so the 0.125 fix shows as 0.12. The 23-character heading
  // What you probably meant gets 23 underline characters.
  EXPECT_EQ(explain_text(b),
            "\n"
            "  Package : ccxt-mexc-futures (maven)\n"
            "  Verdict : KnownMalicious\n"
            "  Action  : Block\n"
            "  Confidence : 0.98\n"
            "  Morvik-DB : 2026-05-03-bootstrap+disk:3\n"
            "\n"
            "  Why we think so\n"
            "  \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
            "\u2500\u2500\n"
            "  \u2022 lookalike: edit_distance=2 from ccxt\n"
            "  \u2022 note (lookup): registry lookup failed: timed out\n"
            "\n"
            "  What you probably meant\n"
            "  \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
            "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n"
            "  \u2192 ccxt    (confidence 0.90)\n"
            "  \u2192 ccxt-pro    (confidence 0.12)\n"
            "\n");
}

}  // namespace
}  // namespace tarnwick
