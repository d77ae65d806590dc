#pragma once
// The agent hook: one PreToolUse event in, one decision out.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/lookup.hpp"
#include "core/morvik_db.hpp"
#include "core/records.hpp"
#include "core/util/error.hpp"
#include "core/util/json_read.hpp"

namespace tarnwick {

// The hook's answer for the agent; `verdicts` and `highest` are never written.
struct HookDecision {
  std::optional<std::string> decision;
  std::string reason;
  std::optional<std::string> hook_specific_output;  // compact JSON text when present
  std::vector<VerdictBundle> verdicts;
  Action highest = Action::Allow;
};

// Returns the compact JSON line of a decision (without the line break).
std::string hook_decision_json(const HookDecision& d);

// Builds the decision for the verdicts of one event.
HookDecision hook_decision(std::vector<VerdictBundle> verdicts, Action highest);

// The event: the tool's name (when given) and its input (Null when absent).
struct HookEvent {
  std::optional<std::string> tool_name;
  json::Node tool_input;
};

// Parses an event given as an object or as a [name, input] array.
Result<HookEvent> parse_hook_event(std::string_view text);

// What an edited file's text is checked with.
enum class FileKind : std::uint8_t {
  GoMod,
  CargoToml,
  Pyproject,
  Requirements,
  Python,
  JavaScript,
  GoSource,
};

// Chooses the extractor for a file path by its exact name, then its extension.
std::optional<FileKind> file_kind_for_path(std::string_view path);
// Returns the ecosystem the names of a file kind belong to.
Ecosystem file_kind_ecosystem(FileKind kind);

// Gathers the new text of a Write, Edit or MultiEdit input: "content", "new_string",
// then each "edits" element's "new_string", each followed by a line feed.
std::string gather_edited_text(const json::Node& tool_input);

// Returns the value of a key of a JSON object (the last one when repeated), or null.
const json::Node* object_get(const json::Node& object, std::string_view key);

// Checks names of one ecosystem with at most 16 look-ups in flight; one verdict per name in
// completion order. A failed look-up becomes the failed-look-up verdict; never fails.
std::vector<VerdictBundle> check_packages(std::span<const std::string> names, Ecosystem ecosystem,
                                          const Lookup& lookup, const MorvikDb& db);

// What one hook run writes, in order, and its exit code.
struct HookOutput {
  struct Write {
    int fd;  // 1 or 2
    std::string text;
  };
  std::vector<Write> writes;
  std::uint8_t code = 0;
};

// Answers one event given as the text read from standard input. `make_lookup` builds the
// look-up context once the event parses.
Result<HookOutput> answer_hook_event(std::string_view input, bool verbose, const MorvikDb& db,
                                     const std::function<Result<Lookup>()>& make_lookup);

// Reads standard input, answers the event and writes the outcome; returns 0 or 2.
Result<std::uint8_t> run_hook_check(const MorvikDb& db, std::shared_ptr<Cache> cache, bool verbose);

}  // namespace tarnwick
