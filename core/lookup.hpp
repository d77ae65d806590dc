#pragma once
// The look-up context of a batch of checks and the look-ups themselves: cache first, else one
// registry request, the answer written back to the cache.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/cache.hpp"
#include "core/records.hpp"
#include "core/registry_client.hpp"
#include "core/util/error.hpp"
#include "core/util/http.hpp"

namespace tarnwick {

// Where the four registries live: scheme and host, no trailing "/".
struct RegistryBaseUrls {
  std::string_view pypi;
  std::string_view npm;
  std::string_view crates_io;
  std::string_view go_proxy;
};

// The public endpoints the program asks; only tests point a look-up elsewhere.
inline constexpr RegistryBaseUrls public_registries{
    "https://pypi.org", "https://registry.npmjs.org", "https://crates.io",
    "https://proxy.golang.org"};

// How build_lookup sets up its clients.
struct LookupOptions {
  RegistryBaseUrls registries = public_registries;
  std::chrono::milliseconds timeout = default_request_timeout;  // total, per request
};

// The look-up context of one batch; read-only once built. Maven has no client: its names are
// never sent anywhere. Drives its requests on the calling thread, so use it from one thread
// at a time.
struct Lookup {
  RegistryClient pypi;
  RegistryClient npm;
  RegistryClient crates_io;
  RegistryClient go_proxy;
  std::shared_ptr<Cache> cache;       // none when the cache is switched off
  std::unique_ptr<HttpSession> http;  // runs the requests, keeps connections for reuse
};

// Builds the four registry clients and keeps the cache reference; callers add
// "constructing lookup" to a failure.
Result<Lookup> build_lookup(std::shared_ptr<Cache> cache, const LookupOptions& options = {});

// One name to look up.
struct LookupItem {
  Ecosystem ecosystem;
  std::string name;
};

// Receives the result of items[index].
using LookupCallback = std::function<void(std::size_t index, Result<PackageRecord> record)>;

// Looks up every item with at most `bound` requests in flight (0 counts as 1): started in
// list order, fresh cache rows answered without a request, results handed to `on_result` in
// completion order. `on_result` must not start another batch on the same look-up.
void lookup_batch(const Lookup& lookup, std::span<const LookupItem> items, std::size_t bound,
                  const LookupCallback& on_result);

// Looks up one name: a batch of one.
Result<PackageRecord> lookup_package(const Lookup& lookup, Ecosystem ecosystem,
                                     std::string_view name);

}  // namespace tarnwick
