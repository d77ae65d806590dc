#pragma once
// The verdict rules: registry facts, the Morvik-DB and the popular lists to a verdict.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/morvik_db.hpp"
#include "core/records.hpp"
#include "core/util/time.hpp"

namespace tarnwick {

// The evaluation context of one batch: one instant and the snapshot judged against.
struct EvalContext {
  DateTime now;
  const MorvikDb* db;
};

// The popular names that lookalikes are measured against, in tie-break order.
extern const std::span<const std::string_view> popular_pypi_names;
extern const std::span<const std::string_view> popular_npm_names;

// Builds a context holding the current UTC time.
EvalContext eval_context(const MorvikDb& db);

// Judges one package from its registry record; never fails, never returns Unknown.
VerdictBundle evaluate_package(const EvalContext& ctx, std::string_view name, Ecosystem ecosystem,
                               PackageRecord record);

// Returns (distance, name) of the nearest popular name, or nothing without a list.
std::optional<std::pair<std::size_t, std::string>> closest_popular(std::string_view name,
                                                                   Ecosystem ecosystem);

}  // namespace tarnwick
