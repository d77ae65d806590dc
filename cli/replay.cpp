/*
 * Re-judges every Morvik-DB entry and renders the verdicts. `replay_report` builds a look-up
 * context only when online, sorts the entries and cuts them to the limit. It turns each entry into
 * a `PackageRecord` and judges it with `evaluate_package` against one `EvalContext` built from the
 * database. `replay_text` and `replay_json` render the resulting `ReplayReport`, and `run_replay`
 * chains these steps and writes the chosen form to standard output. Errors from building the
 * look-up, converting a bundle to JSON or writing go back to the caller unchanged.
 */
#include "cli/replay.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/output.hpp"
#include "cli/render.hpp"
#include "core/rules.hpp"

namespace tarnwick {

namespace {

// The facts a replayed entry is judged from when no registry answer is used.
PackageRecord assumed_record(const MorvikEntry& entry, bool exists) {
  PackageRecord record{entry.name, entry.ecosystem};
  record.exists = exists;
  return record;
}

// Offline (null `lookup`) the entry is assumed to exist. Online, a falsy `lookup_package` result
// gives a record with `exists` false, so a failed query and an absent package are judged alike.
PackageRecord replay_record(const Lookup* lookup, const MorvikEntry& entry) {
  if (lookup == nullptr) return assumed_record(entry, true);
  auto found = lookup_package(*lookup, entry.ecosystem, entry.name);
  return found ? std::move(*found) : assumed_record(entry, false);
}

// Only the first fix is shown, as an indented arrow line under the label, name and ecosystem line.
std::string result_lines(const VerdictBundle& b) {
  std::string out =
      fmt::format("  {} {}  ({})\n", verdict_label(b.verdict), b.name, ecosystem_text(b.ecosystem));
  if (!b.fixes.empty())
    out += fmt::format("      \u2192 suggested: {}\n", b.fixes.front().replacement);
  return out;
}

// Allow is not counted directly but taken as the remainder: with 10 results, 2 Block and 3 Warn,
// it prints 5 allow, so any action other than Block and Warn lands there.
std::string summary_line(const std::vector<VerdictBundle>& results) {
  auto count = [&](Action a) {
    return static_cast<std::size_t>(
        std::ranges::count(results, a, [](const VerdictBundle& b) { return b.action; }));
  };
  const std::size_t block = count(Action::Block);
  const std::size_t warn = count(Action::Warn);
  return fmt::format("  summary: {} block, {} warn, {} allow\n", block, warn,
                     results.size() - block - warn);
}

}  // namespace

// The pointers point into `db` and stay valid only while `db` lives unchanged.
std::vector<const MorvikEntry*> sorted_morvik_entries(const MorvikDb& db) {
  std::vector<const MorvikEntry*> entries;
  entries.reserve(db.size());
  for (const auto& [key, entry] : db) entries.push_back(&entry);
  std::ranges::sort(entries, [](const MorvikEntry* a, const MorvikEntry* b) {
    if (a->name != b->name) return a->name < b->name;
    return a->ecosystem < b->ecosystem;
  });
  return entries;
}

Result<ReplayReport> replay_report(const MorvikDb& db, bool offline,
                                   std::optional<std::size_t> limit,
                                   const std::function<Result<Lookup>()>& make_lookup) {
  // `make_lookup` is called only when online, so an offline replay never constructs a look-up
  // context.
  std::optional<Lookup> lookup;
  if (!offline) {
    auto built = make_lookup();
    if (!built) return std::unexpected(std::move(built.error()).add_context("constructing lookup"));
    lookup.emplace(std::move(*built));
  }
  // The context is built once and shared by every evaluation in the loop.
  const EvalContext ctx = eval_context(db);
  std::vector<const MorvikEntry*> entries = sorted_morvik_entries(db);
  ReplayReport report;
  // The total is taken before the limit cuts the list, so JSON can show total_in_db 500 beside
  // evaluated 20 for a limit of 20.
  report.total_in_db = entries.size();
  report.snapshot = db.snapshot_id();
  // A limit at or above the entry count changes nothing, and a limit of 0 leaves no results to
  // judge.
  if (limit && *limit < entries.size()) entries.resize(*limit);
  report.results.reserve(entries.size());
  for (const MorvikEntry* entry : entries) {
    PackageRecord record = replay_record(lookup ? &*lookup : nullptr, *entry);
    report.results.push_back(
        evaluate_package(ctx, entry->name, entry->ecosystem, std::move(record)));
  }
  return report;
}

std::string replay_text(const ReplayReport& report) {
  std::string out = "\n";
  out += fmt::format("  Tarnwick replay \u2014 {} entries from snapshot {}\n",
                     report.results.size(), report.snapshot.value_or("(none)"));
  out += "\n";
  for (const VerdictBundle& b : report.results) out += result_lines(b);
  out += "\n";
  out += summary_line(report.results);
  out += "\n";
  return out;
}

Result<std::string> replay_json(const ReplayReport& report) {
  nlohmann::json results = nlohmann::json::array();
  for (const VerdictBundle& b : report.results) {
    auto value = bundle_to_json_value(b);
    if (!value) return std::unexpected(value.error());
    results.push_back(std::move(*value));
  }
  nlohmann::json out = nlohmann::json::object();
  out["evaluated"] = report.results.size();
  out["results"] = std::move(results);
  // A missing snapshot id is written as JSON null, so the key is always present.
  out["snapshot"] = report.snapshot ? nlohmann::json(*report.snapshot) : nlohmann::json(nullptr);
  out["total_in_db"] = report.total_in_db;
  // Indent of 2, non-ASCII kept as is, and invalid UTF-8 in strings replaced rather than making
  // `dump` throw.
  return out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

Result<std::uint8_t> run_replay(const command::Replay& cmd, const MorvikDb& db,
                                std::shared_ptr<Cache> cache) {
  auto report = replay_report(db, cmd.offline, cmd.limit,
                              [&]() -> Result<Lookup> { return build_lookup(cache); });
  if (!report) return std::unexpected(report.error());
  Result<std::string> text = cmd.json ? replay_json(*report) : replay_text(*report);
  if (!text) return std::unexpected(text.error());
  if (auto st = write_stdout(*text); !st) return std::unexpected(st.error());
  return std::uint8_t{0};
}

}  // namespace tarnwick
