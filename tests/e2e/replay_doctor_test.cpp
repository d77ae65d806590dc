// Runs `replay`, `doctor` and `benchmark` where their outcome does not depend on the network:
// offline, or with every look-up sent to a proxy that refuses connections.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using tarnwick::testing::ProcessResult;

// Each test gets its own scratch home, made in SetUp and removed in TearDown, so db files written
// by one test cannot reach another.
class DemoCommands : public ::testing::Test {
 protected:
  void SetUp() override { home_ = tarnwick::testing::make_temp_dir(); }
  void TearDown() override { fs::remove_all(home_); }

  // Runs the binary in the scratch home with a fresh cache and every look-up refused.
  ProcessResult run(std::vector<std::string> args) const {
    // The arguments are taken by value, so prepending the binary leaves the caller's list
    // untouched.
    args.insert(args.begin(), TARNWICK_BINARY);
    // There is no --no-cache here, unlike the other suites: caching stays on, but in a cache
    // directory inside the fresh home.
    return tarnwick::testing::run_process(
        args,
        {.env = {{"HOME", home_},
                 {"XDG_CACHE_HOME", home_ + "/cache"},
                 {"HTTPS_PROXY", "http://127.0.0.1:1"}},
         .unset = {"TARNWICK_DB", "https_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"},
         .cwd = home_});
  }

  std::string home_;
};

