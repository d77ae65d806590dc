#pragma once
// The package cache: the last registry answer for each (ecosystem, name) in a local SQLite
// database, fresh for a day when the package exists and five minutes when it does not.
// It only saves requests; no result depends on it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/records.hpp"
#include "core/util/error.hpp"

namespace tarnwick {

// Reads a clock as whole seconds since 1970-01-01T00:00:00Z (negative before it).
using SecondsClock = std::function<std::int64_t()>;

// Reads the real-time clock.
std::int64_t system_clock_seconds();

// Returns the key a name is stored under: ASCII capitals lowered for pypi, npm and cargo;
// go and maven names as given.
std::string cache_key_name(Ecosystem ecosystem, std::string_view name);

// Decides whether a row written at `fetched_at` may still answer at `now`: age at most one
// day for an existing package, 300 s otherwise; a clock before the epoch or a row from the
// future counts as fresh.
bool cache_row_is_fresh(std::int64_t fetched_at, std::int64_t now, bool exists);

// Returns "{cache dir}/tarnwick/cache.db", the cache directory being `xdg_cache_home` when it
// is absolute, else "{home}/.cache" with `home` from HOME or, when that is unset or empty,
// from `password_home`; none when neither gives a directory. Null pointers are unset variables.
std::optional<std::string> cache_db_path(
    const char* xdg_cache_home, const char* home,
    const std::function<std::optional<std::string>()>& password_home);

// Returns the home directory of the current user's password database entry, if non-empty.
std::optional<std::string> password_database_home();

class Cache;

// Opens the cache at the path the environment gives (see cache_db_path).
Result<std::shared_ptr<Cache>> open_cache();
// Opens (creating it and its directory when missing) the cache database at `db_path`.
Result<std::shared_ptr<Cache>> open_cache_at(const std::string& db_path,
                                             SecondsClock clock = system_clock_seconds);

// Returns the stored record when its row is fresh; nothing for a missing, stale, unreadable
// or undecodable row. Fails only when the read statement cannot be prepared.
Result<std::optional<PackageRecord>> cache_get(Cache& cache, Ecosystem ecosystem,
                                               std::string_view name);
// Stores a record stamped with the current time; failures are dropped.
void cache_put(Cache& cache, Ecosystem ecosystem, std::string_view name,
               const PackageRecord& record);

// The open cache: one SQLite connection behind a mutex, shared by every look-up; closed when
// its last holder lets go.
class Cache {
 public:
  ~Cache();
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

 private:
  struct Impl;
  explicit Cache(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;

  friend Result<std::shared_ptr<Cache>> open_cache_at(const std::string&, SecondsClock);
  friend Result<std::optional<PackageRecord>> cache_get(Cache&, Ecosystem, std::string_view);
  friend void cache_put(Cache&, Ecosystem, std::string_view, const PackageRecord&);
};

}  // namespace tarnwick
