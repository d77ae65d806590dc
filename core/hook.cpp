/*
 * Answers a coding-tool hook event read from stdin. The JSON event names a tool and carries its
 * input: Bash commands are split into segments whose install commands give package names, and
 * Write, Edit and MultiEdit inputs give the edited file's text, whose imports or dependencies are
 * extracted by file kind. The names go through a batched lookup and evaluate_package, and
 * hook_decision folds the verdicts into a reason and an optional "block". answer_hook_event
 * collects every output as (fd, text) writes plus an exit code, so run_hook_check only does the
 * I/O; a blocking verdict gives exit code 2.
 */
#include "core/hook.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/cargo_imports.hpp"
#include "core/go_imports.hpp"
#include "core/hook_command.hpp"
#include "core/install_args.hpp"
#include "core/jsimports.hpp"
#include "core/pyimports.hpp"
#include "core/pyproject.hpp"
#include "core/requirements.hpp"
#include "core/rules.hpp"
#include "core/util/fd_io.hpp"
#include "core/util/json_write.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

namespace {

// Builds the package name, the verdict's debug text in parentheses and, when fixes exist, the
// first fix's replacement.
std::string blocked_item(const VerdictBundle& b) {
  std::string item = fmt::format("{} ({})", b.name, verdict_debug_text(b.verdict));
  if (!b.fixes.empty()) item += fmt::format(" → did you mean: {}", b.fixes.front().replacement);
  return item;
}

// The last normal component of a "/"-separated path, if any.
std::optional<std::string_view> file_name_of(std::string_view path) {
  // Example: "a/b/../c.py" sets last to "a", then "b", resets it at "..", and ends at "c.py";
  // "src/.." gives none, and "dir/" gives "dir".
  std::optional<std::string_view> last;
  std::size_t start = 0;
  // The `<=` lets a trailing empty part be visited; the loop ends once start passes size.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    if (part == "..") {
      last.reset();
    } else if (!part.empty() && part != ".") {
      last = part;
    }
    start = slash + 1;
  }
  return last;
}

constexpr std::size_t kBatchBound = 16;

// Carries only a reason, with no verdicts and no decision.
HookDecision early_outcome(std::string_view reason) {
  HookDecision d;
  d.reason = std::string(reason);
  return d;
}

Action highest_action(const std::vector<VerdictBundle>& verdicts) {
  // An empty list gives Allow; std::max relies on the order of the Action enumerators.
  Action a = Action::Allow;
  for (const VerdictBundle& b : verdicts) a = std::max(a, b.action);
  return a;
}

NameSet extract_for_kind(FileKind kind, std::string_view text) {
  switch (kind) {
    case FileKind::GoMod:
      return parse_go_mod(text);
    case FileKind::CargoToml:
      return parse_cargo_toml(text);
    case FileKind::Pyproject:
      return parse_pyproject(text);
    case FileKind::Requirements:
      return parse_requirements(text);
    case FileKind::Python:
      return extract_python_imports(text);
    case FileKind::JavaScript:
      return extract_js_imports(text);
    case FileKind::GoSource:
      return extract_go_imports(text);
  }
  // Reached only for a kind outside the listed enumerators.
  return {};
}

