/*
 * Keeps one registry answer per ecosystem and normalised name in a SQLite table, holding the
 * encoded record as text and the write time in seconds. open_cache_at creates the directory and
 * database and applies the schema. It wraps the connection in a Cache whose Impl also holds a
 * mutex, a select statement prepared on first use, and the clock. cache_get and cache_put both
 * normalise the name with cache_key_name and take the mutex before touching the connection. Reads
 * turn damage or staleness into a miss, and writes drop their failures.
 */
#include "core/cache.hpp"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/util/text.hpp"
#include "core/util/time.hpp"

namespace tarnwick {
namespace {

// The primary key allows at most one row per ecosystem and key, which the upsert's ON CONFLICT
// target relies on; IF NOT EXISTS lets every open run this against an existing database.
constexpr const char* kSchema =
    "\n"
    "CREATE TABLE IF NOT EXISTS package_cache (\n"
    "    ecosystem TEXT NOT NULL,\n"
    "    name      TEXT NOT NULL,\n"
    "    payload   TEXT NOT NULL,\n"
    "    fetched_at INTEGER NOT NULL,\n"
    "    PRIMARY KEY (ecosystem, name)\n"
    ");\n";

// read_row binds ?1 and ?2 in that order and expects the payload in column 0 and the time in
// column 1.
constexpr std::string_view kSelect =
    "SELECT payload, fetched_at FROM package_cache WHERE ecosystem = ?1 AND name = ?2";

// Replaces the payload and time of an existing row instead of failing on the primary key, so a new
// answer overwrites a stale or undecodable one.
constexpr std::string_view kUpsert =
    "INSERT INTO package_cache (ecosystem, name, payload, fetched_at)\n"
    "             VALUES (?1, ?2, ?3, ?4)\n"
    "             ON CONFLICT(ecosystem, name) DO UPDATE SET payload = excluded.payload, "
    "fetched_at = excluded.fetched_at";

constexpr const char* kNulInPath = "path contains a NUL character";

// 86,400 s is one day for a package that exists; a missing package's row goes stale after 300 s.
constexpr std::int64_t kTtlExisting = 86'400;
constexpr std::int64_t kTtlMissing = 300;

bool non_empty(const char* value) {
  return value != nullptr && value[0] != '\0';
}

// SQLITE_STATIC tells SQLite not to copy the text, so the viewed bytes must stay alive until the
// statement is reset or finalized, which both callers do before returning.
int bind_text(sqlite3_stmt* stmt, int index, std::string_view text) {
  return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

struct Row {
  std::string payload;
  std::int64_t fetched_at;
};

// Any failure here reads as a miss: the cache may be busy, damaged or hold foreign rows.
std::optional<Row> read_row(sqlite3_stmt* select, std::string_view ecosystem,
                            std::string_view key) {
  // The statement is reused across calls, so any state and bindings left from a previous use are
  // cleared before binding.
  sqlite3_reset(select);
  sqlite3_clear_bindings(select);
  std::optional<Row> row;
  // A row counts only when both binds succeed, a row comes back, the payload column is text and
  // the time column is an integer; otherwise row stays empty.
  if (bind_text(select, 1, ecosystem) == SQLITE_OK && bind_text(select, 2, key) == SQLITE_OK &&
      sqlite3_step(select) == SQLITE_ROW && sqlite3_column_type(select, 0) == SQLITE_TEXT &&
      sqlite3_column_type(select, 1) == SQLITE_INTEGER) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
    const int size = sqlite3_column_bytes(select, 0);
    // A null text pointer gives an empty payload instead of building a string from null.
    std::string payload(text != nullptr ? text : "", text != nullptr ? size : 0);
    if (is_valid_utf8(payload)) {
      row = Row{std::move(payload), sqlite3_column_int64(select, 1)};
    }
  }
  // Resetting again keeps the reused statement from holding pointers to this call's views after it
  // returns.
  sqlite3_reset(select);
  sqlite3_clear_bindings(select);
  return row;
}

void write_row(sqlite3* db, std::string_view ecosystem, std::string_view key,
               std::string_view payload, std::int64_t now) {
  sqlite3_stmt* stmt = nullptr;
  // The statement may or may not be set after a failed prepare; sqlite3_finalize accepts either,
  // including null.
  if (sqlite3_prepare_v2(db, kUpsert.data(), static_cast<int>(kUpsert.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(stmt);
    return;
  }
  if (bind_text(stmt, 1, ecosystem) == SQLITE_OK && bind_text(stmt, 2, key) == SQLITE_OK &&
      bind_text(stmt, 3, payload) == SQLITE_OK && sqlite3_bind_int64(stmt, 4, now) == SQLITE_OK) {
    sqlite3_step(stmt);  // a failed write costs only a later request
  }
  sqlite3_finalize(stmt);
}

}  // namespace

// Every cache_get and cache_put locks mutex before using db or select.
struct Cache::Impl {
  std::mutex mutex;
  sqlite3* db = nullptr;
  sqlite3_stmt* select = nullptr;  // compiled on the first read, then reused
  SecondsClock clock;

  // The statement is finalized first because sqlite3_close will not close a connection that still
  // has unfinalized statements.
  ~Impl() {
    sqlite3_finalize(select);
    sqlite3_close(db);
  }
};

Cache::Cache(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Cache::~Cache() = default;

std::int64_t system_clock_seconds() {
  return now_utc().unix_seconds;
}

// Example: pypi "Requests" and "requests" share the key "requests", while a go module path keeps
// its capitals.
std::string cache_key_name(Ecosystem ecosystem, std::string_view name) {
  switch (ecosystem) {
    case Ecosystem::Pypi:
    case Ecosystem::Npm:
    case Ecosystem::Cargo:
      return ascii_lower(name);
    case Ecosystem::Go:
    case Ecosystem::Maven:
      break;
  }
  return std::string(name);
}

bool cache_row_is_fresh(std::int64_t fetched_at, std::int64_t now, bool exists) {
  if (now < 0) return true;
  const auto written = static_cast<std::uint64_t>(fetched_at);
  const auto current = static_cast<std::uint64_t>(now);
  // Example with exists false: fetched_at 1000 and now 1300 give age 300, fresh; now 1301 gives
  // 301, stale.
  const std::uint64_t age = written <= current ? current - written : 0;
  return age <= static_cast<std::uint64_t>(exists ? kTtlExisting : kTtlMissing);
}

std::optional<std::string> cache_db_path(
    const char* xdg_cache_home, const char* home,
    const std::function<std::optional<std::string>()>& password_home) {
  std::filesystem::path dir;
  // A relative XDG_CACHE_HOME is ignored and the search falls through to HOME.
  if (non_empty(xdg_cache_home) && xdg_cache_home[0] == '/') {
    dir = xdg_cache_home;
  } else if (non_empty(home)) {
    dir = std::filesystem::path(home) / ".cache";
  } else if (auto from_passwd = password_home()) {
    dir = std::filesystem::path(*from_passwd) / ".cache";
  } else {
    return std::nullopt;
  }
  return (dir / "tarnwick" / "cache.db").string();
}

std::optional<std::string> password_database_home() {
  // sysconf returns -1 when it gives no size; a 16384-byte buffer is used then.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns nonzero on error and leaves found null when there is no entry; both cases,
  // and an empty home, give nothing.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      !non_empty(found->pw_dir)) {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

Result<std::shared_ptr<Cache>> open_cache() {
  auto path =
      cache_db_path(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"), password_database_home);
  if (!path) return fail("no cache dir available");
  return open_cache_at(*path);
}

Result<std::shared_ptr<Cache>> open_cache_at(const std::string& db_path, SecondsClock clock) {
  const std::filesystem::path dir = std::filesystem::path(db_path).parent_path();
  const std::string dir_context = "creating cache dir " + dir.string();
  // The system calls would stop at a NUL and act on a shorter path.
  if (dir.string().find('\0') != std::string::npos)
    return fail(Error(kNulInPath).add_context(dir_context));
  std::error_code ec;
  // create_directories reports no error when the directory already exists, so reopening works.
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(os_error(ec).add_context(dir_context));

  const std::string open_context = "opening cache db at " + db_path;
  if (db_path.find('\0') != std::string::npos)
    return fail(Error(kNulInPath).add_context(open_context));
  auto impl = std::make_unique<Cache::Impl>();
  impl->clock = std::move(clock);
  // NOMUTEX turns off SQLite's own locking on the connection, which leaves the Impl mutex to
  // serialise its use.
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(db_path.c_str(), &impl->db, flags, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails, and its message is used then;
    // impl's destructor still closes it on this return.
    std::string message = impl->db != nullptr ? sqlite3_errmsg(impl->db) : "out of memory";
    return fail(Error(std::move(message)).add_context(open_context));
  }
  sqlite3_extended_result_codes(impl->db, 1);
  // A locked database is retried for up to 5000 ms before a statement gives up as busy.
  sqlite3_busy_timeout(impl->db, 5000);

  char* error = nullptr;
  if (sqlite3_exec(impl->db, kSchema, nullptr, nullptr, &error) != SQLITE_OK) {
    // The message sqlite3_exec allocated is preferred and freed with sqlite3_free; otherwise the
    // connection's message is used.
    std::string message = error != nullptr ? error : sqlite3_errmsg(impl->db);
    sqlite3_free(error);
    return fail(Error(std::move(message)).add_context("initialising cache schema"));
  }
  // The Cache constructor is private and only this function is a friend, so make_shared cannot
  // reach it and the object is built with new.
  return std::shared_ptr<Cache>(new Cache(std::move(impl)));
}

Result<std::optional<PackageRecord>> cache_get(Cache& cache, Ecosystem ecosystem,
                                               std::string_view name) {
  const std::string key = cache_key_name(ecosystem, name);
  Cache::Impl& c = *cache.impl_;
  std::lock_guard lock(c.mutex);
  // The select is compiled once under the lock and kept. On failure the pointer is reset to null,
  // so the next call tries to prepare it again.
  if (c.select == nullptr &&
      sqlite3_prepare_v3(c.db, kSelect.data(), static_cast<int>(kSelect.size()),
                         SQLITE_PREPARE_PERSISTENT, &c.select, nullptr) != SQLITE_OK) {
    sqlite3_finalize(c.select);
    c.select = nullptr;
    return fail(Error(sqlite3_errmsg(c.db)).add_context("preparing cache select"));
  }
  auto row = read_row(c.select, ecosystem_text(ecosystem), key);
  if (!row) return std::nullopt;
  // A row that no longer decodes is a miss: the registry answer then overwrites it.
  auto record = decode_package_record(row->payload);
  if (!record) return std::nullopt;
  // The freshness window depends on exists, so the payload must be decoded before the age check.
  if (!cache_row_is_fresh(row->fetched_at, c.clock(), record->exists)) return std::nullopt;
  return std::move(*record);
}

void cache_put(Cache& cache, Ecosystem ecosystem, std::string_view name,
               const PackageRecord& record) {
  const std::string key = cache_key_name(ecosystem, name);
  Cache::Impl& c = *cache.impl_;
  std::lock_guard lock(c.mutex);
  const std::string payload = encode_package_record(record);
  const std::int64_t now = c.clock();
  // A clock reading before the epoch is stored as 0.
  write_row(c.db, ecosystem_text(ecosystem), key, payload, now < 0 ? 0 : now);
}

}  // namespace tarnwick
