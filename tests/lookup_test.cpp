/*
 * Tests the package look-up layer. It covers build_lookup's default clients, lookup_package's
 * per-ecosystem requests and its SQLite-backed cache, and lookup_batch's bounded concurrency and
 * callback order. The LookupTest fixture wires a FakeRegistry and a cache file in a temporary
 * directory into a Lookup. exec edits that file through a second connection to age, corrupt or
 * replace rows. Registry answers are scripted per request target, and request counts show when the
 * cache answered instead of the registry.
 */
#include "core/lookup.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <algorithm>

#include <filesystem>
#include <set>

#include "core/project.hpp"
#include "support/fake_registry.hpp"
#include "support/process.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::FakeAnswer;
using testing::FakeRegistry;

// With no cache argument, each of the four clients targets its public endpoint and they share one
// user agent. Only the crates.io agent adds the project URL in parentheses, and requests time out
// after 5000 ms.
TEST(BuildLookup, ClientsAndPublicEndpoints) {
  auto lookup = build_lookup(nullptr);
  ASSERT_TRUE(lookup.has_value());
  EXPECT_EQ(lookup->pypi.base_url, "https://pypi.org");
  EXPECT_EQ(lookup->npm.base_url, "https://registry.npmjs.org");
  EXPECT_EQ(lookup->crates_io.base_url, "https://crates.io");
  EXPECT_EQ(lookup->go_proxy.base_url, "https://proxy.golang.org");
  EXPECT_EQ(lookup->pypi.client->user_agent, "tarnwick/1.0.1");
  EXPECT_EQ(lookup->npm.client->user_agent, "tarnwick/1.0.1");
  EXPECT_EQ(lookup->go_proxy.client->user_agent, "tarnwick/1.0.1");
  EXPECT_EQ(lookup->crates_io.client->user_agent,
            "tarnwick/1.0.1 (" + std::string(project_home_url) + ")");
  EXPECT_EQ(lookup->pypi.client->timeout, 5000ms);
  EXPECT_EQ(lookup->cache, nullptr);
}

// A fake registry, a cache in a temporary directory and a look-up using both.
class LookupTest : public ::testing::Test {
 protected:
  // A fatal failure here ends SetUp, and the test body is then skipped, so *opened is never read
  // from a failed result.
  void SetUp() override {
    dir = testing::make_temp_dir();
    auto opened = open_cache_at(dir + "/cache.db");
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    cache = *opened;
    lookup = std::make_unique<Lookup>(testing::fake_lookup(registry, cache));
  }
  // The look-up and cache are released before the directory goes, so no open handle points at a
  // removed file.
  void TearDown() override {
    lookup.reset();
    cache.reset();
    std::filesystem::remove_all(dir);
  }

