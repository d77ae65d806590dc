/*
 * Tests the package cache: how its database path is chosen, how names become keys, when a row
 * counts as fresh, and how the SQLite store behaves on open, read and write. The fixture opens a
 * cache in a fresh temporary directory with a clock lambda that reads the fixture's now member, so
 * tests move time by assigning to now between calls. Separate sqlite3 connections to the same file
 * inspect the schema or plant rows and tables the cache did not write.
 */
#include "core/cache.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "support/process.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

TEST(CachePath, FollowsXdgThenHomeThenPasswordDatabase) {
  auto passwd = [] { return std::optional<std::string>("/home/pw"); };
  auto no_passwd = [] { return std::optional<std::string>(); };
  // An XDG value is used only when absolute, with no normalising and no doubled slash. A relative
  // or empty one falls through to HOME/.cache, and an empty or unset HOME falls through to the
  // lookup callback. With no callback result there is no path.
  struct Case {
    const char* xdg;
    const char* home;
    bool has_passwd;
    std::optional<std::string> expected;
  } cases[] = {
      {"/xdg", "/home/u", true, "/xdg/tarnwick/cache.db"},
      {"/xdg/", "/home/u", true, "/xdg/tarnwick/cache.db"},
      {"/a/../b", nullptr, true, "/a/../b/tarnwick/cache.db"},  // used as it is
      {"relative/xdg", "/home/u", true, "/home/u/.cache/tarnwick/cache.db"},
      {"", "/home/u", true, "/home/u/.cache/tarnwick/cache.db"},
      {nullptr, "/home/u", true, "/home/u/.cache/tarnwick/cache.db"},
      {nullptr, "", true, "/home/pw/.cache/tarnwick/cache.db"},
      {"rel", nullptr, true, "/home/pw/.cache/tarnwick/cache.db"},
      {nullptr, nullptr, false, std::nullopt},
      {"rel", "", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto path = c.has_passwd ? cache_db_path(c.xdg, c.home, passwd)
                             : cache_db_path(c.xdg, c.home, no_passwd);
    EXPECT_EQ(path, c.expected) << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "-");
  }
}

// ASCII letters are lowered only for Pypi, Npm and Cargo. Non-ASCII bytes stay as they are, and Go
// and Maven names keep their case.
TEST(CacheKey, LowersAsciiForPypiNpmCargoOnly) {
  struct Case {
    Ecosystem eco;
    const char* name;
    const char* key;
  } cases[] = {
      {Ecosystem::Pypi, "Django_Rest", "django_rest"},
      {Ecosystem::Npm, "@Scope/Pkg", "@scope/pkg"},
      {Ecosystem::Cargo, "Serde", "serde"},
      {Ecosystem::Pypi, "\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9"},  // non-ASCII kept
      {Ecosystem::Go, "github.com/MyOrg/X", "github.com/MyOrg/X"},
      {Ecosystem::Maven, "Org.Foo:Bar", "Org.Foo:Bar"},
  };
  for (const auto& c : cases) EXPECT_EQ(cache_key_name(c.eco, c.name), c.key) << c.name;
}

// A row is fresh while now - fetched_at is at most 300 seconds for a package recorded as missing,
// or 86 400 for one that exists, with the boundary included. A negative age is fresh.
TEST(CacheFreshness, AgeAtMostTheTimeToLive) {
  const std::int64_t now = 1'700'000'000;
  struct Case {
    std::int64_t fetched_at;
    std::int64_t now;
    bool exists;
    bool fresh;
  } cases[] = {
      {now - 300, now, false, true},
      {now - 301, now, false, false},
      {now - 86'400, now, true, true},
      {now - 86'401, now, true, false},
      {now, now, false, true},
      {now + 1000, now, false, true},  // from the future
      {-5, now, true, true},           // negative fetched_at reads as later than any clock
      {0, -1, false, true},            // clock before the epoch
      {now - 1'000'000, -1, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cache_row_is_fresh(c.fetched_at, c.now, c.exists), c.fresh)
        << c.fetched_at << " at " << c.now << " exists " << c.exists;
  }
}

PackageRecord record(std::string name, Ecosystem eco, bool exists) {
  PackageRecord r;
  r.name = std::move(name);
  r.ecosystem = eco;
  r.exists = exists;
  // Only an existing package gets a URL, so records that differ in exists also differ in payload.
  if (exists) r.repository_url = "https://github.com/o/r";
  return r;
}

// A cache in a temporary directory, read through a clock the test moves.
class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testing::make_temp_dir();
    // The parent directories do not exist yet, so opening has to create them.
    path = dir + "/sub/tarnwick/cache.db";
    // Capturing this makes the clock read the current value of now on every call.
    auto opened = open_cache_at(path, [this] { return now; });
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    cache = *opened;
  }
  void TearDown() override {
    // Releases the fixture's cache before the directory is removed.
    cache.reset();
    fs::remove_all(dir);
  }

  // Runs SQL on a second connection to the same file.
  void exec(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << err;
    // sqlite3_free accepts null, so this is harmless after success.
    sqlite3_free(err);
    sqlite3_close(db);
  }

  // A read error is recorded as a test failure and then treated like a miss.
  std::optional<PackageRecord> get(Ecosystem eco, const std::string& name) {
    auto r = cache_get(*cache, eco, name);
    EXPECT_TRUE(r.has_value()) << r.error().text();
    return r ? *r : std::nullopt;
  }

  std::string dir, path;
  std::int64_t now = 1'700'000'000;
  std::shared_ptr<Cache> cache;
};

