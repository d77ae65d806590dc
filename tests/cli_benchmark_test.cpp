/*
 * Tests the benchmark command's helpers and its measurement loop. percentiles reduces raw samples
 * to p50, p95 and max. benchmark_table and benchmark_json render a BenchmarkResult whose four
 * scenarios come in a fixed order: real PyPI, real npm, morvik PyPI, offline resolve. The
 * BenchmarkRun fixture drives measure_benchmark with a lookup factory over the FakeRegistry. It
 * then checks which request targets were sent, in what order, and when a failure ends the run.
 */
#include "cli/benchmark.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include <nlohmann/json.hpp>

#include "core/util/text.hpp"
#include "support/fake_registry.hpp"
#include "support/process.hpp"

namespace tarnwick {
namespace {

using testing::FakeRegistry;

TEST(Percentiles, NearestRankOnTheSortedSamples) {
  auto ramp = [](std::size_t n) {  // n, n-1, ..., 1: sorting matters
    std::vector<std::uint64_t> v(n);
    std::iota(v.rbegin(), v.rend(), 1);
    return v;
  };
  struct Case {
    std::vector<std::uint64_t> samples;
    Percentiles expected;
  };
  // n = 10 takes v[5] and v[9], n = 20 v[10] and v[19], n = 100 v[50] and v[95], n = 2 v[1]
  // twice; without samples (no iterations) all three are 0.
  const Case cases[] = {
      {{42}, {42, 42, 42}},     {ramp(10), {6, 10, 10}},
      {ramp(20), {11, 20, 20}}, {ramp(100), {51, 96, 100}},
      {{7, 3}, {7, 7, 7}},      {{5, 5, 1}, {5, 5, 5}},
      {{}, {0, 0, 0}},
  };
  // percentiles sorts before indexing, so {7, 3} becomes {3, 7}, and the duplicates in {5, 5, 1}
  // sort to {1, 5, 5}, giving 5 for all three.
  for (const Case& c : cases) {
    EXPECT_EQ(percentiles(c.samples), c.expected) << c.samples.size();
  }
}

TEST(BenchmarkTable, ColumnsCountCharactersAndWideValuesPushRight) {
  BenchmarkResult result;
  result.iterations = 10;
  // The twelve-digit value is two columns wider than the real PyPI row's value. It pushes the rest
  // of its row two columns right rather than being cut.
  result.scenarios = {{{812, 1044, 1502}, {7, 9, 12}, {123456789012, 1, 2}, {0, 0, 0}}};
  const std::string table = benchmark_table(result);
  EXPECT_EQ(table,
            "\n"
            "  Tarnwick benchmark (10 iterations, warm caches)\n"
            "\n"
            "  scenario                       p50 (\u03bcs)   p95 (\u03bcs)   max (\u03bcs)\n"
            "  ------------------------------------------------------------\n"
            "  real PyPI (cached)                  812       1044       1502\n"
            "  real npm (cached)                     7          9         12\n"
            "  morvik PyPI (cached)         123456789012          1          2\n"
            "  offline resolve only                  0          0          0\n"
            "\n");
  // Each "μ" is two bytes but one column.
  const std::size_t head = table.find("  scenario");
  const std::string head_row = table.substr(head, table.find('\n', head) - head);
  // 63 characters against 66 bytes: each of the three μ signs adds one extra byte.
  EXPECT_EQ(scalar_count(head_row), 63u);
  EXPECT_EQ(head_row.size(), 66u);
}

TEST(BenchmarkJson, FiveSortedKeysWithIntegerMembers) {
  BenchmarkResult result;
  result.iterations = 3;
  // scenarios[0] maps to warm_real_pypi_us and scenarios[3] to offline_resolve_us. The largest
  // 64-bit unsigned value must print exactly, as an integer.
  result.scenarios = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 18446744073709551615u}}};
  EXPECT_EQ(benchmark_json(result),
            "{\n"
            "  \"iterations\": 3,\n"
            "  \"offline_resolve_us\": {\n"
            "    \"max\": 18446744073709551615,\n"
            "    \"p50\": 10,\n"
            "    \"p95\": 11\n"
            "  },\n"
            "  \"warm_morvik_us\": {\n"
            "    \"max\": 9,\n"
            "    \"p50\": 7,\n"
            "    \"p95\": 8\n"
            "  },\n"
            "  \"warm_real_npm_us\": {\n"
            "    \"max\": 6,\n"
            "    \"p50\": 4,\n"
            "    \"p95\": 5\n"
            "  },\n"
            "  \"warm_real_pypi_us\": {\n"
            "    \"max\": 3,\n"
            "    \"p50\": 1,\n"
            "    \"p95\": 2\n"
            "  }\n"
            "}\n");
}

