/*
 * Runs the scan command: builds a look-up context from the cache, scans the project path with it
 * and the Morvik-DB, then formats the `ScanReport` and writes it to standard output. The exit code
 * comes from the highest action among the findings, computed only after a successful write. The
 * terminal form has a header, a per-verdict counts line when there are findings, and then each
 * finding with up to three files where it was seen and its first suggested fix.
 */
#include "cli/scan_command.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/output.hpp"
#include "cli/render.hpp"
#include "core/lookup.hpp"
#include "core/markdown.hpp"
#include "core/sarif.hpp"
#include "core/scan.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

namespace {

// Native path bytes go through `utf8_lossy` so any path can be formatted as text.
std::string display(const std::filesystem::path& p) { return utf8_lossy(p.native()); }

std::string counts_line(const ScanReport& report) {
  std::string line = "  ";
  for (const auto& [text, count] : count_by_verdict(report.findings)) {
    line += fmt::format("{}={}  ", text, count);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line + "\n";
}

// Shows at most the first three files in the set's order: with five files it prints three names
// and "(+2 more)".
std::string seen_in(const FileSet& files) {
  std::string shown;
  std::size_t n = 0;
  for (const auto& f : files) {
    if (n == 3) break;
    if (n > 0) shown += ", ";
    shown += display(f);
    ++n;
  }
  std::string more = files.size() > 3 ? fmt::format("  (+{} more)", files.size() - 3) : "";
  return fmt::format("      seen in: {}{}\n", shown, more);
}

}  // namespace

std::string scan_terminal_text(const ScanReport& report) {
  std::string out = "\n";
  out += fmt::format("  Scanned {} files in {}\n", report.files_scanned, display(report.root));
  out += fmt::format("  Resolved {} unique packages\n", report.packages_seen);
  if (!report.findings.empty()) {
    out += "\n";
    out += counts_line(report);
  }
  out += "\n";
  for (const ScanFinding& f : report.findings) {
    out += fmt::format("  {} {}\n", verdict_label(f.bundle.verdict), f.name);
    if (!f.files.empty()) out += seen_in(f.files);
    if (!f.bundle.fixes.empty()) {
      const Fix& fix = f.bundle.fixes.front();
      out += fmt::format("      did you mean: {} (confidence {})\n", fix.replacement,
                         confidence_text(fix.confidence));
    }
  }
  out += "\n";
  return out;
}

Result<std::string> format_scan_report(const ScanReport& report, OutputFormat format) {
  switch (format) {
    case OutputFormat::Terminal:
      return scan_terminal_text(report);
    case OutputFormat::Json: {
      auto text = write_scan_report_json(report);
      if (!text) return std::unexpected(text.error());
      return *text + "\n";
    }
    case OutputFormat::Sarif:
      return write_sarif(report).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) +
             "\n";
    case OutputFormat::Markdown:
      return render_markdown(report);
  }
  // Reached only for a value outside the four enumerators, which yields empty text.
  return std::string();
}

// `std::max` compares `Action` by enumerator order, and the highest one's numeric value becomes
// the exit code, so that order and those values decide the code.
std::uint8_t scan_exit_code(const ScanReport& report) {
  Action highest = Action::Allow;
  for (const ScanFinding& f : report.findings) highest = std::max(highest, f.bundle.action);
  return static_cast<std::uint8_t>(highest);
}

Result<std::uint8_t> run_scan_command(const command::Scan& cmd, const MorvikDb& db,
                                      std::shared_ptr<Cache> cache) {
  // The cache is handed to the look-up context; it is not used again here.
  auto lookup = build_lookup(std::move(cache));
  if (!lookup) return std::unexpected(std::move(lookup.error()).add_context("constructing lookup"));
  auto report = run_scan(cmd.path, *lookup, db, cmd.concurrency);
  if (!report) return std::unexpected(std::move(report.error()).add_context("scanning project"));
  auto text = format_scan_report(*report, cmd.format);
  if (!text) return std::unexpected(text.error());
  if (auto st = write_stdout(*text); !st) return std::unexpected(st.error());
  // Error paths above return before this point, so a failed write never produces a verdict-based
  // exit code.
  return scan_exit_code(*report);
}

}  // namespace tarnwick
