#include "core/findings.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "core/util/json_write.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

namespace {

// Sorting by insertion beats a general sort up to this length.
constexpr std::size_t kSmallSortLimit = 20;

// Returns how many leading bytes two texts share, comparing eight bytes at a time.
std::size_t common_prefix_length(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (std::uint64_t x, y; i + 8 <= n; i += 8) {
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) return i + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

struct Component {
  std::string_view text;
  std::size_t begin;
  std::size_t end;
};

// Steps through a path's components the way paths are compared: a leading "/" and a leading
// "." are components, while repeated and trailing separators and inner "." components are
// skipped, so "src/" and "src" name one directory. Nothing is allocated.
class ComponentCursor {
 public:
  explicit ComponentCursor(std::string_view s) : s_(s) {}
  // Starts just after a separator at `start` > 0, where some component has already been seen.
  ComponentCursor(std::string_view s, std::size_t start) : s_(s), pos_(start), first_(false) {}

  // Returns the next component, or nothing at the end.
  std::optional<Component> next() {
    if (pos_ == 0 && !s_.empty() && s_.front() == '/') {
      pos_ = 1;
      first_ = false;
      return Component{s_.substr(0, 1), 0, 1};
    }
    while (pos_ < s_.size()) {
      std::size_t end = s_.find('/', pos_);
      if (end == std::string_view::npos) end = s_.size();
      const Component part{s_.substr(pos_, end - pos_), pos_, end};
      pos_ = end + 1;
      if (part.text.empty()) continue;
      const bool keep = part.text != "." || first_;
      first_ = false;
      if (keep) return part;
    }
    return std::nullopt;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
  bool first_ = true;
};

std::vector<Component> components(std::string_view s) {
  std::vector<Component> out;
  ComponentCursor cursor(s);
  while (auto part = cursor.next()) out.push_back(*part);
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

bool PathOrder::operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
  // Paths in one set share long prefixes: skip the bytes they have in common, back to the
  // last separator, since equal bytes parse into equal components.
  std::string_view sa = a.native(), sb = b.native();
  const std::size_t common = common_prefix_length(sa, sb);
  const std::size_t slash = common == 0 ? std::string_view::npos : sa.rfind('/', common - 1);
  ComponentCursor ca(sa), cb(sb);
  if (slash != std::string_view::npos) {
    ca = ComponentCursor(sa, slash + 1);
    cb = ComponentCursor(sb, slash + 1);
  }
  while (true) {
    auto x = ca.next();
    auto y = cb.next();
    if (!x || !y) return !x && y;
    if (int c = x->text.compare(y->text); c != 0) return c < 0;
  }
}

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
