#pragma once
// The scan report as a SARIF 2.1.0 log, so code-scanning services show risky dependencies as
// alerts. Only findings that need attention become results; every object prints sorted.

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/findings.hpp"

namespace tarnwick {

// Locates the published JSON schema of SARIF 2.1.0.
inline constexpr std::string_view sarif_schema_uri =
    "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json";

// Describes one reporting rule; the short description is also its name.
struct SarifRule {
  std::string_view id;
  std::string_view short_description;
  std::string_view full_description;
  std::string_view default_level;
};

// Lists the seven rules in the order of the driver's "rules" array (none for Real).
inline constexpr std::array<SarifRule, 7> sarif_rules = {{
    {"tarnwick/morvik", "Hallucinated package",
     "Package does not exist on the registry. Likely an LLM hallucination.", "error"},
    {"tarnwick/squatted", "Slop-squatted package",
     "Package matches a known LLM-hallucinated name and was registered to capture installs.",
     "error"},
    {"tarnwick/known-malicious", "Known malicious package",
     "Package is listed in a public malicious-packages feed.", "error"},
    {"tarnwick/internal-collision", "Internal-name collision (dependency confusion)",
     "Public package matches a known internal/scoped name.", "error"},
    {"tarnwick/api-mismatch", "API mismatch",
     "Package exists but does not export the symbols the importing code uses.", "warning"},
    {"tarnwick/lookalike", "Lookalike package",
     "Package name is within edit distance of a popular package.", "warning"},
    {"tarnwick/unknown", "Unknown package",
     "Tarnwick could not reach the registry; treating as unknown.", "note"},
}};

// Gives the reason that result messages name, indexed by Verdict.
inline constexpr std::array<std::string_view, 8> sarif_reasons = {
    "package not found on the registry",
    "listed in a public malicious-packages feed",
    "matches a known LLM-hallucinated name that was squatted",
    "collides with a known internal/scoped name",
    "package exists but does not export the symbols used",
    "name is within edit distance of a popular package",
    "package is real",
    "could not reach registry; verdict unknown",
};

// Builds the SARIF log of a report: the seven rules and one result per file of each finding
// that is neither Allow nor Real (one without a location when it has no files). A file's uri
// is its root-relative path, percent-escaped where a URI cannot hold the byte.
nlohmann::json write_sarif(const ScanReport& report);

// Builds the rule object of one row, its help link under project_home_url.
nlohmann::json sarif_rule(const SarifRule& rule);

// Builds the result objects of the report's findings, in report order, as a JSON array.
nlohmann::json sarif_results(const ScanReport& report);

// Builds the "properties" object of a finding (confidence widened to double, or null).
nlohmann::json sarif_properties(const ScanFinding& finding);

}  // namespace tarnwick
