/*
 * Runs the fixed doctor demos one at a time: for each, a fresh look-up context fetches the package
 * record, an evaluation context is built from the Morvik-DB after that fetch, and the verdict
 * bundle is rendered under the demo's caption. Text goes to the injected write function as it is
 * produced, so run_doctor can aim it at standard output while another caller captures it. The exit
 * code is the largest Action seen.
 */
#include "cli/doctor.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "cli/output.hpp"
#include "cli/render.hpp"
#include "core/rules.hpp"

namespace tarnwick {

namespace {

// Checks one demo with a look-up context of its own, released before the next demo.
Result<VerdictBundle> check_demo(const DoctorDemo& demo, const MorvikDb& db,
                                 const std::function<Result<Lookup>()>& make_lookup) {
  // make_lookup runs once per demo, and the look-up it returns is released when this function
  // returns, before the next demo starts.
  auto lookup = make_lookup();
  if (!lookup) return std::unexpected(std::move(lookup.error()).add_context("constructing lookup"));
  auto record = lookup_package(*lookup, demo.ecosystem, demo.name);
  if (!record) {
    return std::unexpected(
        std::move(record.error()).add_context(fmt::format("looking up {}", demo.name)));
  }
  // Built after the record arrives, so the evaluation time it holds is never earlier than this
  // demo's look-up.
  const EvalContext ctx = eval_context(db);
  return evaluate_package(ctx, demo.name, demo.ecosystem, std::move(*record));
}

}  // namespace

std::string doctor_banner(const std::optional<std::string>& snapshot) {
  return fmt::format(
      "\n  Tarnwick doctor \u2014 running 4 canonical demos\n  Morvik-DB snapshot: {}\n\n",
      snapshot.value_or("none"));
}

std::string doctor_demo_text(const DoctorDemo& demo, const VerdictBundle& bundle) {
  return fmt::format("  {}\n{}\n", demo.caption, verdict_block(bundle));
}

Result<std::uint8_t> run_doctor_demos(const MorvikDb& db,
                                      const std::function<Result<Lookup>()>& make_lookup,
                                      const std::function<Status(std::string_view)>& write) {
  // The banner is written before any demo runs; if that write fails, nothing else is printed.
  if (auto st = write(doctor_banner(db.snapshot_id())); !st) return std::unexpected(st.error());
  // std::max compares Action enumerators by underlying value, and the cast below returns that
  // value, starting from Allow when every demo is allowed.
  Action highest = Action::Allow;
  for (const DoctorDemo& demo : doctor_demos) {
    auto bundle = check_demo(demo, db, make_lookup);
    // A failed demo ends the run at once: the banner and earlier demos stay written and "doctor
    // done." is never printed.
    if (!bundle) return std::unexpected(bundle.error());
    if (auto st = write(doctor_demo_text(demo, *bundle)); !st) return std::unexpected(st.error());
    highest = std::max(highest, bundle->action);
  }
  if (auto st = write("  doctor done.\n"); !st) return std::unexpected(st.error());
  return static_cast<std::uint8_t>(highest);
}

Result<std::uint8_t> run_doctor(const MorvikDb& db, std::shared_ptr<Cache> cache) {
  // The lambda captures cache by reference, so every demo's build_lookup is handed the same shared
  // cache.
  return run_doctor_demos(
      db, [&]() -> Result<Lookup> { return build_lookup(cache); }, write_stdout);
}

}  // namespace tarnwick
