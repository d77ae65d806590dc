/*
 * Renders a verdict bundle as plain text: a label line, a line of verdict, action and confidence,
 * then risk score, snapshot, evidence and fix lines, each only when the bundle holds it.
 */
#include "cli/render.hpp"

#include <charconv>
#include <cmath>

#include "cli/output.hpp"
#include "core/evidence_text.hpp"

namespace tarnwick {

std::string_view verdict_label(Verdict verdict) {
  // The verdict's underlying value indexes verdict_labels, so that table must follow the order of
  // the Verdict enumerators.
  return verdict_labels[static_cast<std::size_t>(verdict)];
}

std::string confidence_text(float confidence) {
  // Values without digits keep their usual spellings.
  if (std::isnan(confidence)) return "NaN";
  if (std::isinf(confidence)) return confidence < 0 ? "-inf" : "inf";
  // Widening is exact, so this rounds the float's own decimal value.
  char buffer[64];
  // Fixed notation with precision 2 rounds to two decimals: 0.875f gives "0.88" and 1.0f gives
  // "1.00"; 64 bytes holds any finite float in this form.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer,
                                     static_cast<double>(confidence), std::chars_format::fixed, 2);
  return std::string(buffer, written.ptr);
}

std::string verdict_block(const VerdictBundle& bundle) {
  std::string out;
  out += verdict_label(bundle.verdict);
  out += " " + bundle.name + "  (" + std::string(ecosystem_text(bundle.ecosystem)) + ")\n";
  out += "  verdict:    " + std::string(verdict_debug_text(bundle.verdict)) +
         "    action: " + std::string(action_debug_text(bundle.action)) +
         "    confidence: " + confidence_text(bundle.confidence) + "\n";
  // Only Real verdicts show a risk score.
  if (bundle.verdict == Verdict::Real) {
    out += "  risk score: " + std::to_string(unsigned{bundle.risk_score}) + " / 100\n";
  }
  if (bundle.morvik_db_snapshot) out += "  morvik-db: " + *bundle.morvik_db_snapshot + "\n";
  if (!bundle.evidence.empty()) {
    out += "  evidence:\n";
    for (const Evidence& e : bundle.evidence) out += "    - " + evidence_text(e) + "\n";
  }
  if (!bundle.fixes.empty()) {
    out += "  did you mean:\n";
    for (const Fix& fix : bundle.fixes) {
      out += "    \u2192 " + fix.replacement + " (confidence " + confidence_text(fix.confidence) +
             ")\n";
    }
  }
  return out;
}

Status print_verdict(const VerdictBundle& bundle) {
  return write_stdout(verdict_block(bundle));
}

}  // namespace tarnwick
