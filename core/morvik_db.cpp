/*
 * Keeps the Morvik-DB in one hash map whose key is a character for the ecosystem followed by the
 * ASCII lower-cased name, so look-ups ignore letter case. bootstrap_morvik_db seeds four entries
 * and the snapshot id. load_morvik_db starts from that set, walks the root's subdirectories and
 * their subdirectories, and parses each regular .json file at the second level with the strict
 * JSON reader. Every insert replaces an entry with the same key, so files can override bootstrap
 * entries. Status and ecosystem texts map to enumerators by array position, so those arrays must
 * follow enumerator order.
 */
#include "core/morvik_db.hpp"

#include <fmt/format.h>

#include "core/util/file.hpp"
#include "core/util/json_read.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// This is the snapshot id of the built-in set, and it stays the prefix of a loaded snapshot's id.
constexpr std::string_view kBootstrapId = "2026-05-03-bootstrap";
// Position i is the MorvikStatus with value i: morvik 0, squatted 1, malicious 2. This array and
// kStatusTexts must both keep the enum's order.
constexpr std::string_view kStatusIds[] = {"morvik", "squatted", "malicious"};
constexpr std::string_view kStatusTexts[] = {"Morvik", "Squatted", "Malicious"};
// parse_morvik_entry casts the index that read_variant returns to Ecosystem, so each text's
// position must equal its enumerator's value.
constexpr std::string_view kEcosystemIds[] = {"pypi", "npm", "cargo", "go", "maven"};

// An ecosystem whose value is 1 and the name "React-Codeshift" give the key "1react-codeshift".
// The leading character keeps equal names in different ecosystems apart.
std::string entry_key(Ecosystem ecosystem, std::string_view name) {
  std::string key(1, static_cast<char>('0' + static_cast<int>(ecosystem)));
  key += ascii_lower(name);
  return key;
}

// The extension as a path's extension is defined: after the last dot, unless that dot
// starts the name.
bool has_json_extension(std::string_view file_name) {
  // So "a.json" qualifies, while ".json", "a.JSON" and "a.json.bak" do not; the comparison is
  // case-sensitive.
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = file_name.substr(dot + 1);
  return is_valid_utf8(ext) && ext == "json";
}

// Lists the real subdirectories of `dir` in listing order; links are not followed.
Result<std::vector<fs::path>> list_directories(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(os_error(ec));
  std::vector<fs::path> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(os_error(ec));
    // symlink_status reports a link as a link, so a link to a directory is skipped instead of
    // walked.
    fs::file_status st = it->symlink_status(ec);
    if (ec) return std::unexpected(os_error(ec));
    if (st.type() == fs::file_type::directory) out.push_back(it->path());
  }
  // An error set by the last increment, which also ends the loop, is caught here.
  if (ec) return std::unexpected(os_error(ec));
  return out;
}

// Loads every entry file of one level-2 directory; returns how many were loaded.
Result<std::size_t> load_leaf_directory(MorvikDb& db, const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(os_error(ec));
  std::size_t count = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(os_error(ec));
    fs::file_status st = it->symlink_status(ec);
    if (ec) return std::unexpected(os_error(ec));
    // Links, even links to regular files, and every other non-regular entry are skipped.
    if (st.type() != fs::file_type::regular) continue;
    if (!has_json_extension(it->path().filename().native())) continue;
    const fs::path& path = it->path();
    // The first file that cannot be read or parsed fails the whole load, with its path added to
    // the context.
    auto bytes = read_whole_file(path);
    if (!bytes) {
      return std::unexpected(
          std::move(bytes.error()).add_context(fmt::format("reading {}", path.native())));
    }
    auto entry = parse_morvik_entry(*bytes);
    if (!entry) {
      return std::unexpected(
          std::move(entry.error()).add_context(fmt::format("parsing {}", path.native())));
    }
    // Listing order is not fixed, so when two files carry the same key, which one survives depends
    // on directory order. The count includes files that replaced an existing entry.
    morvik_db_insert(db, std::move(*entry));
    ++count;
  }
  if (ec) return std::unexpected(os_error(ec));
  return count;
}

}  // namespace

std::string_view morvik_status_text(MorvikStatus status) {
  // Indexes the text table directly, so "status" must be one of the three enumerators.
  return kStatusTexts[static_cast<std::size_t>(status)];
}

std::optional<MorvikStatus> morvik_status_from_id(std::string_view text) {
  // The match is exact and case-sensitive, so "Squatted" gives no status.
  for (std::size_t i = 0; i < std::size(kStatusIds); ++i) {
    if (kStatusIds[i] == text) return static_cast<MorvikStatus>(i);
  }
  return std::nullopt;
}

