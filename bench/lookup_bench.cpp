// Look-ups: a fresh cache hit, a batch against a slow local registry, the root store parse.
#include <benchmark/benchmark.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "core/lookup.hpp"
#include "core/util/root_certificates.hpp"
#include "support/fake_registry.hpp"
#include "support/process.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// A look-up answered by a fresh row: the hook's path for a name seen within the day.
void BM_FreshCacheHit(benchmark::State& state) {
  const std::string dir = testing::make_temp_dir();
  auto cache = *open_cache_at(dir + "/cache.db");
  cache_put(*cache, Ecosystem::Pypi, "requests",
            PackageRecord{"requests", Ecosystem::Pypi, true, DateTime{1300000000, 0, 0}, 1000,
                          "https://github.com/psf/requests"});
  // Nothing listens there: a request would fail the benchmark.
  const RegistryBaseUrls nowhere{"http://127.0.0.1:1", "http://127.0.0.1:1", "http://127.0.0.1:1",
                                 "http://127.0.0.1:1"};
  Lookup lookup = *build_lookup(cache, LookupOptions{nowhere});
  for (auto _ : state) {
    auto r = lookup_package(lookup, Ecosystem::Pypi, "Requests");
    if (!r) state.SkipWithError(r.error().text().c_str());
    benchmark::DoNotOptimize(r);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FreshCacheHit)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// 200 distinct names, 20 ms per answer, 16 in flight, a fresh look-up per batch as a scan
// builds one. "ratio" is the wall time over the ideal ceil(200/16) x 20 ms.
void BM_Batch200At16(benchmark::State& state) {
  constexpr std::size_t kNames = 200, kBound = 16;
  constexpr auto kDelay = 20ms;
  testing::FakeRegistry registry;
  registry.answer_others(testing::json_answer(
      testing::pypi_document("2011-02-14T00:00:00Z", "https://github.com/o/r")));
  registry.set_delay(kDelay);
  std::vector<LookupItem> items;
  for (std::size_t i = 0; i < kNames; ++i) {
    items.push_back({Ecosystem::Pypi, "name-" + std::to_string(i)});
  }
  const double ideal =
      std::ceil(double(kNames) / kBound) * std::chrono::duration<double>(kDelay).count();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Lookup lookup = testing::fake_lookup(registry);
    std::size_t ok = 0;
    lookup_batch(lookup, items, kBound,
                 [&](std::size_t, Result<PackageRecord> r) { ok += r.has_value() ? 1 : 0; });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (ok != kNames) state.SkipWithError("a look-up failed");
    state.SetIterationTime(seconds);
    total += seconds;
  }
  state.counters["ratio"] = total / double(state.iterations()) / ideal;
  state.counters["max_in_flight"] = double(registry.max_in_flight());
}
BENCHMARK(BM_Batch200At16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// What one TLS connection would pay if it parsed the compiled-in bundle itself.
void BM_ParseRootBundle(benchmark::State& state) {
  for (auto _ : state) {
    X509_STORE* store = X509_STORE_new();
    for (std::string_view pem : embedded_root_certificates()) {
      BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
      if (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, cert);
        X509_free(cert);
      }
      BIO_free(bio);
    }
    X509_STORE_free(store);
  }
}
BENCHMARK(BM_ParseRootBundle)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwick
