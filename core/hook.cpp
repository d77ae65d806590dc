#include "core/hook.hpp"

#include <fmt/format.h>

#include "core/util/json_write.hpp"

namespace tarnwick {

namespace {

std::string blocked_item(const VerdictBundle& b) {
  std::string item = fmt::format("{} ({})", b.name, verdict_debug_text(b.verdict));
  if (!b.fixes.empty()) item += fmt::format(" → did you mean: {}", b.fixes.front().replacement);
  return item;
}

// The last normal component of a "/"-separated path, if any.
std::optional<std::string_view> file_name_of(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t start = 0;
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

}  // namespace

std::string hook_decision_json(const HookDecision& d) {
  JsonWriter w("");
  w.begin_object();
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
  if (!blocked.empty()) {
    d.decision = "block";
    d.reason =
        fmt::format("Tarnwick blocked {} package(s): {}", blocked.size(), fmt::join(blocked, "; "));
  } else if (!warned.empty()) {
    d.reason = fmt::format("Tarnwick flagged {} package(s) as WARN: {}", warned.size(),
                           fmt::join(warned, ", "));
  } else {
    d.reason = fmt::format("Tarnwick cleared {} package(s)", verdicts.size());
  }
  d.verdicts = std::move(verdicts);
  d.highest = highest;
  return d;
}

const json::Node* object_get(const json::Node& object, std::string_view key) {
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
    event.tool_input = n;
    return {};
  };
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
  if (*name == "go.mod") return FileKind::GoMod;
  if (*name == "Cargo.toml") return FileKind::CargoToml;
  if (*name == "pyproject.toml") return FileKind::Pyproject;
  if (*name == "requirements.txt" || *name == "constraints.txt") return FileKind::Requirements;
  auto dot = name->rfind('.');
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
  return Ecosystem::Pypi;
}

std::string gather_edited_text(const json::Node& input) {
  std::string text;
  auto add = [&](const json::Node* n) {
    if (n != nullptr && n->kind == json::Kind::String) {
      text += n->string;
      text += '\n';
    }
  };
  add(object_get(input, "content"));
  add(object_get(input, "new_string"));
  const json::Node* edits = object_get(input, "edits");
  if (edits != nullptr && edits->kind == json::Kind::Array) {
    for (const json::Node& e : edits->items) add(object_get(e, "new_string"));
  }
  return text;
}

}  // namespace tarnwick
