#pragma once
// The project scan: walk a tree, run each recognised file's extractor, then check every
// distinct package with bounded concurrency.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/findings.hpp"
#include "core/lookup.hpp"
#include "core/morvik_db.hpp"
#include "core/records.hpp"
#include "core/util/walk.hpp"

namespace tarnwick {

enum class SourceKind : std::uint8_t {
  PythonSource,
  JsSource,
  Requirements,
  Pyproject,
  CargoManifest,
  GoMod,
  GoSource,
};

// Returns the ecosystem of the names a kind of file yields.
Ecosystem source_kind_ecosystem(SourceKind kind);

// Recognises a dependency file by its exact name, then by its extension.
std::optional<SourceKind> classify_file_name(std::string_view file_name);

using PackageKey = std::pair<Ecosystem, std::string>;

// What a walk found: files recognised (counted before reading) and each package's files.
struct ProjectScan {
  std::uint64_t files_scanned = 0;
  std::map<PackageKey, FileSet> packages;
};

// Walks the tree under `root` and extracts every package name; never fails.
Result<ProjectScan> scan_project(const std::filesystem::path& root,
                                 const WalkOptions& options = default_walk_options());

// Walks, then checks each package with at most max(concurrency, 1) look-ups in flight, and
// returns the findings in report order. Failed look-ups become failed-look-up findings.
Result<ScanReport> run_scan(const std::filesystem::path& root, const Lookup& lookup,
                            const MorvikDb& db, std::size_t concurrency,
                            const WalkOptions& options = default_walk_options());

}  // namespace tarnwick
