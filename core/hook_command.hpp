#pragma once
// Shell command splitting for the agent hook: segments between separators, then words.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Splits a command line at unquoted newlines, ";", "|", "||", "&&" and background "&",
// trimming each segment and dropping empty ones.
std::vector<std::string> split_command_segments(std::string_view command);

// Splits one segment into words with shell-like quoting; unquoted redirections and their
// targets are dropped. Returns nothing when the segment ends inside a quote.
std::optional<std::vector<std::string>> tokenize_segment(std::string_view segment);

}  // namespace tarnwick
