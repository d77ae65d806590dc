#pragma once
// What every command starts with: the Morvik-DB and the package cache.

#include <memory>

#include "cli/cli.hpp"
#include "core/cache.hpp"
#include "core/morvik_db.hpp"
#include "core/util/error.hpp"

namespace tarnwick {

struct Startup {
  MorvikDb db;
  std::shared_ptr<Cache> cache;  // none with --no-cache
};

// Loads the Morvik-DB (--db, else ./morvik-db when it exists, else the built-in snapshot)
// and opens the cache unless it is switched off.
Result<Startup> start_up(const Cli& cli);

// Returns an error whose message is exactly `text`.
Error error_from_text(std::string text);

}  // namespace tarnwick