// The four built-in entries print in name order, each blocked with its suggested replacement, and
// the exit code stays 0 even though all four block.
TEST_F(DemoCommands, OfflineReplayListsTheBuiltInSnapshotByName) {
  ProcessResult r = run({"replay", "--offline"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "\n"
            "  Tarnwick replay \u2014 4 entries from snapshot 2026-05-03-bootstrap\n"
            "\n"
            "  \u2717 MALICIOUS    ccxt-mexc-futures  (pypi)\n"
            "      \u2192 suggested: ccxt\n"
            "  \u2717 SQUATTED     huggingface-cli  (pypi)\n"
            "      \u2192 suggested: huggingface_hub\n"
            "  \u2717 SQUATTED     react-codeshift  (npm)\n"
            "      \u2192 suggested: jscodeshift\n"
            "  \u2717 MALICIOUS    soopsocks  (pypi)\n"
            "      \u2192 suggested: pysocks\n"
            "\n"
            "  summary: 4 block, 0 warn, 0 allow\n"
            "\n");
}

TEST_F(DemoCommands, OfflineReplayJsonWithALimit) {
  ProcessResult r = run({"replay", "--offline", "--json", "--limit", "2"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  // The prefix and suffix checks fix key order and two-space indentation, which parsing alone
  // would not catch. evaluated counts the limited entries, while total_in_db still counts all
  // four.
  ASSERT_TRUE(r.out.starts_with("{\n  \"evaluated\": 2,\n  \"results\": [\n")) << r.out;
  ASSERT_TRUE(
      r.out.ends_with("  ],\n  \"snapshot\": \"2026-05-03-bootstrap\",\n  \"total_in_db\": 4\n}\n"))
      << r.out;
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  ASSERT_EQ(doc["results"].size(), 2u);
  EXPECT_EQ(doc["results"][0]["name"], "ccxt-mexc-futures");
  EXPECT_EQ(doc["results"][0]["verdict"], "KNOWN_MALICIOUS");
  EXPECT_EQ(doc["results"][1]["name"], "huggingface-cli");
  EXPECT_EQ(doc["results"][1]["verdict"], "SQUATTED");
  // 0.949999988079071 is the value 0.95 takes as a single-precision float widened to double,
  // printed with all its digits.
  EXPECT_NE(r.out.find("\"confidence\": 0.949999988079071,"), std::string::npos);
}

TEST_F(DemoCommands, ReplayLayersTheDbDirectoryAndSortsItsEntriesIn) {
  // Files under the db directory sit by ecosystem and first letter. Two of them make the label
  // gain +disk:2 and are sorted in with the built-in entries, so under --limit 3 aa-pkg comes
  // first. An entry with status morvik prints as SQUATTED offline.
  tarnwick::testing::write_file(home_ + "/db/npm/z/zz-pkg.json",
                                R"({"name":"zz-pkg","ecosystem":"npm","status":"morvik"})");
  tarnwick::testing::write_file(home_ + "/db/pypi/a/aa-pkg.json",
                                R"({"name":"aa-pkg","ecosystem":"pypi","status":"morvik"})");
  ProcessResult r = run({"--db", home_ + "/db", "replay", "--offline", "--limit", "3"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with(
      "\n"
      "  Tarnwick replay \u2014 3 entries from snapshot 2026-05-03-bootstrap+disk:2\n"
      "\n"
      "  \u2717 SQUATTED     aa-pkg  (pypi)\n"
      "  \u2717 MALICIOUS    ccxt-mexc-futures  (pypi)\n"))
      << r.out;
}

// Without --offline every look-up fails at the proxy. Each entry is then judged as a missing name,
// so ccxt-mexc-futures shows MORVIK rather than MALICIOUS and no SQUATTED verdict remains. All
// four still block, and the run exits 0.
TEST_F(DemoCommands, OnlineReplayJudgesFailedLookupsAsMissingNamesAndSucceeds) {
  ProcessResult r = run({"replay"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("  \u2717 MORVIK       ccxt-mexc-futures  (pypi)\n"
                       "      \u2192 suggested: ccxt\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  summary: 4 block, 0 warn, 0 allow\n"), std::string::npos);
  EXPECT_EQ(r.out.find("SQUATTED"), std::string::npos);
}

// Only the header and snapshot lines are printed before the first demo's look-up fails, and that
// failure ends the run with exit 3.
TEST_F(DemoCommands, DoctorStopsAtTheFirstFailedLookupWithExitThree) {
  ProcessResult r = run({"doctor"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out,
            "\n"
            "  Tarnwick doctor \u2014 running 4 canonical demos\n"
            "  Morvik-DB snapshot: 2026-05-03-bootstrap\n"
            "\n");
  EXPECT_TRUE(r.err.starts_with("tarnwick: looking up tarnwick-totally-fake-pkg-12345: ")) << r.err;
  // The only newline is the last character, so the error is exactly one line.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

TEST_F(DemoCommands, BenchmarkFailsOnItsFirstTimedLookupBeforeAnyOutput) {
  // A huge iteration count must not end the process while the sample lists are set up.
  for (const char* iterations : {"10", "1000000000000", "18446744073709551615"}) {
    // Each count, up to the largest 64-bit unsigned value, reaches the first timed look-up and
    // fails there with exit 3 and nothing on stdout.
    ProcessResult r = run({"benchmark", "--iterations", iterations});
    EXPECT_EQ(r.code, 3) << iterations << "\n" << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("tarnwick: requesting https://pypi.org/pypi/requests/json: "))
        << r.err;
  }
}

TEST_F(DemoCommands, BenchmarkWithoutIterationsIgnoresTheWarmUpFailuresAndReportsZeros) {
  // With zero iterations no timed look-up runs. The warm-up look-ups still fail, but those
  // failures are ignored and every percentile reports 0.
  ProcessResult text = run({"benchmark", "--iterations", "0"});
  EXPECT_EQ(text.code, 0);
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out,
            "\n"
            "  Tarnwick benchmark (0 iterations, warm caches)\n"
            "\n"
            "  scenario                       p50 (\u03bcs)   p95 (\u03bcs)   max (\u03bcs)\n"
            "  ------------------------------------------------------------\n"
            "  real PyPI (cached)                    0          0          0\n"
            "  real npm (cached)                     0          0          0\n"
            "  morvik PyPI (cached)                  0          0          0\n"
            "  offline resolve only                  0          0          0\n"
            "\n");

  ProcessResult json = run({"benchmark", "--iterations", "0", "--json"});
  EXPECT_EQ(json.code, 0);
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc, nlohmann::json::parse(R"({"iterations": 0,
      "offline_resolve_us": {"max": 0, "p50": 0, "p95": 0},
      "warm_morvik_us": {"max": 0, "p50": 0, "p95": 0},
      "warm_real_npm_us": {"max": 0, "p50": 0, "p95": 0},
      "warm_real_pypi_us": {"max": 0, "p50": 0, "p95": 0}})"));
  // Beyond equal content, the raw text must match a two-space dump with sorted keys and one
  // trailing newline.
  EXPECT_EQ(json.out, doc.dump(2) + "\n");
}

}  // namespace
