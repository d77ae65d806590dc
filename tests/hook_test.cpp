/*
 * Covers the hook's pure helpers without a registry or files. It turns verdict bundles into a
 * decision and its JSON line, and parses an event given as an object or as a two-element array. It
 * also maps an edited path to a file kind and gathers edited text from a tool input.
 */
#include "core/hook.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// A Pypi bundle whose other fields are fixed, so only name, verdict, action and fixes vary.
VerdictBundle verdict(std::string name, Verdict v, Action a, std::vector<Fix> fixes = {}) {
  return {std::move(name), Ecosystem::Pypi, v, a, 0.9f, "s", {}, std::move(fixes), {}, 0};
}

// When blocking, the reason counts and lists only the Block bundles, offers only the first fix,
// and joins entries with '; ', while verdicts keeps every bundle. Warn lists names with commas,
// and Allow only counts. A default decision serialises as {}. The JSON escapes quotes and
// backslashes that the plain reason keeps raw.
TEST(HookDecision, ReasonsAndJson) {
  HookDecision blocked =
      hook_decision({verdict("x", Verdict::Morvik, Action::Block, {{"y", 0.9f}, {"q", 0.5f}}),
                     verdict("z", Verdict::Lookalike, Action::Warn),
                     verdict("w", Verdict::Squatted, Action::Block)},
                    Action::Block);
  EXPECT_EQ(hook_decision_json(blocked),
            "{\"decision\":\"block\",\"reason\":\"Tarnwick blocked 2 package(s): x (Morvik) → did "
            "you mean: y; w (Squatted)\"}");
  EXPECT_EQ(blocked.verdicts.size(), 3u);

  HookDecision warned = hook_decision({verdict("a", Verdict::Lookalike, Action::Warn),
                                       verdict("b", Verdict::Unknown, Action::Warn)},
                                      Action::Warn);
  EXPECT_EQ(hook_decision_json(warned),
            "{\"reason\":\"Tarnwick flagged 2 package(s) as WARN: a, b\"}");

  EXPECT_EQ(hook_decision_json(
                hook_decision({verdict("a", Verdict::Real, Action::Allow)}, Action::Allow)),
            "{\"reason\":\"Tarnwick cleared 1 package(s)\"}");
  EXPECT_EQ(hook_decision_json(hook_decision({}, Action::Allow)),
            "{\"reason\":\"Tarnwick cleared 0 package(s)\"}");
  EXPECT_EQ(hook_decision_json(HookDecision{}), "{}");

  HookDecision quoted =
      hook_decision({verdict("a\"b\\c", Verdict::Morvik, Action::Block)}, Action::Block);
  EXPECT_EQ(quoted.reason, "Tarnwick blocked 1 package(s): a\"b\\c (Morvik)");
  EXPECT_EQ(hook_decision_json(quoted),
            "{\"decision\":\"block\",\"reason\":\"Tarnwick blocked 1 package(s): a\\\"b\\\\c "
            "(Morvik)\"}");
}

// Unknown fields are ignored. The array form assigns tool name and input by position, and an empty
// array leaves both unset. Error texts end with the line and column where parsing stopped.
TEST(HookEvent, ObjectArrayAndErrors) {
  auto full = parse_hook_event(R"({"session_id":"abc","transcript_path":"/tmp/t.jsonl",
    "cwd":"/repo","permission_mode":"default","hook_event_name":"PreToolUse",
    "tool_name":"Bash","tool_input":{"command":"ls","description":"List"},"tool_use_id":"t1"})");
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(full->tool_name, "Bash");
  EXPECT_EQ(object_get(full->tool_input, "command")->string, "ls");

  auto arr = parse_hook_event(R"(["Write", {"file_path":"a.py"}])");
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->tool_name, "Write");
  auto empty_arr = parse_hook_event("[]");
  ASSERT_TRUE(empty_arr);
  EXPECT_FALSE(empty_arr->tool_name);
  EXPECT_EQ(empty_arr->tool_input.kind, json::Kind::Null);

  struct Case {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {R"({"tool_name":"Bash","tool_name":"Bash"})",
       "duplicate field `tool_name` at line 1 column 31"},
      {R"({"tool_name":5})", "invalid type: integer `5`, expected a string at line 1 column 14"},
      {R"("Bash")", "invalid type: string \"Bash\", expected struct HookEvent at line 1 column 6"},
      {R"(["a",1,2])",
       "invalid length 3, expected struct HookEvent with 2 elements at line 1 column 9"},
      {R"({} x)", "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto r = parse_hook_event(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().text(), c.error);
  }
}

// Matching is case-sensitive on the final file name, so requirements-dev.txt is not gated while
// constraints.txt is. A trailing /. still finds x.py, but .., / and . alone give no kind.
TEST(HookEvent, FileKinds) {
  struct Case {
    std::string_view path;
    std::optional<FileKind> kind;
  } cases[] = {
      {"src/app.py", FileKind::Python},
      {"setup.py", FileKind::Python},
      {"x.pyi", FileKind::Python},
      {"Main.PY", std::nullopt},
      {"/repo/go.mod", FileKind::GoMod},
      {"Cargo.toml", FileKind::CargoToml},
      {"a/pyproject.toml", FileKind::Pyproject},
      {"constraints.txt", FileKind::Requirements},
      {"requirements-dev.txt", std::nullopt},
      {"REQUIREMENTS.TXT", std::nullopt},
      {"web/app.tsx", FileKind::JavaScript},
      {"x.cts", FileKind::JavaScript},
      {"main.go", FileKind::GoSource},
      {"package.json", std::nullopt},
      {".eslintrc", std::nullopt},
      {"a/..", std::nullopt},
      {"/", std::nullopt},
      {".", std::nullopt},
      {"dir/x.py/.", FileKind::Python},
      {"noext", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(file_kind_for_path(c.path), c.kind) << c.path;
  EXPECT_EQ(file_kind_ecosystem(FileKind::JavaScript), Ecosystem::Npm);
}

// content, new_string and each string new_string in edits are joined in that order, each followed
// by a newline, even when empty. Non-object edits and non-string values are skipped.
TEST(HookEvent, GatheredText) {
  auto input = json::parse(R"({"content":"a","new_string":"","edits":[{"new_string":"b"},7,
    {"new_string":3},{"new_string":"c"}]})");
  EXPECT_EQ(gather_edited_text(*input), "a\n\nb\nc\n");
  EXPECT_EQ(gather_edited_text(*json::parse("{}")), "");
}

}  // namespace
}  // namespace tarnwick