// The names one install segment asks for: its packages, then the names of its requirement
// files that are not already listed.
std::vector<std::string> segment_names(const InstallArgs& args) {
  std::vector<std::string> names = args.packages;
  for (const std::string& path : args.requirement_files) {
    auto found = read_requirements_file(path);
    // An unreadable requirements file is skipped without error.
    if (!found) continue;
    for (const std::string& name : *found) {
      // The linear search keeps first-seen order, packages before names from files.
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  return names;
}

HookDecision shell_path(const json::Node& input, const Lookup& lookup, const MorvikDb& db) {
  const json::Node* command = object_get(input, "command");
  std::string_view text;
  // A missing or non-string command counts as empty.
  if (command != nullptr && command->kind == json::Kind::String) text = command->string;
  text = trim_white_space(text);
  if (text.empty()) return early_outcome("tarnwick: empty bash");
  std::vector<VerdictBundle> verdicts;
  Action highest = Action::Allow;
  for (const std::string& segment : split_command_segments(text)) {
    auto words = tokenize_segment(segment);
    // Segments that fail to tokenize or have no words are skipped.
    if (!words || words->empty()) continue;
    // Only the first word decides the installer; segments that are not install commands add
    // nothing.
    auto installer = detect_installer(words->front());
    if (!installer) continue;
    InstallArgs args =
        parse_install_args(*installer, std::span<const std::string>(*words).subspan(1));
    if (args.nothing_found) continue;
    std::vector<std::string> names = segment_names(args);
    if (names.empty()) continue;
    // Each segment is checked with its own ecosystem, so `pip install x && npm i y` checks x as
    // PyPI and y as npm; `highest` runs over all segments.
    std::vector<VerdictBundle> batch = check_packages(names, args.ecosystem, lookup, db);
    highest = std::max(highest, highest_action(batch));
    std::move(batch.begin(), batch.end(), std::back_inserter(verdicts));
  }
  return hook_decision(std::move(verdicts), highest);
}

HookDecision edit_path(const json::Node& input, const Lookup& lookup, const MorvikDb& db) {
  if (input.kind != json::Kind::Object) return early_outcome("tarnwick: nothing to inspect");
  const json::Node* path = object_get(input, "file_path");
  std::string text = gather_edited_text(input);
  // Needs an object input with a non-empty string file_path and some edited text.
  if (path == nullptr || path->kind != json::Kind::String || path->string.empty() || text.empty()) {
    return early_outcome("tarnwick: nothing to inspect");
  }
  auto kind = file_kind_for_path(path->string);
  if (!kind) return early_outcome("tarnwick: file type not gated");
  NameSet found = extract_for_kind(*kind, text);
  if (found.empty()) return early_outcome("tarnwick: no imports detected");
  std::vector<std::string> names(found.begin(), found.end());
  std::vector<VerdictBundle> verdicts =
      check_packages(names, file_kind_ecosystem(*kind), lookup, db);
  Action highest = highest_action(verdicts);
  return hook_decision(std::move(verdicts), highest);
}

Result<std::string> read_all_stdin() {
  std::string data;
  char buf[65536];
  while (true) {
    // Reads until EOF (n == 0), retrying on EINTR; any other error becomes an os_error.
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (n == 0) return data;
    data.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::vector<VerdictBundle> check_packages(std::span<const std::string> names, Ecosystem ecosystem,
                                          const Lookup& lookup, const MorvikDb& db) {
  std::vector<VerdictBundle> out;
  if (names.empty()) return out;
  EvalContext ctx = eval_context(db);
  std::vector<LookupItem> items;
  items.reserve(names.size());
  for (const std::string& name : names) items.push_back({ecosystem, name});
  out.reserve(names.size());
  // Each result is appended in the order lookup_batch delivers it, and `i` indexes `names`. A
  // failed lookup becomes a failed_lookup_bundle instead of failing the whole call.
  lookup_batch(lookup, items, kBatchBound, [&](std::size_t i, Result<PackageRecord> record) {
    if (record) {
      out.push_back(evaluate_package(ctx, names[i], ecosystem, std::move(*record)));
    } else {
      out.push_back(failed_lookup_bundle(names[i], ecosystem, record.error()));
    }
  });
  return out;
}

Result<HookOutput> answer_hook_event(std::string_view input, bool verbose, const MorvikDb& db,
                                     const std::function<Result<Lookup>()>& make_lookup) {
  HookOutput out;
  // The UTF-8 check comes before the blank check, so invalid bytes always fail even when the rest
  // is white space.
  if (!is_valid_utf8(input)) {
    return std::unexpected(
        Error("stream did not contain valid UTF-8").add_context("reading hook event from stdin"));
  }
  if (trim_white_space(input).empty()) {
    // Blank input writes a notice to stderr and keeps the default exit code.
    out.writes.push_back({2, "tarnwick hook check: empty stdin; nothing to evaluate.\n"});
    return out;
  }
  auto event = parse_hook_event(input);
  if (!event)
    return std::unexpected(std::move(event.error()).add_context("parsing hook event JSON"));
  // The lookup is built only after the event has parsed, so bad input never creates it.
  auto lookup = make_lookup();
  if (!lookup) return std::unexpected(std::move(lookup.error()).add_context("constructing lookup"));

  HookDecision decision;
  // A missing tool_name falls to "tool not gated" below.
  std::string_view tool = event->tool_name ? std::string_view(*event->tool_name) : "";
  if (event->tool_name && tool == "Bash") {
    decision = shell_path(event->tool_input, *lookup, db);
  } else if (event->tool_name && (tool == "Write" || tool == "Edit" || tool == "MultiEdit")) {
    decision = edit_path(event->tool_input, *lookup, db);
  } else {
    decision = early_outcome("tarnwick: tool not gated");
  }

  if (verbose) {
    // In verbose mode, one stderr line per verdict goes out before the JSON.
    for (const VerdictBundle& b : decision.verdicts) {
      out.writes.push_back({2, fmt::format("  {}/{} {} ({})\n", action_debug_text(b.action),
                                           verdict_debug_text(b.verdict), b.name,
                                           ecosystem_debug_text(b.ecosystem))});
    }
  }
  // The decision JSON always goes to stdout, even for early outcomes.
  out.writes.push_back({1, hook_decision_json(decision) + "\n"});
  // On Block the reason is also written to stderr and the exit code becomes 2.
  if (decision.highest == Action::Block) {
    out.writes.push_back({2, decision.reason + "\n"});
    out.code = 2;
  }
  return out;
}

Result<std::uint8_t> run_hook_check(const MorvikDb& db, std::shared_ptr<Cache> cache,
                                    bool verbose) {
  auto input = read_all_stdin();
  if (!input)
    return std::unexpected(std::move(input.error()).add_context("reading hook event from stdin"));
  auto out = answer_hook_event(*input, verbose, db, [&] { return build_lookup(cache); });
  if (!out) return std::unexpected(out.error());
  for (const HookOutput::Write& w : out->writes) {
    // Writes stop at the first one that fails, and its error is returned.
    if (auto st = write_all_fd(w.fd, w.text); !st) return std::unexpected(st.error());
  }
  return out->code;
}

std::string hook_decision_json(const HookDecision& d) {
  JsonWriter w("");
  w.begin_object();
  // Absent or empty fields are left out of the object.
  if (d.decision) {
    w.key("decision");
    w.string(*d.decision);
  }
  if (!d.reason.empty()) {
    w.key("reason");
    w.string(d.reason);
  }
  if (d.hook_specific_output) {
    w.key("hookSpecificOutput");
    // hookSpecificOutput is inserted as raw, already formatted JSON.
    w.raw(*d.hook_specific_output);
  }
  w.end_object();
  return w.take();
}

HookDecision hook_decision(std::vector<VerdictBundle> verdicts, Action highest) {
  std::vector<std::string> blocked, warned;
  for (const VerdictBundle& b : verdicts) {
    if (b.action == Action::Block) blocked.push_back(blocked_item(b));
    if (b.action == Action::Warn) warned.push_back(b.name);
  }
  HookDecision d;
  // Block takes precedence: with 1 blocked and 2 warned, only the blocked one is listed. Only this
  // branch sets the decision to "block".
  if (!blocked.empty()) {
    d.decision = "block";
    d.reason =
        fmt::format("Tarnwick blocked {} package(s): {}", blocked.size(), fmt::join(blocked, "; "));
  } else if (!warned.empty()) {
    d.reason = fmt::format("Tarnwick flagged {} package(s) as WARN: {}", warned.size(),
                           fmt::join(warned, ", "));
  } else {
    // The cleared count covers all verdicts.
    d.reason = fmt::format("Tarnwick cleared {} package(s)", verdicts.size());
  }
  d.verdicts = std::move(verdicts);
  // `highest` is kept as passed in, not computed again from the verdicts.
  d.highest = highest;
  return d;
}

const json::Node* object_get(const json::Node& object, std::string_view key) {
  // A non-object yields nullptr for any key.
  if (object.kind != json::Kind::Object) return nullptr;
  const json::Node* found = nullptr;
  for (const json::Member& m : object.members) {
    if (m.key == key) found = &m.value;  // a repeated key keeps its last value
  }
  return found;
}

Result<HookEvent> parse_hook_event(std::string_view text) {
  auto root = json::parse(text);
  if (!root) return std::unexpected(root.error());
  HookEvent event;
  auto read_name = [&](const json::Node& n) {
    return json::read_optional_string(n, event.tool_name);
  };
  auto read_input = [&](const json::Node& n) -> Status {
    // tool_input keeps the node as given, whatever its kind.
    event.tool_input = n;
    return {};
  };
  // Also accepts the array form [tool_name, tool_input]; missing elements leave their fields at
  // defaults, and more than two elements is an error placed at the end of the root.
  if (root->kind == json::Kind::Array) {
    if (root->items.size() > 2) {
      return std::unexpected(
          json::error_at(fmt::format("invalid length {}, expected struct HookEvent with 2 elements",
                                     root->items.size()),
                         root->end));
    }
    if (root->items.size() > 0) {
      if (auto st = read_name(root->items[0]); !st) return std::unexpected(st.error());
    }
    if (root->items.size() > 1) read_input(root->items[1]);
    return event;
  }
  const json::Field fields[] = {{"tool_name", false, read_name}, {"tool_input", false, read_input}};
  if (auto st = json::read_object(*root, "struct HookEvent", fields); !st) {
    return std::unexpected(st.error());
  }
  return event;
}

std::optional<FileKind> file_kind_for_path(std::string_view path) {
  auto name = file_name_of(path);
  if (!name) return std::nullopt;
  // Exact file names are checked before extensions, and all comparisons are case-sensitive.
  if (*name == "go.mod") return FileKind::GoMod;
  if (*name == "Cargo.toml") return FileKind::CargoToml;
  if (*name == "pyproject.toml") return FileKind::Pyproject;
  if (*name == "requirements.txt" || *name == "constraints.txt") return FileKind::Requirements;
  auto dot = name->rfind('.');
  // A name with no dot or with only a leading dot, such as ".go", is not gated; "x.test.ts" gives
  // the extension "ts".
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name->substr(dot + 1);
  if (ext == "py" || ext == "pyi") return FileKind::Python;
  for (std::string_view js : {"js", "jsx", "mjs", "cjs", "ts", "tsx", "mts", "cts"}) {
    if (ext == js) return FileKind::JavaScript;
  }
  if (ext == "go") return FileKind::GoSource;
  return std::nullopt;
}

Ecosystem file_kind_ecosystem(FileKind kind) {
  switch (kind) {
    case FileKind::GoMod:
    case FileKind::GoSource:
      return Ecosystem::Go;
    case FileKind::CargoToml:
      return Ecosystem::Cargo;
    case FileKind::JavaScript:
      return Ecosystem::Npm;
    case FileKind::Pyproject:
    case FileKind::Requirements:
    case FileKind::Python:
      return Ecosystem::Pypi;
  }
  // Reached only for a kind outside the listed enumerators.
  return Ecosystem::Pypi;
}

std::string gather_edited_text(const json::Node& input) {
  std::string text;
  auto add = [&](const json::Node* n) {
    // Non-string values are skipped; each string is followed by a newline so that pieces do not
    // join mid-line.
    if (n != nullptr && n->kind == json::Kind::String) {
      text += n->string;
      text += '\n';
    }
  };
  // Collects content, new_string, then each edits[].new_string in that order; the old text of an
  // edit is never included.
  add(object_get(input, "content"));
  add(object_get(input, "new_string"));
  const json::Node* edits = object_get(input, "edits");
  if (edits != nullptr && edits->kind == json::Kind::Array) {
    for (const json::Node& e : edits->items) add(object_get(e, "new_string"));
  }
  return text;
}

}  // namespace tarnwick
