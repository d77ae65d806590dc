/*
 * Renders each kind of evidence as one line of text. evidence_text visits the variant and calls
 * the text_of overload for the kind it holds, and each overload formats that kind's fields with
 * fmt. Booleans print as true or false. Optional fields are left out when unset, except
 * github_link's URL, which prints as none.
 */
#include "core/evidence_text.hpp"

#include <fmt/format.h>

namespace tarnwick {

namespace {

std::string_view bool_text(bool b) {
  return b ? "true" : "false";
}

std::string text_of(const evidence::RegistryExistence& e) {
  return fmt::format("registry_existence: {} reports exists={}", e.source, bool_text(e.exists));
}
std::string text_of(const evidence::RegistryAge& e) {
  return fmt::format("registry_age: {} package is {} days old", e.source, e.value_days);
}
std::string text_of(const evidence::Downloads30d& e) {
  return fmt::format("downloads_30d: {} reports {}", e.source, e.value);
}
std::string text_of(const evidence::MorvikDbHit& e) {
  std::string out = fmt::format("morvik_db_hit: status={}", e.status);
  // Optional parts are appended only when set, each after a comma, so a hit with neither reads
  // just the status.
  if (e.first_observed) out += fmt::format(", first_observed={}", *e.first_observed);
  if (e.intended_target) out += fmt::format(", intended_target={}", *e.intended_target);
  return out;
}
std::string text_of(const evidence::Lookalike& e) {
  return fmt::format("lookalike: edit_distance={} from {}", e.edit_distance, e.compared_to);
}
std::string text_of(const evidence::KnownMalicious& e) {
  if (e.advisory_id)
    return fmt::format("known_malicious: {} advisory {}", e.source, *e.advisory_id);
  return fmt::format("known_malicious: {}", e.source);
}
std::string text_of(const evidence::GithubLink& e) {
  return fmt::format("github_link: url={} starjacked={}", e.url ? *e.url : std::string("none"),
                     bool_text(e.starjacked));
}
std::string text_of(const evidence::Provenance& e) {
  return fmt::format("provenance: {} verified={}", e.source, bool_text(e.verified));
}
std::string text_of(const evidence::Note& e) {
  return fmt::format("note ({}): {}", e.source, e.message);
}

}  // namespace

std::string evidence_text(const Evidence& e) {
  // Every alternative of Evidence needs a text_of overload above, or this visit does not compile.
  return std::visit([](const auto& kind) { return text_of(kind); }, e);
}

}  // namespace tarnwick
