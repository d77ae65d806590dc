// Verdict rules and the edit distance behind the lookalike search.
#include <benchmark/benchmark.h>

#include "core/rules.hpp"
#include "core/util/distance.hpp"

namespace tarnwick {
namespace {

// The context is built before the loop, so only evaluate_package is timed, here on a complete
// record for an existing name.
void BM_EvaluateExistingRealName(benchmark::State& state) {
  MorvikDb db = bootstrap_morvik_db();
  EvalContext ctx = eval_context(db);
  PackageRecord r{"requests", Ecosystem::Pypi,
                  true,       DateTime{1300000000, 0, 0},
                  100000,     "https://example.org/psf/requests"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(evaluate_package(ctx, "requests", Ecosystem::Pypi, r));
  }
}
BENCHMARK(BM_EvaluateExistingRealName);

// Same timing for a name one letter longer than "express".
void BM_EvaluateLookalike(benchmark::State& state) {
  MorvikDb db = bootstrap_morvik_db();
  EvalContext ctx = eval_context(db);
  // Only name, ecosystem and the flag are set; the other fields keep their defaults.
  PackageRecord r{"expresss", Ecosystem::Npm, true};
  for (auto _ : state) {
    benchmark::DoNotOptimize(evaluate_package(ctx, "expresss", Ecosystem::Npm, r));
  }
}
BENCHMARK(BM_EvaluateLookalike);

// Two 18-character names differing in one letter, s against z.
void BM_DamerauLevenshtein(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(damerau_levenshtein("charset-normaliser", "charset-normalizer"));
  }
}
BENCHMARK(BM_DamerauLevenshtein);

}  // namespace
}  // namespace tarnwick
