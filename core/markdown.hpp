#pragma once
// The scan report as markdown for a pull-request comment or a CI job summary.

#include <array>
#include <string>
#include <string_view>

#include "core/findings.hpp"

namespace tarnwick {

// Labels verdicts in the report's table, indexed by Verdict: an emoji, a blank, the short name.
inline constexpr std::array<std::string_view, 8> markdown_verdict_labels = {
    "\U0001F6D1 MORVIK",
    "\U0001F6D1 MALICIOUS",
    "\U0001F6D1 SQUATTED",
    "\U0001F6D1 COLLISION",
    "\u26A0\uFE0F API_MISMATCH",
    "\u26A0\uFE0F LOOKALIKE",
    "\u2705 REAL",
    "\u2754 UNKNOWN"};

// Renders the report: heading, summary counts, and for risky findings a table and the
// evidence behind each verdict; ends with a line feed. Allow findings appear only in counts.
std::string render_markdown(const ScanReport& report);

}  // namespace tarnwick
