/*
 * Turns a ScanReport into a SARIF 2.1.0 log object. write_sarif puts every entry of sarif_rules
 * into the driver and builds a single run whose results come from sarif_results. sarif_results
 * drops findings whose action is Allow or whose verdict has no rule id. It then emits one result
 * per file, each a copy of one base result carrying a single location. Message text comes from
 * result_message, and each uri is a root-relative path escaped by uri_reference.
 */
#include "core/sarif.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "core/project.hpp"

namespace tarnwick {

namespace {

constexpr std::string_view kToolName = "Tarnwick";
constexpr std::string_view kToolVersion = "1.0.1";
constexpr std::string_view kToolDescription =
    "Local-first dependency firewall for AI coding agents";

// Returns the rule of a verdict; Real has none and never becomes a result.
std::optional<std::string_view> rule_id(Verdict v) {
  // No default case, so a value outside the listed enumerators falls through to the trailing
  // nullopt.
  switch (v) {
    case Verdict::Morvik:
      return "tarnwick/morvik";
    case Verdict::KnownMalicious:
      return "tarnwick/known-malicious";
    case Verdict::Squatted:
      return "tarnwick/squatted";
    case Verdict::InternalCollision:
      return "tarnwick/internal-collision";
    case Verdict::ApiMismatch:
      return "tarnwick/api-mismatch";
    case Verdict::Lookalike:
      return "tarnwick/lookalike";
    case Verdict::Real:
      return std::nullopt;
    case Verdict::Unknown:
      return "tarnwick/unknown";
  }
  // Reached only for a value outside the enum; it is treated like Real and yields no result.
  return std::nullopt;
}

nlohmann::json text_object(std::string_view text) {
  return {{"text", text}};
}

std::string result_message(const ScanFinding& f) {
  const VerdictBundle& b = f.bundle;
  std::string text =
      fmt::format("{} on {}: {} (verdict {}, action {})", f.name, ecosystem_text(f.ecosystem),
                  sarif_reasons[static_cast<std::size_t>(b.verdict)], verdict_debug_text(b.verdict),
                  action_debug_text(b.action));
  // Only the first fix is named, giving text such as "... (verdict X, action Y). Did you mean:
  // requests".
  if (!b.fixes.empty()) text += fmt::format(". Did you mean: {}", b.fixes.front().replacement);
  return text;
}

// Tells whether a byte may stand unescaped in a URI path (RFC 3986 unreserved, sub-delims,
// "@" and "/"); ":" is escaped so that a first segment never reads as a scheme.
bool is_path_byte(unsigned char c) {
  // Only ASCII letters and digits pass here; every byte at or above 0x80 falls through and is
  // escaped.
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=@/").find(static_cast<char>(c)) != std::string_view::npos;
}

// Percent-escapes the shown path so that blanks, "#", "%" and non-ASCII names still make a
// valid URI reference that names the same file.
std::string uri_reference(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (is_path_byte(c)) {
      out += ch;
    } else {
      out += '%';
      // Each byte is escaped on its own, so a space becomes "%20", "%" becomes "%25", ":" becomes
      // "%3A", and a two-byte UTF-8 character becomes two escapes such as "%C3%A9".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

nlohmann::json location(std::string uri) {
  nlohmann::json artifact = {{"uri", std::move(uri)}};
  return {{"physicalLocation", {{"artifactLocation", std::move(artifact)}}}};
}

}  // namespace

nlohmann::json sarif_rule(const SarifRule& rule) {
  std::string anchor(rule.id);
  // The anchor replaces slashes with dashes, so "tarnwick/morvik" gives the helpUri
  // project_home_url + "#tarnwick-morvik".
  std::replace(anchor.begin(), anchor.end(), '/', '-');
  return {
      {"id", rule.id},
      {"name", rule.short_description},
      {"shortDescription", text_object(rule.short_description)},
      {"fullDescription", text_object(rule.full_description)},
      {"defaultConfiguration", {{"level", rule.default_level}}},
      {"helpUri", fmt::format("{}#{}", project_home_url, anchor)},
  };
}

nlohmann::json sarif_properties(const ScanFinding& f) {
  nlohmann::json o = nlohmann::json::object();
  o["ecosystem"] = ecosystem_text(f.ecosystem);
  o["package"] = f.name;
  put_confidence_field(o, f.bundle.confidence);
  o["risk_score"] = f.bundle.risk_score;
  // A finding without a snapshot still gets the key, with a JSON null value.
  o["morvik_db_snapshot"] =
      f.bundle.morvik_db_snapshot ? nlohmann::json(*f.bundle.morvik_db_snapshot) : nullptr;
  return o;
}

nlohmann::json sarif_results(const ScanReport& report) {
  nlohmann::json results = nlohmann::json::array();
  for (const ScanFinding& f : report.findings) {
    // An Allow action is never reported, whatever its verdict.
    if (f.bundle.action == Action::Allow) continue;
    auto id = rule_id(f.bundle.verdict);
    // Skips a Real verdict, or one outside the enum, even when its action is not Allow.
    if (!id) continue;
    nlohmann::json result = {
        {"ruleId", *id},
        {"level", f.bundle.action == Action::Block ? "error" : "warning"},
        {"message", text_object(result_message(f))},
        {"properties", sarif_properties(f)},
    };
    // A finding with no files gets exactly one result and no "locations" key.
    if (f.files.empty()) {
      results.push_back(std::move(result));
      continue;
    }
    for (const auto& file : f.files) {
      // Each file gets its own copy of the base result, so a finding seen in three files yields
      // three results with one location each.
      nlohmann::json located = result;
      located["locations"] =
          nlohmann::json::array({location(uri_reference(relative_to_root(file, report.root)))});
      results.push_back(std::move(located));
    }
  }
  return results;
}

nlohmann::json write_sarif(const ScanReport& report) {
  nlohmann::json rules = nlohmann::json::array();
  for (const SarifRule& rule : sarif_rules) rules.push_back(sarif_rule(rule));
  nlohmann::json driver = {
      {"name", kToolName},
      {"version", kToolVersion},
      {"informationUri", project_home_url},
      {"shortDescription", text_object(kToolDescription)},
      {"rules", std::move(rules)},
  };
  nlohmann::json run = {
      {"tool", {{"driver", std::move(driver)}}},
      {"results", sarif_results(report)},
  };
  return {
      {"$schema", sarif_schema_uri},
      {"version", "2.1.0"},
      {"runs", nlohmann::json::array({std::move(run)})},
  };
}

}  // namespace tarnwick