MorvikDb bootstrap_morvik_db() {
  MorvikDb db;
  db.snapshot_id_ = std::string(kBootstrapId);
  // The built-in entries go through the same keying as loaded files, so a file with the same name
  // and ecosystem replaces them.
  morvik_db_insert(db, {"huggingface-cli",
                        Ecosystem::Pypi,
                        MorvikStatus::Squatted,
                        "2024-02-13",
                        "huggingface_hub[cli]",
                        {"huggingface_hub", "huggingface-hub"},
                        "https://www.lasso.security/blog/ai-package-hallucinations"});
  morvik_db_insert(db,
                   {"ccxt-mexc-futures",
                    Ecosystem::Pypi,
                    MorvikStatus::Malicious,
                    "2025-04-01",
                    "ccxt",
                    {"ccxt"},
                    "https://thehackernews.com/2025/04/malicious-python-packages-on-pypi.html"});
  morvik_db_insert(db, {"soopsocks",
                        Ecosystem::Pypi,
                        MorvikStatus::Malicious,
                        "2025-09-01",
                        std::nullopt,
                        {"pysocks"},
                        "https://thehackernews.com/2025/10/malicious-pypi-package-soopsocks.html"});
  morvik_db_insert(db, {"react-codeshift",
                        Ecosystem::Npm,
                        MorvikStatus::Squatted,
                        "2026-01-01",
                        "jscodeshift",
                        {"jscodeshift", "react-codemod"},
                        std::nullopt});
  return db;
}

void morvik_db_insert(MorvikDb& db, MorvikEntry entry) {
  std::string key = entry_key(entry.ecosystem, entry.name);
  db.entries_.insert_or_assign(std::move(key), std::move(entry));
}

const MorvikEntry* morvik_db_get(const MorvikDb& db, std::string_view name, Ecosystem ecosystem) {
  auto it = db.entries_.find(entry_key(ecosystem, name));
  return it == db.entries_.end() ? nullptr : &it->second;
}

Result<MorvikEntry> parse_morvik_entry(std::string_view text) {
  auto root = json::parse(text);
  if (!root) return std::unexpected(root.error());
  MorvikEntry e;
  // Reads one of the listed texts and stores its index cast to the type of "out", so one helper
  // serves both ecosystem and status.
  auto variant = [](const json::Node& n, std::span<const std::string_view> ids,
                    auto& out) -> Status {
    auto i = json::read_variant(n, ids);
    if (!i) return std::unexpected(i.error());
    out = static_cast<std::remove_reference_t<decltype(out)>>(*i);
    return {};
  };
  // The boolean marks a required member: name, ecosystem and status must be present, and the rest
  // may be absent.
  const json::Field fields[] = {
      {"name", true, [&](const json::Node& n) { return json::read_string(n, e.name); }},
      {"ecosystem", true,
       [&](const json::Node& n) { return variant(n, kEcosystemIds, e.ecosystem); }},
      {"status", true, [&](const json::Node& n) { return variant(n, kStatusIds, e.status); }},
      {"first_observed", false,
       [&](const json::Node& n) { return json::read_optional_string(n, e.first_observed); }},
      {"intended_target", false,
       [&](const json::Node& n) { return json::read_optional_string(n, e.intended_target); }},
      {"did_you_mean", false,
       [&](const json::Node& n) { return json::read_string_list(n, e.did_you_mean); }},
      {"evidence_url", false,
       [&](const json::Node& n) { return json::read_optional_string(n, e.evidence_url); }},
  };
  if (auto st = json::read_object(*root, "struct MorvikEntry", fields); !st) {
    return std::unexpected(st.error());
  }
  return e;
}

Result<MorvikDb> load_morvik_db(const fs::path& root) {
  MorvikDb db = bootstrap_morvik_db();
  std::error_code ec;
  // Anything that keeps us from even reading the root's metadata means "no directory".
  (void)fs::status(root, ec);
  // A root whose status cannot be read for any reason, permission errors included, yields the
  // bootstrap set alone.
  if (ec) return db;
  // Only files exactly two directory levels below the root are read; files in the root, in the
  // first level or deeper down are ignored. Only a failure to list the root gets this extra
  // context.
  auto level1 = list_directories(root);
  if (!level1)
    return std::unexpected(std::move(level1.error()).add_context("reading morvik-db root"));
  std::size_t count = 0;
  for (const fs::path& dir1 : *level1) {
    auto level2 = list_directories(dir1);
    if (!level2) return std::unexpected(level2.error());
    for (const fs::path& dir2 : *level2) {
      auto loaded = load_leaf_directory(db, dir2);
      if (!loaded) return std::unexpected(loaded.error());
      count += *loaded;
    }
  }
  // With no files loaded, the bootstrap id stays unchanged; three files give that id followed by
  // "+disk:3". value_or never applies here, since the bootstrap always sets an id.
  if (count > 0) {
    db.snapshot_id_ = fmt::format("{}+disk:{}", db.snapshot_id_.value_or(""), count);
  }
  return db;
}

}  // namespace tarnwick
