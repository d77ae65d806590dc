/*
 * Checks command-line values: the `--format` word and unsigned decimal numbers, each error naming
 * the value and the reason. It also picks the closest candidate by Jaro similarity for the "did
 * you mean" tips used by these errors and the usage errors.
 */
#include "cli/values.hpp"

#include <charconv>

#include <fmt/format.h>

#include "core/util/distance.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

namespace {

constexpr double kSuggestionThreshold = 0.7;

std::string in_quotes(std::string_view text) {
  return fmt::format("'{}'", utf8_lossy(text));
}

}  // namespace

Result<OutputFormat> parse_output_format(std::string_view text) {
  for (std::size_t i = 0; i < output_format_values.size(); ++i) {
    // The cast relies on `output_format_values` listing the words in `OutputFormat`'s enumerator
    // order.
    if (text == output_format_values[i]) return static_cast<OutputFormat>(i);
  }
  std::string list;
  for (std::string_view value : output_format_values) {
    if (!list.empty()) list += ", ";
    list += value;
  }
  return fail(fmt::format("invalid value {} [possible values: {}]{}", in_quotes(text), list,
                          suggestion_tip("value", text, output_format_values)));
}

Result<std::uint64_t> parse_unsigned(std::string_view text) {
  auto invalid = [text](std::string_view reason) {
    return fail(fmt::format("invalid value {}: {}", in_quotes(text), reason));
  };
  if (text.empty()) return invalid("cannot parse integer from empty string");
  // Only one leading '+' is stripped: "+" alone, "++1" and "-5" all fail the digit check below.
  std::string_view digits = text.front() == '+' ? text.substr(1) : text;
  if (digits.empty()) return invalid("invalid digit found in string");
  for (char c : digits) {
    if (c < '0' || c > '9') return invalid("invalid digit found in string");
  }
  // After the digit check, the only failure `from_chars` should report is overflow, as for
  // "18446744073709551616" (2^64).
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range)
    return invalid("number too large to fit in target type");
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return invalid("invalid digit found in string");
  }
  return value;
}

std::optional<std::string_view> closest_match(std::string_view input,
                                              std::span<const std::string_view> candidates) {
  std::optional<std::string_view> best;
  // Starting at the threshold with a strict comparison means a score of exactly 0.7 is never
  // suggested.
  double best_score = kSuggestionThreshold;
  for (std::string_view candidate : candidates) {
    const double score = jaro_similarity(input, candidate);
    if (score > best_score) {
      best = candidate;
      best_score = score;
    }
  }
  return best;
}

std::string suggestion_tip(std::string_view what, std::string_view input,
                           std::span<const std::string_view> candidates, std::string_view prefix) {
  auto match = closest_match(input, candidates);
  // An empty tip lets callers append the result to a message without checking it.
  if (!match) return "";
  return fmt::format("\n\n  tip: a similar {} exists: '{}{}'", what, prefix, *match);
}

}  // namespace tarnwick
