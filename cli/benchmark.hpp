#pragma once
// The benchmark command: how long one check takes in four fixed scenarios, measured after the
// package cache has been warmed, reported as percentiles in microseconds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cli/cli.hpp"
#include "core/cache.hpp"
#include "core/lookup.hpp"
#include "core/morvik_db.hpp"
#include "core/util/error.hpp"

namespace tarnwick {

// The summary of one scenario's samples, in microseconds.
struct Percentiles {
  std::uint64_t p50 = 0;
  std::uint64_t p95 = 0;
  std::uint64_t max = 0;

  friend bool operator==(const Percentiles&, const Percentiles&) = default;
};

// One timed scenario: its table row label and its JSON key.
struct BenchmarkScenario {
  std::string_view label;
  std::string_view json_key;
};

// Lists the scenarios in timing and table order.
inline constexpr std::array<BenchmarkScenario, 4> benchmark_scenarios = {{
    {"real PyPI (cached)", "warm_real_pypi_us"},
    {"real npm (cached)", "warm_real_npm_us"},
    {"morvik PyPI (cached)", "warm_morvik_us"},
    {"offline resolve only", "offline_resolve_us"},
}};

// Lists the column heads of the text table; "μ" is U+03BC.
inline constexpr std::array<std::string_view, 4> benchmark_labels = {
    "scenario", "p50 (\u03bcs)", "p95 (\u03bcs)", "max (\u03bcs)"};

// Returns the median, the 95th percentile and the maximum of the samples (nearest rank on
// the sorted copy); all three are 0 for no samples.
Percentiles percentiles(std::span<const std::uint64_t> samples);

// What a benchmark run measured, scenarios in table order.
struct BenchmarkResult {
  std::size_t iterations = 0;
  std::array<Percentiles, 4> scenarios;
};

// Returns the text table with its banner, each line ending in a line feed.
std::string benchmark_table(const BenchmarkResult& result);

// Returns the JSON form (keys sorted), pretty-printed with a trailing line feed.
std::string benchmark_json(const BenchmarkResult& result);

// Warms the cache with one untimed look-up per named scenario (failures ignored), then times
// every scenario `iterations` times on one look-up context from `make_lookup`. A failed timed
// look-up fails the run.
Result<BenchmarkResult> measure_benchmark(std::size_t iterations, const MorvikDb& db,
                                          const std::function<Result<Lookup>()>& make_lookup);

// Runs `benchmark` against the public registries; the exit code is 0.
Result<std::uint8_t> run_benchmark(const command::Benchmark& cmd, const MorvikDb& db,
                                   std::shared_ptr<Cache> cache);

}  // namespace tarnwick
