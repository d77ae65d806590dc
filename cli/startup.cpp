/*
 * Prepares what every command needs: the Morvik-DB from an explicit path, the local `morvik-db` or
 * the built-in snapshot, plus the package cache unless `--no-cache` is set.
 */
#include "cli/startup.hpp"

#include <filesystem>

#include <fmt/format.h>

namespace tarnwick {

namespace {

Result<MorvikDb> load_db(const Cli& cli) {
  std::filesystem::path path;
  if (cli.db) {
    path = *cli.db;
  } else {
    // A dangling link or an unreadable entry counts as absent.
    std::error_code ec;
    (void)std::filesystem::status("morvik-db", ec);
    // Any error from the status query selects the built-in snapshot without trying to load the
    // file.
    if (ec) return bootstrap_morvik_db();
    path = "morvik-db";
  }
  // A `--db` path is loaded without an existence check, so a bad path fails with its path in the
  // context.
  auto db = load_morvik_db(path);
  if (!db) {
    return std::unexpected(
        std::move(db.error()).add_context(fmt::format("loading morvik-db at {}", path.native())));
  }
  return db;
}

}  // namespace

Error error_from_text(std::string text) { return Error(std::move(text)); }

Result<Startup> start_up(const Cli& cli) {
  auto db = load_db(cli);
  if (!db) return std::unexpected(db.error());
  // The cache stays null until opened, and a cache that fails to open aborts start-up instead of
  // running without it.
  Startup s{std::move(*db), nullptr};
  if (!cli.no_cache) {
    auto cache = open_cache();
    if (!cache) return std::unexpected(std::move(cache.error()).add_context("opening cache"));
    s.cache = std::move(*cache);
  }
  return s;
}

}  // namespace tarnwick
