#pragma once
// Scan results: one finding per package, the report around them, the order in which every
// output lists findings, and the per-verdict counts of the scan summary.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"
#include "core/util/error.hpp"

namespace tarnwick {

// Orders paths component by component, each compared bytewise, a proper prefix first;
// repeated and trailing separators and inner "." components do not count.
struct PathOrder {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const;
};

// Holds the files that mention a package, in PathOrder.
using FileSet = std::set<std::filesystem::path, PathOrder>;

// Holds one scan result: a package, the files that mention it and its verdict.
struct ScanFinding {
  std::string name;
  Ecosystem ecosystem;
  FileSet files;
  VerdictBundle bundle;
};

// Holds what the report writers need about one scan; the findings are in report order.
struct ScanReport {
  std::filesystem::path root;  // as given on the command line
  std::uint64_t files_scanned = 0;
  std::uint64_t packages_seen = 0;  // distinct (ecosystem, name) pairs
  std::vector<ScanFinding> findings;
};

// Names the verdicts in counts, indexed by Verdict ("MALICIOUS", "COLLISION", "API_MISMATCH").
inline constexpr std::array<std::string_view, 8> verdict_short_names = {
    "MORVIK", "MALICIOUS", "SQUATTED", "COLLISION", "API_MISMATCH", "LOOKALIKE", "REAL", "UNKNOWN"};

// Tells whether `a` comes before `b`: higher action first, then ecosystem text, then name bytes.
bool compare_results(const ScanFinding& a, const ScanFinding& b);

// Sorts a short list (up to 20) stably by compare_results with an insertion sort.
void sort_findings_small(std::span<ScanFinding> findings);
// Sorts any list stably by compare_results, short lists with sort_findings_small.
void sort_findings(std::span<ScanFinding> findings);

// Counts findings by short verdict name; only verdicts that occur get a key.
std::map<std::string_view, std::uint64_t> count_by_verdict(std::span<const ScanFinding> findings);

// Shows a file as the report writers do: the part below `root` when the path starts with it
// component-wise, else the path as stored; ill-formed UTF-8 becomes U+FFFD.
std::string relative_to_root(const std::filesystem::path& path, const std::filesystem::path& root);

// Writes the report as the scan command's pretty JSON (no trailing line break); fails when the
// root or a file path is not valid UTF-8.
Result<std::string> write_scan_report_json(const ScanReport& report);

}  // namespace tarnwick
