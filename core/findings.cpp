#include "core/findings.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/util/json_write.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

namespace {

// Sorting by insertion beats a general sort up to this length.
constexpr std::size_t kSmallSortLimit = 20;

struct Component {
  std::string_view text;
  std::size_t begin;
  std::size_t end;
};

// Splits a path into components the way path prefixes are compared: repeated and trailing
// separators and inner "." components are ignored, so "src/" and "src" name one directory.
std::vector<Component> components(std::string_view s) {
  std::vector<Component> out;
  std::size_t pos = 0;
  if (!s.empty() && s.front() == '/') {
    out.push_back({s.substr(0, 1), 0, 1});
    pos = 1;
  }
  bool first = out.empty();
  while (pos < s.size()) {
    std::size_t next = s.find('/', pos);
    if (next == std::string_view::npos) next = s.size();
    std::string_view part = s.substr(pos, next - pos);
    if (!part.empty() && (part != "." || first)) out.push_back({part, pos, next});
    if (!part.empty()) first = false;
    pos = next + 1;
  }
  return out;
}

// Returns the text of `path` below `root`, or nothing when `root` is not a prefix of it.
std::optional<std::string_view> strip_root(std::string_view path, std::string_view root) {
  auto p = components(path);
  auto r = components(root);
  if (r.size() > p.size()) return std::nullopt;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (p[i].text != r[i].text) return std::nullopt;
  }
  if (r.size() == p.size()) return std::string_view();
  return path.substr(p[r.size()].begin, p.back().end - p[r.size()].begin);
}

Status check_path_text(const std::filesystem::path& path) {
  if (!is_valid_utf8(path.native())) return fail("path contains invalid UTF-8 characters");
  return {};
}

Status write_finding_json(JsonWriter& w, const ScanFinding& f) {
  w.begin_object();
  w.key("package");
  w.string(f.name);
  write_ecosystem_field(w, f.ecosystem);
  w.key("files");
  w.begin_array();
  for (const auto& file : f.files) {
    if (auto st = check_path_text(file); !st) return st;
    w.string(file.native());
  }
  w.end_array();
  w.key("bundle");
  if (auto st = write_bundle_json(f.bundle, w); !st) return st;
  w.end_object();
  return {};
}

}  // namespace

bool compare_results(const ScanFinding& a, const ScanFinding& b) {
  if (a.bundle.action != b.bundle.action) return a.bundle.action > b.bundle.action;
  std::string_view ea = ecosystem_text(a.ecosystem), eb = ecosystem_text(b.ecosystem);
  if (ea != eb) return ea < eb;
  return std::string_view(a.name) < std::string_view(b.name);
}

void sort_findings_small(std::span<ScanFinding> findings) {
  for (std::size_t i = 1; i < findings.size(); ++i) {
    if (!compare_results(findings[i], findings[i - 1])) continue;
    ScanFinding moving = std::move(findings[i]);
    std::size_t j = i;
    for (; j > 0 && compare_results(moving, findings[j - 1]); --j) {
      findings[j] = std::move(findings[j - 1]);
    }
    findings[j] = std::move(moving);
  }
}

void sort_findings(std::span<ScanFinding> findings) {
  if (findings.size() < 2) return;
  if (findings.size() <= kSmallSortLimit) {
    sort_findings_small(findings);
  } else {
    std::stable_sort(findings.begin(), findings.end(), compare_results);
  }
}

std::map<std::string_view, std::uint64_t> count_by_verdict(std::span<const ScanFinding> findings) {
  std::map<std::string_view, std::uint64_t> counts;
  for (const ScanFinding& f : findings) {
    ++counts[verdict_short_names[static_cast<std::size_t>(f.bundle.verdict)]];
  }
  return counts;
}

std::string relative_to_root(const std::filesystem::path& path, const std::filesystem::path& root) {
  std::string_view text = path.native();
  if (auto rest = strip_root(text, root.native())) text = *rest;
  return utf8_lossy(text);
}

Result<std::string> write_scan_report_json(const ScanReport& report) {
  if (auto st = check_path_text(report.root); !st) return std::unexpected(st.error());
  JsonWriter w("  ");
  w.begin_object();
  w.key("root");
  w.string(report.root.native());
  w.key("files_scanned");
  w.u64(report.files_scanned);
  w.key("packages_seen");
  w.u64(report.packages_seen);
  w.key("findings");
  w.begin_array();
  for (const ScanFinding& f : report.findings) {
    if (auto st = write_finding_json(w, f); !st) return std::unexpected(st.error());
  }
  w.end_array();
  w.end_object();
  return w.take();
}

}  // namespace tarnwick
