/*
 * Measures how long single checks take and reports them as percentiles. measure_benchmark builds
 * one look-up context, warms it with an untimed look-up of each named scenario, then runs rounds
 * that time the three named look-ups plus one offline evaluation. Each round adds microsecond
 * samples to four lists kept in benchmark_scenarios order. percentiles reduces each list,
 * benchmark_table or benchmark_json renders the result, and run_benchmark ties these to the
 * command and standard output.
 */
#include "cli/benchmark.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/output.hpp"
#include "core/rules.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

namespace {

using Clock = std::chrono::steady_clock;

// The scenarios that time a look-up, in table order; the fourth times evaluation alone.
struct TimedName {
  std::string_view name;
  Ecosystem ecosystem;
};
// Positions here are the sample-list indices used in measure_benchmark, so the order must follow
// benchmark_scenarios; index 3 is left for the offline scenario.
constexpr TimedName kTimedNames[] = {
    {"requests", Ecosystem::Pypi},
    {"react", Ecosystem::Npm},
    {"tarnwick-totally-fake-12345", Ecosystem::Pypi},
};
constexpr std::string_view kOfflineName = "offline-bench";

// Sample lists are reserved up front, but no further than this: the iteration count is user
// input, and a reservation it cannot get would end the process.
constexpr std::size_t kReserveLimit = std::size_t{1} << 16;

std::uint64_t elapsed_microseconds(Clock::time_point t0, Clock::time_point t1) {
  // A negative span is clamped to 0 instead of being cast to a huge unsigned count.
  if (t1 < t0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count());
}

// Times one look-up and its evaluation; the bundle is dropped before the clock is read again.
Result<std::uint64_t> time_lookup_check(const Lookup& lookup, const EvalContext& ctx,
                                        const TimedName& timed) {
  const Clock::time_point t0 = Clock::now();
  auto record = lookup_package(lookup, timed.ecosystem, timed.name);
  if (!record) return std::unexpected(record.error());
  evaluate_package(ctx, timed.name, timed.ecosystem, std::move(*record));
  return elapsed_microseconds(t0, Clock::now());
}

// Times building the fixed record of an existing name and evaluating it.
std::uint64_t time_offline_check(const EvalContext& ctx) {
  const Clock::time_point t0 = Clock::now();
  // No look-up or database read happens here, and the record's other fields keep their defaults,
  // so only building the record and evaluating it are timed.
  PackageRecord record{std::string(kOfflineName), Ecosystem::Pypi};
  record.exists = true;
  evaluate_package(ctx, kOfflineName, Ecosystem::Pypi, std::move(record));
  return elapsed_microseconds(t0, Clock::now());
}

std::string table_row(std::string_view label, std::string_view p50, std::string_view p95,
                      std::string_view max) {
  // The heading row goes through this same function, so headings and numbers share the same column
  // widths.
  return fmt::format("  {} {} {} {}\n", pad_right(label, 28), pad_left(p50, 10), pad_left(p95, 10),
                     pad_left(max, 10));
}

}  // namespace

Percentiles percentiles(std::span<const std::uint64_t> samples) {
  if (samples.empty()) return {};
  std::vector<std::uint64_t> v(samples.begin(), samples.end());
  std::ranges::sort(v);
  const std::size_t n = v.size();
  // n * 95 / 100 without the product overflowing.
  const std::size_t p95 = n / 100 * 95 + n % 100 * 95 / 100;
  // For even n the median index n / 2 is the upper middle: with 4 samples it is index 2.
  return {v[n / 2], v[p95], v[n - 1]};
}

std::string benchmark_table(const BenchmarkResult& result) {
  std::string out = "\n";
  out += fmt::format("  Tarnwick benchmark ({} iterations, warm caches)\n", result.iterations);
  out += "\n";
  out +=
      table_row(benchmark_labels[0], benchmark_labels[1], benchmark_labels[2], benchmark_labels[3]);
  out += "  " + std::string(60, '-') + "\n";
  for (std::size_t i = 0; i < benchmark_scenarios.size(); ++i) {
    const Percentiles& p = result.scenarios[i];
    out += table_row(benchmark_scenarios[i].label, std::to_string(p.p50), std::to_string(p.p95),
                     std::to_string(p.max));
  }
  out += "\n";
  return out;
}

std::string benchmark_json(const BenchmarkResult& result) {
  // nlohmann::json objects keep their keys sorted, so the scenarios come out alphabetically, not
  // in table order.
  nlohmann::json out = nlohmann::json::object();
  out["iterations"] = result.iterations;
  for (std::size_t i = 0; i < benchmark_scenarios.size(); ++i) {
    const Percentiles& p = result.scenarios[i];
    out[std::string(benchmark_scenarios[i].json_key)] = {
        {"p50", p.p50}, {"p95", p.p95}, {"max", p.max}};
  }
  return out.dump(2) + "\n";
}

Result<BenchmarkResult> measure_benchmark(std::size_t iterations, const MorvikDb& db,
                                          const std::function<Result<Lookup>()>& make_lookup) {
  auto lookup = make_lookup();
  if (!lookup) return std::unexpected(std::move(lookup.error()).add_context("constructing lookup"));
  // Warm-up results are discarded, failures included; only the timed rounds can fail the run.
  for (const TimedName& warm : kTimedNames) {
    (void)lookup_package(*lookup, warm.ecosystem, warm.name);
  }
  std::array<std::vector<std::uint64_t>, 4> samples;
  // With iterations = 0 nothing is pushed, and every scenario reports zeros.
  for (auto& list : samples) list.reserve(std::min(iterations, kReserveLimit));
  // One evaluation context serves every round and is built outside any timed span.
  const EvalContext ctx = eval_context(db);
  for (std::size_t round = 0; round < iterations; ++round) {
    for (std::size_t i = 0; i < std::size(kTimedNames); ++i) {
      auto sample = time_lookup_check(*lookup, ctx, kTimedNames[i]);
      // A failure stops the run at once, and the samples gathered so far are discarded.
      if (!sample) return std::unexpected(sample.error());
      samples[i].push_back(*sample);
    }
    samples[3].push_back(time_offline_check(ctx));
  }
  BenchmarkResult result;
  result.iterations = iterations;
  for (std::size_t i = 0; i < samples.size(); ++i) result.scenarios[i] = percentiles(samples[i]);
  return result;
}

Result<std::uint8_t> run_benchmark(const command::Benchmark& cmd, const MorvikDb& db,
                                   std::shared_ptr<Cache> cache) {
  auto result = measure_benchmark(cmd.iterations, db,
                                  [&]() -> Result<Lookup> { return build_lookup(cache); });
  if (!result) return std::unexpected(result.error());
  const std::string text = cmd.json ? benchmark_json(*result) : benchmark_table(*result);
  if (auto st = write_stdout(text); !st) return std::unexpected(st.error());
  return std::uint8_t{0};
}

}  // namespace tarnwick
