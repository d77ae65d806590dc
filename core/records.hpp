#pragma once
// The value types every module passes around: ecosystems, verdicts, actions, evidence,
// fixes, verdict bundles and registry records, with their texts and JSON forms.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/util/error.hpp"
#include "core/util/time.hpp"

namespace tarnwick {

class JsonWriter;

enum class Ecosystem : std::uint8_t { Pypi, Npm, Cargo, Go, Maven };
inline constexpr Ecosystem kAllEcosystems[] = {Ecosystem::Pypi, Ecosystem::Npm, Ecosystem::Cargo,
                                               Ecosystem::Go, Ecosystem::Maven};

enum class Verdict : std::uint8_t {
  Morvik,
  KnownMalicious,
  Squatted,
  InternalCollision,
  ApiMismatch,
  Lookalike,
  Real,
  Unknown,
};
inline constexpr Verdict kAllVerdicts[] = {
    Verdict::Morvik,      Verdict::KnownMalicious, Verdict::Squatted, Verdict::InternalCollision,
    Verdict::ApiMismatch, Verdict::Lookalike,      Verdict::Real,     Verdict::Unknown};

enum class Action : std::uint8_t { Allow, Warn, Block };

// Returns the lower-case text of JSON, SQL and messages ("pypi").
std::string_view ecosystem_text(Ecosystem e);
// Returns the JSON text of a verdict ("KNOWN_MALICIOUS").
std::string_view verdict_text(Verdict v);
// Returns the JSON text of an action ("BLOCK").
std::string_view action_text(Action a);
// Return the CamelCase names for human-readable messages ("KnownMalicious").
std::string_view ecosystem_debug_text(Ecosystem e);
std::string_view verdict_debug_text(Verdict v);
std::string_view action_debug_text(Action a);

// Parses user text (ASCII case-insensitive, with aliases) to an ecosystem.
Result<Ecosystem> parse_ecosystem(std::string_view text);
// Maps one of the five exact lower-case texts to an ecosystem.
std::optional<Ecosystem> ecosystem_from_id(std::string_view text);

namespace evidence {
struct RegistryExistence {
  std::string source;
  bool exists;
  DateTime checked_at;
};
struct RegistryAge {
  std::string source;
  std::uint64_t value_days;
  DateTime checked_at;
};
struct Downloads30d {
  std::string source;
  std::uint64_t value;
  DateTime checked_at;
};
struct MorvikDbHit {
  std::string source;
  std::string status;
  std::optional<std::string> first_observed;
  std::optional<std::string> intended_target;
  DateTime checked_at;
};
struct Lookalike {
  std::string source;
  std::uint64_t edit_distance;
  std::string compared_to;
};
struct KnownMalicious {
  std::string source;
  std::optional<std::string> advisory_id;
};
struct GithubLink {
  std::string source;
  std::optional<std::string> url;
  bool starjacked;
};
struct Provenance {
  std::string source;
  bool verified;
};
struct Note {
  std::string source;
  std::string message;
};
}  // namespace evidence

// One signal behind a verdict; the variant order is the order of the signal kinds.
using Evidence =
    std::variant<evidence::RegistryExistence, evidence::RegistryAge, evidence::Downloads30d,
                 evidence::MorvikDbHit, evidence::Lookalike, evidence::KnownMalicious,
                 evidence::GithubLink, evidence::Provenance, evidence::Note>;

// Returns the "signal" tag of an evidence ("downloads30d").
std::string_view evidence_signal(const Evidence& e);

struct Fix {
  std::string replacement;
  float confidence;
};

struct VerdictBundle {
  std::string name;
  Ecosystem ecosystem;
  Verdict verdict;
  Action action;
  float confidence;
  std::optional<std::string> morvik_db_snapshot;
  std::vector<Evidence> evidence;
  std::vector<Fix> fixes;
  std::optional<std::string> explain_url;
  std::uint8_t risk_score;
};

struct PackageRecord {
  std::string name;
  Ecosystem ecosystem;
  bool exists = false;
  std::optional<DateTime> created_at;
  std::optional<std::uint64_t> downloads_30d;
  std::optional<std::string> repository_url;
  std::optional<bool> starjacked;
  std::optional<bool> provenance_verified;

  friend bool operator==(const PackageRecord&, const PackageRecord&) = default;
};

// Writes the bundle as one JSON object at the writer's position (no trailing line break).
Status write_bundle_json(const VerdictBundle& bundle, JsonWriter& writer);
// Write the "ecosystem" and "confidence" members in the form every record output shares.
void write_ecosystem_field(JsonWriter& writer, Ecosystem ecosystem);
void write_confidence_field(JsonWriter& writer, float confidence);

// Converts a bundle to a JSON value (keys sorted, confidences widened to double).
Result<nlohmann::json> bundle_to_json_value(const VerdictBundle& bundle);
// Put the "signal" key of an evidence and a widened (or null) "confidence" into an object.
void put_signal_field(nlohmann::json& object, const Evidence& e);
void put_confidence_field(nlohmann::json& object, float confidence);

// Encodes a record as the compact JSON payload of a cache row.
std::string encode_package_record(const PackageRecord& record);
// Decodes a cache payload; errors are the strict reader's texts.
Result<PackageRecord> decode_package_record(std::string_view json);

// Builds the Unknown/Warn bundle that stands in for a failed look-up inside a batch.
VerdictBundle failed_lookup_bundle(std::string_view name, Ecosystem ecosystem, const Error& error);

}  // namespace tarnwick