TEST_F(CacheTest, CreatesDirectoryAndTheTableAsWritten) {
  EXPECT_TRUE(fs::is_regular_file(path));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = 'package_cache'", -1, &stmt,
                     nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // Compares the stored statement text exactly, so any change to the schema text, even whitespace,
  // fails here.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))),
            "CREATE TABLE package_cache (\n"
            "    ecosystem TEXT NOT NULL,\n"
            "    name      TEXT NOT NULL,\n"
            "    payload   TEXT NOT NULL,\n"
            "    fetched_at INTEGER NOT NULL,\n"
            "    PRIMARY KEY (ecosystem, name)\n"
            ")");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  // Reopening leaves the existing table and rows alone.
  cache_put(*cache, Ecosystem::Pypi, "requests", record("requests", Ecosystem::Pypi, true));
  // Releasing first means the second open finds the file and its rows already in place.
  cache.reset();
  auto again = open_cache_at(path, [this] { return now; });
  ASSERT_TRUE(again.has_value());
  cache = *again;
  EXPECT_TRUE(get(Ecosystem::Pypi, "requests").has_value());
}

TEST_F(CacheTest, StoresUnderTheKeyAndReturnsTheStoredRecord) {
  cache_put(*cache, Ecosystem::Pypi, "requests", record("requests", Ecosystem::Pypi, true));
  // Hits despite the different case, because Pypi keys are lowered; the stored record comes back
  // name and all.
  auto hit = get(Ecosystem::Pypi, "Requests");
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(*hit, record("requests", Ecosystem::Pypi, true));  // the stored name comes back
  EXPECT_FALSE(get(Ecosystem::Npm, "requests").has_value());   // keys include the ecosystem

  cache_put(*cache, Ecosystem::Go, "github.com/a/B", record("github.com/a/B", Ecosystem::Go, true));
  EXPECT_TRUE(get(Ecosystem::Go, "github.com/a/B").has_value());
  // Go keys keep their case, so this key differs from the stored one.
  EXPECT_FALSE(get(Ecosystem::Go, "github.com/a/b").has_value());

  // The stamp is the clock at the write; an upsert replaces payload and stamp.
  cache_put(*cache, Ecosystem::Pypi, "REQUESTS", record("REQUESTS", Ecosystem::Pypi, false));
  // Same Pypi key, so the row is replaced. The clock has not moved, so the 300-second limit for a
  // missing package still holds.
  EXPECT_EQ(get(Ecosystem::Pypi, "requests")->name, "REQUESTS");
}

TEST_F(CacheTest, RowsGoStaleByTimeAlone) {
  cache_put(*cache, Ecosystem::Npm, "missing-pkg", record("missing-pkg", Ecosystem::Npm, false));
  cache_put(*cache, Ecosystem::Cargo, "serde", record("serde", Ecosystem::Cargo, true));
  cache_put(*cache, Ecosystem::Maven, "org:x", record("org:x", Ecosystem::Maven, false));
  // The limits depend on exists, not on the ecosystem: Npm and Maven rows both fall at 301
  // seconds.
  const std::int64_t written = now;
  now = written + 300;
  EXPECT_TRUE(get(Ecosystem::Npm, "missing-pkg").has_value());
  EXPECT_TRUE(get(Ecosystem::Maven, "org:x").has_value());
  now = written + 301;
  EXPECT_FALSE(get(Ecosystem::Npm, "missing-pkg").has_value());
  EXPECT_FALSE(get(Ecosystem::Maven, "org:x").has_value());
  now = written + 86'400;
  EXPECT_TRUE(get(Ecosystem::Cargo, "serde").has_value());
  now = written + 86'401;
  EXPECT_FALSE(get(Ecosystem::Cargo, "serde").has_value());
  now = written - 10;  // the clock went back: the row is from the future, so fresh
  EXPECT_TRUE(get(Ecosystem::Npm, "missing-pkg").has_value());
}