class BenchmarkRun : public ::testing::Test {
 protected:
  BenchmarkRun() {
    // Only the first two targets of each round get an answer from this fixture; the third target
    // is left to the fake's own handling.
    registry.answer("/pypi/requests/json", testing::json_answer("{\"info\":{}}"));
    registry.answer("/react", testing::json_answer("{}"));
  }
  void TearDown() override {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }

  Result<BenchmarkResult> run(std::size_t iterations, std::shared_ptr<Cache> cache = nullptr) {
    // The factory captures cache by reference and is called inside measure_benchmark while run is
    // still on the stack.
    return measure_benchmark(iterations, db, [&]() -> Result<Lookup> {
      ++lookups_built;
      return testing::fake_lookup(registry, cache);
    });
  }

  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : registry.requests()) out.push_back(r.target);
    return out;
  }

  FakeRegistry registry;
  MorvikDb db = bootstrap_morvik_db();
  std::string dir;
  int lookups_built = 0;
};

const std::vector<std::string> kRound = {"/pypi/requests/json", "/react",
                                         "/pypi/tarnwick-totally-fake-12345/json"};

TEST_F(BenchmarkRun, WithoutCacheEveryLookupAsksAfterTheWarmUp) {
  // Two iterations give three rounds of the three targets: one warm-up and two timed. All of them
  // use a single built lookup, with never more than one request in flight.
  auto result = run(2);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->iterations, 2u);
  EXPECT_EQ(lookups_built, 1);
  std::vector<std::string> expected;
  for (int round = 0; round < 3; ++round)
    expected.insert(expected.end(), kRound.begin(), kRound.end());
  EXPECT_EQ(targets(), expected);
  EXPECT_EQ(registry.max_in_flight(), 1u);
  for (const Percentiles& p : result->scenarios) {
    EXPECT_LE(p.p50, p.p95);
    EXPECT_LE(p.p95, p.max);
  }
}

TEST_F(BenchmarkRun, TheWarmUpFillsTheCacheForTheTimedLookups) {
  dir = testing::make_temp_dir();
  auto cache = open_cache_at(dir + "/cache.db");
  ASSERT_TRUE(cache) << cache.error().text();
  // With the cache, only the warm-up round reaches the registry; the five timed rounds are
  // answered from the cache.
  auto result = run(5, *cache);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(targets(), kRound);
}

TEST_F(BenchmarkRun, WarmUpFailuresAreIgnoredButATimedFailureEndsTheRun) {
  registry.answer("/react", testing::status_answer(503));
  // Zero iterations runs only the warm-up. Its 503 is ignored, and every percentile is left at 0.
  auto none = run(0);
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_EQ(targets(), kRound);
  EXPECT_EQ(none->scenarios[0], (Percentiles{0, 0, 0}));

  registry.clear_requests();
  // The timed round stops at the failing second target, so the third target is not requested
  // again, and the error carries the status.
  auto failed = run(3);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text().find("503"), std::string::npos) << failed.error().text();
  std::vector<std::string> expected = kRound;
  expected.insert(expected.end(), kRound.begin(), kRound.begin() + 2);
  EXPECT_EQ(targets(), expected);
}

TEST_F(BenchmarkRun, ALookupThatCannotBeBuiltEndsTheRun) {
  // A factory failure gets the constructing lookup prefix, and no round is run.
  auto result = measure_benchmark(1, db, []() -> Result<Lookup> { return fail("no clients"); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "constructing lookup: no clients");
}

}  // namespace
}  // namespace tarnwick
