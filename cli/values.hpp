#pragma once
// Value rules of the command line: the words of `--format` and unsigned numbers, plus the
// "did you mean" pick shared by the usage errors.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/cli.hpp"
#include "core/util/error.hpp"

namespace tarnwick {

// Lists the `--format` words in the order of `OutputFormat`.
inline constexpr std::array<std::string_view, 4> output_format_values = {"terminal", "json",
                                                                         "sarif", "markdown"};

// Matches a `--format` word byte for byte; the error lists the four words and, when one is
// close, suggests it.
Result<OutputFormat> parse_output_format(std::string_view text);

// Parses decimal digits with an optional leading "+" into an unsigned 64-bit number; the error
// names the value and the reason (empty, invalid digit, too large).
Result<std::uint64_t> parse_unsigned(std::string_view text);

// Returns the candidate most similar to `input` by Jaro similarity, if one scores above 0.7;
// ties go to the earlier candidate.
std::optional<std::string_view> closest_match(std::string_view input,
                                              std::span<const std::string_view> candidates);

// Returns "\n\n  tip: a similar {what} exists: '{prefix}{match}'", or "" without a close
// candidate.
std::string suggestion_tip(std::string_view what, std::string_view input,
                           std::span<const std::string_view> candidates,
                           std::string_view prefix = "");

}  // namespace tarnwick