  // Runs SQL on a second connection to the cache file.
  void exec(const std::string& sql) {
    sqlite3* db = nullptr;
    // A second connection lets a test change rows behind the cache without going through its API.
    ASSERT_EQ(sqlite3_open((dir + "/cache.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }

  // Shorthand for lookup_package through the fixture's cached look-up.
  Result<PackageRecord> look(Ecosystem eco, std::string_view name) {
    return lookup_package(*lookup, eco, name);
  }

  FakeRegistry registry;
  std::string dir;
  std::shared_ptr<Cache> cache;
  std::unique_ptr<Lookup> lookup;
};

// The scripted targets show each ecosystem's request: PyPI's JSON document, the npm package
// document, the crates.io crate API and the Go proxy's version list. An empty JSON object is
// enough for npm to exist, and a bare 200 is enough for Go. Maven resolves to a record marked as
// not existing.
TEST_F(LookupTest, EachEcosystemAsksItsRegistryWithItsAgent) {
  registry.answer("/pypi/requests/json", testing::json_answer(testing::pypi_document(
                                             "2011-02-14T00:00:00Z", "https://github.com/r")));
  registry.answer("/left-pad", testing::json_answer("{}"));
  registry.answer("/api/v1/crates/serde",
                  testing::json_answer(testing::crates_document("2014-12-05T20:20:39Z", 7, "r")));
  registry.answer("/golang.org/x/net/@v/list", testing::status_answer(200));
  EXPECT_TRUE(look(Ecosystem::Pypi, "requests")->exists);
  EXPECT_TRUE(look(Ecosystem::Npm, "left-pad")->exists);
  EXPECT_EQ(look(Ecosystem::Cargo, "serde")->downloads_30d, 7u);
  EXPECT_TRUE(look(Ecosystem::Go, "golang.org/x/net")->exists);
  auto maven = look(Ecosystem::Maven, "org.apache:commons");
  ASSERT_TRUE(maven.has_value());
  EXPECT_EQ(*maven, (PackageRecord{"org.apache:commons", Ecosystem::Maven, false}));

  const auto seen = registry.requests();
  ASSERT_EQ(seen.size(), 4u);  // Maven is never sent anywhere
  // Requests arrive in call order, so the third one is the crates.io request, the only agent
  // carrying the project URL.
  EXPECT_EQ(seen[0].header("user-agent"), "tarnwick/1.0.1");
  EXPECT_EQ(seen[1].header("user-agent"), "tarnwick/1.0.1");
  EXPECT_EQ(seen[2].header("user-agent"), "tarnwick/1.0.1 (https://github.com/tarnwick/tarnwick)");
  EXPECT_EQ(seen[3].header("user-agent"), "tarnwick/1.0.1");
}

// PyPI and npm keys ignore case, so REQUESTS and No-Such-Pkg hit rows stored under other
// spellings, and the record returned keeps the stored name. The npm miss is cached too, so later
// registry answers go unseen while the rows are fresh.
TEST_F(LookupTest, EveryAnswerIsCachedAndAFreshRowAnswersAlone) {
  registry.answer("/pypi/requests/json", testing::json_answer(testing::pypi_document(
                                             "2011-02-14T00:00:00Z", "https://github.com/r")));
  auto first = look(Ecosystem::Pypi, "requests");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(look(Ecosystem::Npm, "no-such-pkg").has_value());
  ASSERT_TRUE(look(Ecosystem::Maven, "g:a").has_value());
  // Maven costs no request, so only the PyPI and npm looks count.
  EXPECT_EQ(registry.request_count(), 2u);

  // The registry changes its mind; fresh rows still answer, with the stored name.
  registry.answer("/pypi/requests/json", testing::status_answer(404));
  registry.answer_others(testing::json_answer("{}"));
  auto again = look(Ecosystem::Pypi, "REQUESTS");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);
  EXPECT_FALSE(look(Ecosystem::Npm, "No-Such-Pkg")->exists);
  EXPECT_FALSE(look(Ecosystem::Maven, "g:a")->exists);
  EXPECT_EQ(registry.request_count(), 2u);

  // Go keys keep their case: another spelling is another row and another request.
  ASSERT_TRUE(look(Ecosystem::Go, "example.com/A").has_value());
  ASSERT_TRUE(look(Ecosystem::Go, "example.com/a").has_value());
  EXPECT_EQ(registry.request_count(), 4u);
}

// Aging the row by 301 seconds makes it stale, so the next look asks the registry and overwrites
// the stored not-existing record. The second look is answered by the rewritten row, which leaves
// one request in total.
TEST_F(LookupTest, StaleRowsAreAskedAgainAndOverwritten) {
  cache_put(*cache, Ecosystem::Npm, "gone-pkg", PackageRecord{"gone-pkg", Ecosystem::Npm, false});
  exec("UPDATE package_cache SET fetched_at = fetched_at - 301");
  registry.answer("/gone-pkg", testing::json_answer("{}"));
  EXPECT_TRUE(look(Ecosystem::Npm, "gone-pkg")->exists);
  EXPECT_TRUE(look(Ecosystem::Npm, "gone-pkg")->exists);
  EXPECT_EQ(registry.request_count(), 1u);
}

// A stale row plus a 500 status makes each look fail with the registry's error instead of
// returning the stale record. The row is neither refreshed nor deleted, so every look asks again.
TEST_F(LookupTest, AFailedRequestLeavesTheRowAlone) {
  cache_put(*cache, Ecosystem::Cargo, "serde", PackageRecord{"serde", Ecosystem::Cargo, false});
  exec("UPDATE package_cache SET fetched_at = 5");
  registry.answer("/api/v1/crates/serde", testing::status_answer(500));
  for (int i = 0; i < 2; ++i) {
    auto r = look(Ecosystem::Cargo, "serde");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(),
              "crates.io returned unexpected status 500 Internal Server Error for serde");
  }
  EXPECT_EQ(registry.request_count(), 2u);
  // fetched_at is read directly, bypassing the cache API, to show that the failed request wrote
  // nothing.
  sqlite3* db = nullptr;
  sqlite3_open((dir + "/cache.db").c_str(), &db);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT fetched_at FROM package_cache", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(stmt, 0), 5);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// A fresh row whose stored JSON cannot be decoded into a record counts as a miss. The registry's
// answer replaces it, so the next look is a hit. Here the repository URL comes from
// info.home_page.
TEST_F(LookupTest, AnUndecodableRowIsReplacedByTheRegistryAnswer) {
  exec(
      "INSERT INTO package_cache VALUES ('pypi', 'flask', '{\"name\":\"flask\"}', "
      "strftime('%s','now'))");
  registry.answer("/pypi/flask/json", testing::json_answer("{\"info\":{\"home_page\":\"h\"}}"));
  auto r = look(Ecosystem::Pypi, "flask");
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->repository_url, "h");
  EXPECT_TRUE(look(Ecosystem::Pypi, "flask").has_value());
  EXPECT_EQ(registry.request_count(), 1u);  // the second one was a cache hit
}

// A cache table the read cannot use makes the look fail, with 'preparing cache select' as the
// outermost context. The failure comes before any request, so a read error is not treated as a
// miss.
TEST_F(LookupTest, ACacheReadErrorFailsWithoutARequest) {
  exec("DROP TABLE package_cache; CREATE TABLE package_cache (ecosystem TEXT, name TEXT)");
  // A fresh connection compiles the read against the foreign table.
  lookup.reset();
  cache = *open_cache_at(dir + "/cache.db");
  lookup = std::make_unique<Lookup>(testing::fake_lookup(registry, cache));
  auto r = look(Ecosystem::Pypi, "requests");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().outermost_message(), "preparing cache select");
  EXPECT_EQ(registry.request_count(), 0u);
}

// Without a cache, each PyPI look is a request and Maven never is, so two rounds make two
// requests.
TEST(LookupWithoutCache, AsksEveryTime) {
  FakeRegistry registry;
  Lookup lookup = testing::fake_lookup(registry);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(lookup_package(lookup, Ecosystem::Pypi, "x")->exists);
    EXPECT_FALSE(lookup_package(lookup, Ecosystem::Maven, "x")->exists);
  }
  EXPECT_EQ(registry.request_count(), 2u);
}