TEST_F(CacheTest, ClockBeforeTheEpochStampsZero) {
  // A stamp of -7 would read as always fresh, yet at 1 000 000 the row is stale, so the stamp is
  // 0; at 300 its age of 300 is just within the limit.
  now = -7;
  cache_put(*cache, Ecosystem::Pypi, "x", record("x", Ecosystem::Pypi, false));
  now = 1'000'000;
  EXPECT_FALSE(get(Ecosystem::Pypi, "x").has_value());
  now = 300;
  EXPECT_TRUE(get(Ecosystem::Pypi, "x").has_value());
}

TEST_F(CacheTest, UnusableRowsAreMisses) {
  // Rows are written straight into the table in column order: ecosystem, name, payload,
  // fetched_at. Each read must succeed yet return no record.
  const char* rows[] = {
      "('pypi', 'a', 'not json', 1700000000)",
      "('pypi', 'b', '{\"name\":\"b\",\"ecosystem\":\"pypi\"}', 1700000000)",  // lacks exists
      "('pypi', 'c', X'7B7D', 1700000000)",                                    // a blob
      "('pypi', 'd', '{}', 'soon')",                                           // text stamp
  };
  for (const char* row : rows) exec(std::string("INSERT INTO package_cache VALUES ") + row);
  for (const char* name : {"a", "b", "c", "d"}) {
    auto r = cache_get(*cache, Ecosystem::Pypi, name);
    ASSERT_TRUE(r.has_value()) << name << ": " << r.error().text();
    EXPECT_FALSE(r->has_value()) << name;
  }
  // And the next write of the key replaces the bad row.
  cache_put(*cache, Ecosystem::Pypi, "a", record("a", Ecosystem::Pypi, true));
  EXPECT_TRUE(get(Ecosystem::Pypi, "a").has_value());
}

TEST_F(CacheTest, WriteFailuresAreDropped) {
  // A table without the key the upsert needs: every write fails to prepare.
  exec(
      "DROP TABLE package_cache; CREATE TABLE package_cache (ecosystem TEXT, name TEXT, "
      "payload TEXT, fetched_at INTEGER)");
  // cache_put reports nothing, so the failed write shows only as a later miss, while the read
  // itself succeeds.
  cache_put(*cache, Ecosystem::Pypi, "x", record("x", Ecosystem::Pypi, true));
  EXPECT_FALSE(get(Ecosystem::Pypi, "x").has_value());
}

TEST(CacheRead, AnUnpreparableReadFails) {
  // A foreign table of the same name survives the create statement; the read cannot compile.
  const std::string dir = testing::make_temp_dir();
  const std::string path = dir + "/cache.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE package_cache (ecosystem TEXT, name TEXT)", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // Opened with the default clock.
  auto cache = open_cache_at(path);
  ASSERT_TRUE(cache.has_value()) << cache.error().text();
  auto r = cache_get(**cache, Ecosystem::Pypi, "x");
  ASSERT_FALSE(r.has_value());
  // The text names the failing step, followed by SQLite's message.
  EXPECT_EQ(r.error().text(), "preparing cache select: no such column: payload");
  fs::remove_all(dir);
}

TEST(CacheOpen, FailuresNameTheirStep) {
  const std::string dir = testing::make_temp_dir();
  testing::write_file(dir + "/file", "x");
  testing::write_file(dir + "/garbage/cache.db", std::string(4096, 'g'));
  fs::create_directories(dir + "/dir/cache.db");
  // Four steps fail here: a parent that is a file, a database path that is a directory, a path
  // with an embedded NUL, and a file of non-database bytes. The NUL paths are built with explicit
  // lengths, because constructing from a plain literal stops at the first NUL.
  struct Case {
    std::string path;
    std::string text;
  } cases[] = {
      {dir + "/file/tarnwick/cache.db",
       "creating cache dir " + dir + "/file/tarnwick: Not a directory"},
      {dir + "/dir/cache.db",
       "opening cache db at " + dir + "/dir/cache.db: unable to open database file"},
      {dir + std::string("/nul\0/cache.db", 14),
       "creating cache dir " + dir + std::string("/nul\0", 5)},
      {dir + "/garbage/cache.db", "initialising cache schema: file is not a database"},
  };
  for (const auto& c : cases) {
    auto r = open_cache_at(c.path);
    ASSERT_FALSE(r.has_value()) << c.path;
    // starts_with leaves room for any detail after the step's prefix.
    EXPECT_TRUE(r.error().text().starts_with(c.text)) << r.error().text();
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tarnwick
