#pragma once
// The Morvik-DB: names known to be invented, squatted or malicious. A built-in bootstrap
// set, optionally layered with a directory of JSON entry files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/records.hpp"
#include "core/util/error.hpp"

namespace tarnwick {

enum class MorvikStatus : std::uint8_t { Morvik, Squatted, Malicious };

// Returns the display text of a status ("Squatted").
std::string_view morvik_status_text(MorvikStatus status);
// Maps one of the exact JSON texts ("squatted") to a status.
std::optional<MorvikStatus> morvik_status_from_id(std::string_view text);

struct MorvikEntry {
  std::string name;
  Ecosystem ecosystem;
  MorvikStatus status;
  std::optional<std::string> first_observed;
  std::optional<std::string> intended_target;
  std::vector<std::string> did_you_mean;
  std::optional<std::string> evidence_url;
};

class MorvikDb {
 public:
  using Map = std::unordered_map<std::string, MorvikEntry>;

  const std::optional<std::string>& snapshot_id() const { return snapshot_id_; }
  std::size_t size() const { return entries_.size(); }
  // Iterates over all entries in no particular order.
  Map::const_iterator begin() const { return entries_.begin(); }
  Map::const_iterator end() const { return entries_.end(); }

 private:
  friend MorvikDb bootstrap_morvik_db();
  friend Result<MorvikDb> load_morvik_db(const std::filesystem::path& root);
  friend void morvik_db_insert(MorvikDb& db, MorvikEntry entry);
  friend const MorvikEntry* morvik_db_get(const MorvikDb& db, std::string_view name,
                                          Ecosystem ecosystem);

  std::optional<std::string> snapshot_id_;
  Map entries_;
};

// Returns the built-in snapshot "2026-05-03-bootstrap" with its four entries.
MorvikDb bootstrap_morvik_db();

// Layers the entry files two levels below `root` over the bootstrap snapshot.
// A root that does not exist gives the bootstrap snapshot; any other failure fails the load.
Result<MorvikDb> load_morvik_db(const std::filesystem::path& root);

// Inserts an entry under its key, replacing an entry with the same key.
void morvik_db_insert(MorvikDb& db, MorvikEntry entry);

// Finds the entry for a name (ASCII letters compared without case) in an ecosystem.
const MorvikEntry* morvik_db_get(const MorvikDb& db, std::string_view name, Ecosystem ecosystem);

// Parses one entry file's JSON text.
Result<MorvikEntry> parse_morvik_entry(std::string_view json);

}  // namespace tarnwick