// Collects a batch's callbacks in the order they came.
struct Delivered {
  // Indices in callback order; turning them into a set checks that each item came exactly once.
  std::vector<std::size_t> order;
  // One slot per item, filled by index, so results line up with the item list whatever the order;
  // at() throws on an index outside the batch.
  std::vector<std::optional<Result<PackageRecord>>> results;
  explicit Delivered(std::size_t n) : results(n) {}
  // The lambda captures this, so the Delivered must outlive the batch. The tests read both vectors
  // as soon as lookup_batch returns.
  LookupCallback callback() {
    return [this](std::size_t index, Result<PackageRecord> r) {
      order.push_back(index);
      results.at(index) = std::move(r);
    };
  }
};

// There are 20 items, each answered after 100 ms, with a bound of 16. All 20 are requested, at
// most 16 are ever in flight, and each index is delivered once with its own name.
TEST(LookupBatch, BoundsRequestsInFlight) {
  FakeRegistry registry;
  registry.set_delay(100ms);
  Lookup lookup = testing::fake_lookup(registry);
  std::vector<LookupItem> items;
  for (int i = 0; i < 20; ++i) items.push_back({Ecosystem::Npm, "pkg-" + std::to_string(i)});

  Delivered got(items.size());
  lookup_batch(lookup, items, 16, got.callback());
  EXPECT_EQ(registry.request_count(), 20u);
  EXPECT_EQ(registry.max_in_flight(), 16u);
  EXPECT_EQ(std::set(got.order.begin(), got.order.end()).size(), 20u);
  for (std::size_t i = 0; i < items.size(); ++i) {
    ASSERT_TRUE(got.results[i].has_value());
    ASSERT_TRUE(got.results[i]->has_value());
    EXPECT_EQ((*got.results[i])->name, items[i].name);
  }
  // The first 16 requests go out in list order.
  const auto seen = registry.requests();
  std::set<std::string> first16;
  // The set holds request targets, so the check only says that items 0 to 15 were the first 16
  // sent, in any order.
  for (std::size_t i = 0; i < 16; ++i) first16.insert(seen[i].target);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_TRUE(first16.contains("/" + items[i].name));
}

