/*
 * Checks that evidence_text turns each kind of evidence into one line of the form "signal:
 * details", comparing exact strings. The cases pin down how optional fields are written: a missing
 * value (std::nullopt) drops its key altogether, while an empty string still prints the key with
 * nothing after it, and a missing GitHub URL is written as none. Note text is copied through
 * unchanged, newlines included.
 */
#include "core/evidence_text.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(EvidenceText, EveryTemplate) {
  // No timestamp ever reaches the text, so one zero time serves every case.
  const DateTime t{0, 0, 0};
  // Each case pairs an Evidence value, built from one of the evidence structs, with the exact text
  // expected for it.
  struct Case {
    Evidence e;
    std::string_view text;
  } cases[] = {
      {evidence::RegistryExistence{"pypi", false, t},
       "registry_existence: pypi reports exists=false"},
      {evidence::RegistryAge{"npm", 1, t}, "registry_age: npm package is 1 days old"},
      {evidence::RegistryAge{"npm", 0, t}, "registry_age: npm package is 0 days old"},
      {evidence::Downloads30d{"cargo", 12345, t}, "downloads_30d: cargo reports 12345"},
      {evidence::MorvikDbHit{"morvik-db", "squatted", "2024-02-13", "huggingface_hub[cli]", t},
       "morvik_db_hit: status=squatted, first_observed=2024-02-13, "
       "intended_target=huggingface_hub[cli]"},
      {evidence::MorvikDbHit{"morvik-db", "malicious", std::nullopt, "ccxt", t},
       "morvik_db_hit: status=malicious, intended_target=ccxt"},
      {evidence::MorvikDbHit{"morvik-db", "morvik", "", std::nullopt, t},
       "morvik_db_hit: status=morvik, first_observed="},
      {evidence::MorvikDbHit{"morvik-db", "morvik", std::nullopt, std::nullopt, t},
       "morvik_db_hit: status=morvik"},
      {evidence::Lookalike{"popular-list", 1, "express"},
       "lookalike: edit_distance=1 from express"},
      {evidence::KnownMalicious{"osv", "GHSA-1"}, "known_malicious: osv advisory GHSA-1"},
      {evidence::KnownMalicious{"osv", ""}, "known_malicious: osv advisory "},
      {evidence::KnownMalicious{"osv", std::nullopt}, "known_malicious: osv"},
      {evidence::GithubLink{"gh", std::nullopt, true}, "github_link: url=none starjacked=true"},
      {evidence::GithubLink{"gh", "", false}, "github_link: url= starjacked=false"},
      {evidence::Provenance{"sigstore", true}, "provenance: sigstore verified=true"},
      {evidence::Note{"", "two\nlines"}, "note (): two\nlines"},
      {evidence::Note{"lookup", "registry lookup failed: x"},
       "note (lookup): registry lookup failed: x"},
  };
  for (const auto& c : cases) EXPECT_EQ(evidence_text(c.e), c.text);
}

}  // namespace
}  // namespace tarnwick
