#pragma once
// Terminal rendering shared by the commands: the verdict labels every listing starts its lines
// with, and the block that shows one verdict bundle.

#include <array>
#include <string>
#include <string_view>

#include "core/records.hpp"
#include "core/util/error.hpp"

namespace tarnwick {

// Lists the label of each verdict, indexed by its position: a mark, a blank and the short
// name padded to 14 display columns, so whatever follows starts in the same column.
inline constexpr std::array<std::string_view, 8> verdict_labels = {
    "\u2717 MORVIK      ", "\u2717 MALICIOUS   ", "\u2717 SQUATTED    ", "\u2717 COLLISION   ",
    "! API MISMATCH",      "! LOOKALIKE   ",      "\u2713 REAL        ", "? UNKNOWN     ",
};

// Returns the label of a verdict from `verdict_labels`.
std::string_view verdict_label(Verdict verdict);

// Formats a confidence with exactly two decimals, correctly rounded (ties to even), as
// "{:.2}" does: 0.9 is "0.90", 0.125 is "0.12".
std::string confidence_text(float confidence);

// Returns the lines of one verdict block (label line, verdict line, then risk score,
// snapshot, evidence and fixes when they apply), each ending in a line feed.
std::string verdict_block(const VerdictBundle& bundle);

// Writes `verdict_block` of the bundle to standard output in one write; a failed write is
// the system's error with no context.
Status print_verdict(const VerdictBundle& bundle);

}  // namespace tarnwick