// The delays are 300, 50 and 150 ms. With room for all three, callbacks come as answers finish (1,
// 2, 0). With a bound of one, each request waits for the one before, giving list order.
TEST(LookupBatch, DeliversInCompletionOrderAndOneByOneAtBoundOne) {
  FakeRegistry registry;
  const std::chrono::milliseconds delays[] = {300ms, 50ms, 150ms};
  std::vector<LookupItem> items;
  for (std::string name : {"p0", "p1", "p2"}) {
    FakeAnswer a = testing::json_answer("{}");
    a.delay = delays[items.size()];
    registry.answer("/" + name, a);
    items.push_back({Ecosystem::Npm, name});
  }
  Lookup lookup = testing::fake_lookup(registry);

  Delivered wide(3);
  lookup_batch(lookup, items, 8, wide.callback());
  EXPECT_EQ(wide.order, (std::vector<std::size_t>{1, 2, 0}));
  EXPECT_EQ(registry.max_in_flight(), 3u);

  // Clearing must also reset the in-flight high-water mark, or the next max_in_flight would still
  // read 3.
  registry.clear_requests();
  Delivered narrow(3);
  lookup_batch(lookup, items, 1, narrow.callback());
  EXPECT_EQ(narrow.order, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(registry.max_in_flight(), 1u);

  registry.clear_requests();
  Delivered zero(3);
  lookup_batch(lookup, items, 0, zero.callback());  // 0 counts as 1
  EXPECT_EQ(zero.order, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(registry.max_in_flight(), 1u);
}

// With a bound of 2, the cache hit and the Maven item are delivered without taking a slot. The bad
// name is percent-encoded in the path (space as %20, ? as %3F). Its 404 returns while the 1500 ms
// answer is still pending, so the slow item is delivered last.
TEST_F(LookupTest, BatchAnswersCacheHitsWithoutWaiting) {
  cache_put(*cache, Ecosystem::Pypi, "cached", PackageRecord{"cached", Ecosystem::Pypi, true});
  FakeAnswer slow = testing::json_answer("{\"info\":{}}");
  slow.delay = 1500ms;  // far longer than a 404 takes, even on a loaded machine
  registry.answer("/pypi/slow/json", slow);
  const std::vector<LookupItem> items = {{Ecosystem::Pypi, "slow"},
                                         {Ecosystem::Pypi, "cached"},
                                         {Ecosystem::Maven, "g:a"},
                                         {Ecosystem::Pypi, "bad name?"}};
  Delivered got(items.size());
  lookup_batch(*lookup, items, 2, got.callback());
  // The hit and Maven come at once; the miss' 404 beats the slow answer.
  EXPECT_EQ(got.order, (std::vector<std::size_t>{1, 2, 3, 0}));
  // Only the slow name and the bad name reach the registry.
  EXPECT_EQ(registry.request_count(), 2u);
  auto seen = registry.requests();
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                          [](const auto& r) { return r.target == "/pypi/bad%20name%3F/json"; }));
}

}  // namespace
}  // namespace tarnwick
