/*
 * Implements the check and explain commands on one package name. Both parse the ecosystem text,
 * call resolve_package to get a verdict bundle, then render it: check as terminal output or JSON,
 * explain as an indented text block. Both exit with the bundle's action.
 */
#include "cli/check.hpp"

#include <fmt/format.h>

#include "cli/output.hpp"
#include "cli/render.hpp"
#include "cli/startup.hpp"
#include "core/evidence_text.hpp"
#include "core/rules.hpp"
#include "core/util/json_write.hpp"

namespace tarnwick {

namespace {

Result<Ecosystem> ecosystem_of(std::string_view text) {
  auto e = parse_ecosystem(text);
  // The parse error is rebuilt from its root message alone, so any context it carried is dropped.
  if (!e) return std::unexpected(error_from_text(e.error().root_message()));
  return e;
}

}  // namespace

Result<VerdictBundle> resolve_package(std::string_view name, Ecosystem ecosystem, bool offline,
                                      const MorvikDb& db, std::shared_ptr<Cache> cache,
                                      const LookupOptions& options) {
  PackageRecord record{std::string(name), ecosystem};
  if (offline) {
    // Offline, existence means only that the Morvik-DB has an entry for this name and ecosystem;
    // the record's other fields stay at their defaults.
    record.exists = morvik_db_get(db, name, ecosystem) != nullptr;
  } else {
    auto lookup = build_lookup(std::move(cache), options);
    // Each error path adds context naming the step that failed before passing the error on.
    if (!lookup) return std::unexpected(std::move(lookup.error()).add_context("constructing lookup"));
    auto found = lookup_package(*lookup, ecosystem, name);
    if (!found) return std::unexpected(std::move(found.error()).add_context("registry lookup"));
    record = std::move(*found);
  }
  // The context is built only after any look-up has finished.
  EvalContext ctx = eval_context(db);
  return evaluate_package(ctx, name, ecosystem, std::move(record));
}

std::string explain_text(const VerdictBundle& b) {
  std::string out = "\n";
  out += fmt::format("  Package : {} ({})\n", b.name, ecosystem_text(b.ecosystem));
  out += fmt::format("  Verdict : {}\n", verdict_debug_text(b.verdict));
  out += fmt::format("  Action  : {}\n", action_debug_text(b.action));
  out += fmt::format("  Confidence : {}\n", confidence_text(b.confidence));
  if (b.morvik_db_snapshot) out += fmt::format("  Morvik-DB : {}\n", *b.morvik_db_snapshot);
  out += "\n  Why we think so\n  ───────────────\n";
  for (const Evidence& e : b.evidence) out += fmt::format("  • {}\n", evidence_text(e));
  // This keeps the section from ending empty when no evidence was collected.
  if (b.evidence.empty()) out += "  (no signals collected)\n";
  // The suggestions section appears only when the bundle carries at least one suggested
  // replacement.
  if (!b.fixes.empty()) {
    out += "\n  What you probably meant\n  ───────────────────────\n";
    for (const Fix& f : b.fixes) {
      out += fmt::format("  → {}    (confidence {})\n", f.replacement, confidence_text(f.confidence));
    }
  }
  out += "\n";
  return out;
}

Result<std::uint8_t> run_check(const command::Check& cmd, const MorvikDb& db,
                               std::shared_ptr<Cache> cache) {
  auto ecosystem = ecosystem_of(cmd.ecosystem);
  if (!ecosystem) return std::unexpected(ecosystem.error());
  auto bundle = resolve_package(cmd.name, *ecosystem, cmd.offline, db, std::move(cache));
  if (!bundle) return std::unexpected(bundle.error());
  switch (cmd.format) {
    case OutputFormat::Terminal:
      if (auto st = print_verdict(*bundle); !st) return std::unexpected(st.error());
      break;
    case OutputFormat::Json: {
      // The writer uses a two-space indent and starts at depth 0; its text gets a trailing line
      // feed before it is written.
      JsonWriter w("  ", 0);
      if (auto st = write_bundle_json(*bundle, w); !st) return std::unexpected(st.error());
      std::string text = w.take();
      text += '\n';
      if (auto st = write_stdout(text); !st) return std::unexpected(st.error());
      break;
    }
    case OutputFormat::Sarif:
    case OutputFormat::Markdown:
      // These formats are refused only after the package has been resolved, so an online check
      // still performs its look-up first.
      return fail("--format sarif/markdown is only valid for `scan`");
  }
  // The exit code is the numeric value of the action enumerator, for every output format that
  // reaches this point.
  return static_cast<std::uint8_t>(bundle->action);
}

Result<std::uint8_t> run_explain(const command::Explain& cmd, const MorvikDb& db,
                                 std::shared_ptr<Cache> cache) {
  auto ecosystem = ecosystem_of(cmd.ecosystem);
  if (!ecosystem) return std::unexpected(ecosystem.error());
  auto bundle = resolve_package(cmd.name, *ecosystem, cmd.offline, db, std::move(cache));
  if (!bundle) return std::unexpected(bundle.error());
  if (auto st = write_stdout(explain_text(*bundle)); !st) return std::unexpected(st.error());
  return static_cast<std::uint8_t>(bundle->action);
}

}  // namespace tarnwick
