/*
 * Renders a scan report as markdown. It counts findings by action and picks the heading's emoji
 * from the worst action. It then writes either a single all-clear line or a table of risky
 * findings, followed by a collapsible list of their evidence. It closes with a docs link. Allow
 * findings count in the summary but never reach the table or the details.
 */
#include "core/markdown.hpp"

#include <fmt/format.h>

#include "core/evidence_text.hpp"
#include "core/project.hpp"

namespace tarnwick {

namespace {

constexpr std::string_view kStop = "\U0001F6D1";
constexpr std::string_view kWarning = "\u26A0\uFE0F";
constexpr std::string_view kCheck = "\u2705";
constexpr std::string_view kEmDash = "\u2014";
// At most this many files are named per table row; the rest are summed as "+N more".
constexpr std::size_t kFilesShown = 3;

struct ActionCounts {
  std::uint64_t block = 0;
  std::uint64_t warn = 0;
  std::uint64_t allow = 0;
};

ActionCounts count_actions(const ScanReport& report) {
  ActionCounts c;
  for (const ScanFinding& f : report.findings) {
    switch (f.bundle.action) {
      case Action::Block:
        ++c.block;
        break;
      case Action::Warn:
        ++c.warn;
        break;
      case Action::Allow:
        ++c.allow;
        break;
    }
  }
  return c;
}

// Only the first fix is shown, and an em dash stands for none.
std::string fix_cell(const VerdictBundle& b) {
  if (b.fixes.empty()) return std::string(kEmDash);
  return fmt::format("`{}`", b.fixes.front().replacement);
}

// Example: five files show the first three, relative to root, then ", +2 more".
std::string files_cell(const ScanFinding& f, const std::filesystem::path& root) {
  if (f.files.empty()) return std::string(kEmDash);
  std::string cell;
  std::size_t shown = 0;
  for (const auto& file : f.files) {
    if (shown == kFilesShown) break;
    if (shown > 0) cell += ", ";
    cell += fmt::format("`{}`", relative_to_root(file, root));
    ++shown;
  }
  if (f.files.size() > kFilesShown) cell += fmt::format(", +{} more", f.files.size() - kFilesShown);
  return cell;
}

void append_table(std::string& out, const ScanReport& report) {
  out += "| Verdict | Package | Ecosystem | Did you mean | Files |\n";
  out += "|---|---|---|---|---|\n";
  for (const ScanFinding& f : report.findings) {
    if (f.bundle.action == Action::Allow) continue;
    // markdown_verdict_labels is indexed by the verdict's numeric value, so its eight entries must
    // follow the Verdict enumerator order.
    out += fmt::format("| {} | `{}` | `{}` | {} | {} |\n",
                       markdown_verdict_labels[static_cast<std::size_t>(f.bundle.verdict)], f.name,
                       ecosystem_text(f.ecosystem), fix_cell(f.bundle), files_cell(f, report.root));
  }
}

void append_details(std::string& out, const ScanReport& report) {
  out += "<details><summary>Why these verdicts?</summary>\n\n";
  for (const ScanFinding& f : report.findings) {
    if (f.bundle.action == Action::Allow) continue;
    out += fmt::format("- **`{}`** ({}, confidence {:.2f})\n", f.name,
                       verdict_debug_text(f.bundle.verdict), f.bundle.confidence);
    for (const Evidence& e : f.bundle.evidence) out += fmt::format("  - {}\n", evidence_text(e));
  }
  out += "\n</details>\n\n";
}

}  // namespace

std::string render_markdown(const ScanReport& report) {
  ActionCounts c = count_actions(report);
  // Block outranks warn, which outranks the check mark.
  std::string_view emoji = c.block != 0 ? kStop : c.warn != 0 ? kWarning : kCheck;
  std::string out = "## Tarnwick scan\n\n";
  out += fmt::format(
      "{} **{} block \u00B7 {} warn \u00B7 {} allow** across {} packages in {} files\n\n", emoji,
      c.block, c.warn, c.allow, report.packages_seen, report.files_scanned);
  // A report with only Allow findings, or with none, gets the all-clear line and no table.
  if (c.block == 0 && c.warn == 0) {
    out += "No morvik, squatted, malicious, or lookalike packages detected.\n\n";
  } else {
    append_table(out, report);
    out += "\n";
    append_details(out, report);
  }
  out += fmt::format(
      "<sub>Tarnwick \u00B7 evidence-backed dependency firewall \u00B7 [docs]({})</sub>\n",
      project_home_url);
  return out;
}

}  // namespace tarnwick
