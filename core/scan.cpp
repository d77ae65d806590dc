/*
 * Walks a tree and classifies each file name into a SourceKind, then runs the matching extractor.
 * The names found are gathered in a map keyed by (ecosystem, name), each holding the set of files
 * that mention it. run_scan flattens that map into parallel vectors of look-up items and file
 * sets, then hands the items to lookup_batch. The index passed back to the callback ties each
 * record to its item and its files. Findings arrive in callback order, so they are sorted at the
 * end.
 */
#include "core/scan.hpp"

#include <algorithm>
#include <vector>

#include "core/cargo_imports.hpp"
#include "core/go_imports.hpp"
#include "core/jsimports.hpp"
#include "core/pyimports.hpp"
#include "core/pyproject.hpp"
#include "core/requirements.hpp"
#include "core/rules.hpp"
#include "core/util/file.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

namespace {

NameSet extract(SourceKind kind, std::string_view text) {
  switch (kind) {
    case SourceKind::PythonSource:
      return extract_python_imports(text);
    case SourceKind::JsSource:
      return extract_js_imports(text);
    case SourceKind::Requirements:
      return parse_requirements(text);
    case SourceKind::Pyproject:
      return parse_pyproject(text);
    case SourceKind::CargoManifest:
      return parse_cargo_toml(text);
    case SourceKind::GoMod:
      return parse_go_mod(text);
    case SourceKind::GoSource:
      return extract_go_imports(text);
  }
  // Reached only for a kind outside the enum; such a file contributes no names.
  return {};
}

bool is_requirements_name(std::string_view name) {
  if (!name.ends_with(".txt")) return false;
  // "requirements-dev.txt", "dev-requirements.txt" and "constraints.txt" match.
  // "constraints-dev.txt" does not, and "requirements.in" fails the ".txt" test.
  return name == "constraints.txt" || name.starts_with("requirements") ||
         name.ends_with("requirements.txt");
}

}  // namespace

Ecosystem source_kind_ecosystem(SourceKind kind) {
  switch (kind) {
    case SourceKind::PythonSource:
    case SourceKind::Requirements:
    case SourceKind::Pyproject:
      return Ecosystem::Pypi;
    case SourceKind::JsSource:
      return Ecosystem::Npm;
    case SourceKind::CargoManifest:
      return Ecosystem::Cargo;
    case SourceKind::GoMod:
    case SourceKind::GoSource:
      return Ecosystem::Go;
  }
  // Fallback for a value outside the enum.
  return Ecosystem::Pypi;
}

std::optional<SourceKind> classify_file_name(std::string_view name) {
  if (name == "go.mod") return SourceKind::GoMod;
  if (name == "Cargo.toml") return SourceKind::CargoManifest;
  if (name == "pyproject.toml") return SourceKind::Pyproject;
  // Exact names are tried before extensions because ".txt" and ".toml" files are not recognised by
  // extension.
  if (is_requirements_name(name)) return SourceKind::Requirements;
  auto dot = name.rfind('.');
  // A name with no dot, or whose only dot is the first byte (".py"), has no extension and is not
  // recognised.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  if (ext == "py" || ext == "pyi") return SourceKind::PythonSource;
  for (std::string_view js : {"js", "jsx", "mjs", "cjs", "ts", "tsx", "mts", "cts"}) {
    if (ext == js) return SourceKind::JsSource;
  }
  if (ext == "go") return SourceKind::GoSource;
  return std::nullopt;
}

Result<ProjectScan> scan_project(const std::filesystem::path& root, const WalkOptions& options) {
  ProjectScan scan;
  walk_files(
      root,
      [&](const WalkEntry& entry) {
        // Non-regular entries, empty names and names that are not valid UTF-8 are dropped before
        // classification.
        if (!entry.regular_file || entry.name.empty() || !is_valid_utf8(entry.name)) return;
        auto kind = classify_file_name(entry.name);
        if (!kind) return;
        // Counted before reading, so an unreadable or non-UTF-8 file still adds to files_scanned.
        ++scan.files_scanned;
        const std::filesystem::path path = entry.path();
        auto text = read_whole_file(path);
        // Unreadable or non-UTF-8 contents are skipped silently, which is why scan_project does
        // not fail on them.
        if (!text || !is_valid_utf8(*text)) return;
        Ecosystem ecosystem = source_kind_ecosystem(*kind);
        for (const std::string& name : extract(*kind, *text)) {
          // The same name in one ecosystem from several files merges into one key, and its set
          // gathers each path.
          scan.packages[PackageKey{ecosystem, name}].insert(path);
        }
      },
      {}, options);
  return scan;
}

Result<ScanReport> run_scan(const std::filesystem::path& root, const Lookup& lookup,
                            const MorvikDb& db, std::size_t concurrency,
                            const WalkOptions& options) {
  auto scan = scan_project(root, options);
  if (!scan) return std::unexpected(scan.error());
  ScanReport report;
  report.root = root;
  report.files_scanned = scan->files_scanned;
  report.packages_seen = scan->packages.size();

  EvalContext ctx = eval_context(db);
  std::vector<LookupItem> items;
  std::vector<FileSet> files;
  items.reserve(scan->packages.size());
  files.reserve(scan->packages.size());
  // Map order decides the indices; items[i] and files[i] stay paired. The sets are moved out,
  // leaving the scan's map with empty sets.
  for (auto& [key, set] : scan->packages) {
    items.push_back({key.first, key.second});
    files.push_back(std::move(set));
  }
  report.findings.reserve(items.size());
  // A concurrency of 0 is raised to 1.
  lookup_batch(lookup, items, std::max<std::size_t>(concurrency, 1),
               [&](std::size_t i, Result<PackageRecord> record) {
                 const LookupItem& item = items[i];
                 VerdictBundle bundle =
                     record ? evaluate_package(ctx, item.name, item.ecosystem, std::move(*record))
                            : failed_lookup_bundle(item.name, item.ecosystem, record.error());
                 report.findings.push_back(
                     {item.name, item.ecosystem, std::move(files[i]), std::move(bundle)});
               });
  sort_findings(report.findings);
  return report;
}

}  // namespace tarnwick
