#pragma once
// The single-package commands: check and explain.

#include <cstdint>
#include <memory>
#include <string_view>

#include "cli/cli.hpp"
#include "core/cache.hpp"
#include "core/lookup.hpp"
#include "core/morvik_db.hpp"
#include "core/records.hpp"

namespace tarnwick {

// Judges one name: offline from the Morvik-DB alone, online through one look-up; the
// evaluation time is taken after the look-up.
Result<VerdictBundle> resolve_package(std::string_view name, Ecosystem ecosystem, bool offline,
                                      const MorvikDb& db, std::shared_ptr<Cache> cache,
                                      const LookupOptions& options = {});

// Returns the explain block of a bundle.
std::string explain_text(const VerdictBundle& bundle);

// Runs `check`; the exit code is the verdict's action.
Result<std::uint8_t> run_check(const command::Check& cmd, const MorvikDb& db,
                               std::shared_ptr<Cache> cache);

// Runs `explain`; the exit code is the verdict's action.
Result<std::uint8_t> run_explain(const command::Explain& cmd, const MorvikDb& db,
                                 std::shared_ptr<Cache> cache);

}  // namespace tarnwick
