#pragma once
// The replay command: judge every Morvik-DB entry again, online against the registries or
// offline from the snapshot alone, and list the verdicts as text or JSON.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "core/cache.hpp"
#include "core/lookup.hpp"
#include "core/morvik_db.hpp"
#include "core/records.hpp"

namespace tarnwick {

// What one replay run judged, and the counts its outputs show.
struct ReplayReport {
  std::vector<VerdictBundle> results;  // in entry order
  std::size_t total_in_db = 0;         // entries in the snapshot before the limit
  std::optional<std::string> snapshot;
};

// Lists every entry of the snapshot sorted by name bytes; entries with equal names (one name
// in several ecosystems) follow the ecosystem order, so the listing is the same every run.
std::vector<const MorvikEntry*> sorted_morvik_entries(const MorvikDb& db);

// Judges the first `limit` sorted entries, all of them without a limit. Offline each counts
// as an existing name; online each gets one look-up, in order, from the one look-up context
// `make_lookup` builds, and a failed look-up counts as a name missing from its registry.
Result<ReplayReport> replay_report(const MorvikDb& db, bool offline,
                                   std::optional<std::size_t> limit,
                                   const std::function<Result<Lookup>()>& make_lookup);

// Returns the text listing: banner, one line per result (plus its first suggestion), summary.
std::string replay_text(const ReplayReport& report);

// Returns the JSON form ("evaluated", "results", "snapshot", "total_in_db"), pretty-printed
// with a trailing line feed.
Result<std::string> replay_json(const ReplayReport& report);

// Runs `replay`; the exit code is always 0.
Result<std::uint8_t> run_replay(const command::Replay& cmd, const MorvikDb& db,
                                std::shared_ptr<Cache> cache);

}  // namespace tarnwick
