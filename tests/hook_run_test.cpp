// The hook end to end at library level, against the fake registry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>

#include "core/hook.hpp"
#include "support/fake_registry.hpp"
#include "support/process.hpp"

namespace tarnwick {
namespace {

using testing::FakeRegistry;
using testing::json_answer;
using testing::status_answer;

// Every path not registered answers 404, so a name exists for lookups only when a test registers
// it.
class HookRun : public ::testing::Test {
 protected:
  HookRun() { registry_.answer_others(status_answer(404)); }

  // Registers a PyPI document with an old creation time and a repository URL, which these tests
  // expect to come out as Allow/Real.
  void real(const std::string& pypi_name) {
    registry_.answer("/pypi/" + pypi_name + "/json",
                     json_answer(testing::pypi_document("2015-01-01T00:00:00Z",
                                                        "https://example.org/" + pypi_name)));
  }

  // Each run builds a fresh lookup through the factory. A failed answer records a test failure and
  // returns an empty HookOutput, so later expectations still run.
  HookOutput run(std::string_view event, bool verbose = false) {
    auto out = answer_hook_event(
        event, verbose, db_, [&]() -> Result<Lookup> { return testing::fake_lookup(registry_); });
    EXPECT_TRUE(out) << out.error().text();
    return out ? *out : HookOutput{};
  }

  // Joins, in write order, the text sent to one descriptor: 1 carries the decision JSON, 2 the
  // verbose lines and the reason.
  static std::string stream(const HookOutput& out, int fd) {
    std::string s;
    for (const auto& w : out.writes) {
      if (w.fd == fd) s += w.text;
    }
    return s;
  }

  // The command goes into the JSON unescaped, so callers must not pass quotes or backslashes.
  static std::string bash(std::string_view command) {
    return fmt::format(R"({{"tool_name":"Bash","tool_input":{{"command":"{}"}}}})", command);
  }

  FakeRegistry registry_;
  MorvikDb db_ = bootstrap_morvik_db();
};

// A block exits with 2 and repeats its reason on stderr, after stdout's decision line. The
// suggestion comes with the verdict for a name the registry does not know.
TEST_F(HookRun, MissingNameBlocks) {
  HookOutput out = run(bash("pip install reqeusts"), true);
  EXPECT_EQ(out.code, 2);
  EXPECT_EQ(stream(out, 1),
            "{\"decision\":\"block\",\"reason\":\"Tarnwick blocked 1 package(s): reqeusts (Morvik) "
            "→ did you mean: requests\"}\n");
  EXPECT_EQ(stream(out, 2),
            "  Block/Morvik reqeusts (Pypi)\n"
            "Tarnwick blocked 1 package(s): reqeusts (Morvik) → did you mean: requests\n");
  // Verbose lines come before the decision line, the reason after it.
  ASSERT_EQ(out.writes.size(), 3u);
  EXPECT_EQ(out.writes[0].fd, 2);
  EXPECT_EQ(out.writes[1].fd, 1);
}

// A warning exits with 0, puts its reason only on stdout, and writes nothing to stderr without
// verbose. In the second command the redirections are dropped, so only flask and django are
// checked.
TEST_F(HookRun, LookalikeWarnsAndRealClears) {
  registry_.answer("/expresss", json_answer(testing::npm_document(
                                    "2015-01-01T00:00:00.000Z", "git+https://example.org/e.git")));
  HookOutput warn = run(bash("npm install expresss"));
  EXPECT_EQ(warn.code, 0);
  EXPECT_EQ(stream(warn, 1), "{\"reason\":\"Tarnwick flagged 1 package(s) as WARN: expresss\"}\n");
  EXPECT_EQ(stream(warn, 2), "");

  real("flask");
  real("django");
  HookOutput clear = run(bash("pip install flask django 2>&1 > log.txt"));
  EXPECT_EQ(clear.code, 0);
  EXPECT_EQ(stream(clear, 1), "{\"reason\":\"Tarnwick cleared 2 package(s)\"}\n");
}

// A 500 from the registry does not fail the hook. It turns that one name into a WARN, while the
// registered name clears.
TEST_F(HookRun, FailedLookupWarnsNamingThePackage) {
  real("flask");
  registry_.answer("/pypi/broken/json", status_answer(500));
  HookOutput out = run(bash("pip install flask broken"));
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(stream(out, 1), "{\"reason\":\"Tarnwick flagged 1 package(s) as WARN: broken\"}\n");
}

// Segments cut at & and ; are checked in command order, and the repeated x is reported again
// rather than merged.
TEST_F(HookRun, SegmentsAreBatchesInOrder) {
  real("x");
  registry_.answer("/y", json_answer(testing::npm_document("2015-01-01T00:00:00.000Z", "r")));
  HookOutput out = run(bash("pip install x & npm i y; pip install x"), true);
  EXPECT_EQ(stream(out, 2), "  Allow/Real x (Pypi)\n  Allow/Real y (Npm)\n  Allow/Real x (Pypi)\n");
}

// With each answer held for 50ms, all 20 names are requested, yet the fake never sees more than 16
// in flight and sees at least 2 at once. None is registered, so the hook blocks.
TEST_F(HookRun, TwentyNamesKeepSixteenInFlight) {
  registry_.set_delay(std::chrono::milliseconds(50));
  std::string cmd = "pip install";
  for (int i = 0; i < 20; ++i) cmd += fmt::format(" pkg{}", i);
  HookOutput out = run(bash(cmd));
  EXPECT_EQ(out.code, 2);
  EXPECT_EQ(registry_.request_count(), 20u);
  EXPECT_LE(registry_.max_in_flight(), 16u);
  EXPECT_GE(registry_.max_in_flight(), 2u);
}

// Requirement files are resolved from the current directory, which is restored before the
// assertions. Flask from the file and the flask argument show up once, and the missing file adds
// nothing without failing.
TEST_F(HookRun, RequirementFilesRelativeToWorkingDirectory) {
  std::string dir = testing::make_temp_dir();
  testing::write_file(dir + "/reqs.txt", "Flask\ndjango>=4\n");
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  real("flask");
  real("django");
  HookOutput out = run(bash("pip install -r reqs.txt flask; pip install -r missing.txt"), true);
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(stream(out, 2), "  Allow/Real flask (Pypi)\n  Allow/Real django (Pypi)\n");
}

// Imports in a written .py file are looked up, and os produces no line. In a MultiEdit the
// non-object edit 3 is skipped, and the misspelt import blocks.
TEST_F(HookRun, EditedFiles) {
  real("requests");
  HookOutput write = run(
      R"({"tool_name":"Write","tool_input":{"file_path":"src/app.py","content":"import requests\nimport os"}})",
      true);
  EXPECT_EQ(stream(write, 2), "  Allow/Real requests (Pypi)\n");
  HookOutput multi = run(R"({"tool_name":"MultiEdit","tool_input":{"file_path":"a.py",
      "edits":[{"new_string":"import requests"},{"new_string":"import reqeusts"},3]}})");
  EXPECT_EQ(multi.code, 2);
}

// Each of these answers code 0 with only a reason on stdout. Tool names match case-sensitively.
// Commands without installs, or with unbalanced quotes, clear zero packages. Edits need both a
// path and text. The final count shows no lookup reached the registry.
TEST_F(HookRun, EarlyOutcomes) {
  struct Case {
    std::string_view event;
    std::string_view line;
  } cases[] = {
      {R"({"tool_name":"Read","tool_input":{"file_path":"x"}})",
       "{\"reason\":\"tarnwick: tool not gated\"}\n"},
      {R"({"tool_name":"bash"})", "{\"reason\":\"tarnwick: tool not gated\"}\n"},
      {R"({"tool_name":null})", "{\"reason\":\"tarnwick: tool not gated\"}\n"},
      {R"({"tool_input":{}})", "{\"reason\":\"tarnwick: tool not gated\"}\n"},
      {R"({"tool_name":"Bash"})", "{\"reason\":\"tarnwick: empty bash\"}\n"},
      {R"({"tool_name":"Bash","tool_input":{"command":" \n "}})",
       "{\"reason\":\"tarnwick: empty bash\"}\n"},
      {R"({"tool_name":"Bash","tool_input":{"command":"ls -la"}})",
       "{\"reason\":\"Tarnwick cleared 0 package(s)\"}\n"},
      {R"({"tool_name":"Bash","tool_input":{"command":"pip install 'unterminated"}})",
       "{\"reason\":\"Tarnwick cleared 0 package(s)\"}\n"},
      {R"({"tool_name":"Edit","tool_input":"x"})",
       "{\"reason\":\"tarnwick: nothing to inspect\"}\n"},
      {R"({"tool_name":"Edit","tool_input":{"file_path":"package.json"}})",
       "{\"reason\":\"tarnwick: nothing to inspect\"}\n"},
      {R"({"tool_name":"Edit","tool_input":{"file_path":"","new_string":"x"}})",
       "{\"reason\":\"tarnwick: nothing to inspect\"}\n"},
      {R"({"tool_name":"Edit","tool_input":{"file_path":"package.json","new_string":"x"}})",
       "{\"reason\":\"tarnwick: file type not gated\"}\n"},
      {R"({"tool_name":"Write","tool_input":{"file_path":"notes.py","content":"x = 1"}})",
       "{\"reason\":\"tarnwick: no imports detected\"}\n"},
      {R"({"tool_name":"Edit","tool_input":{"file_path":"a.py","new_string":""}})",
       "{\"reason\":\"tarnwick: no imports detected\"}\n"},
  };
  for (const auto& c : cases) {
    HookOutput out = run(c.event);
    EXPECT_EQ(stream(out, 1), c.line) << c.event;
    EXPECT_EQ(stream(out, 2), "") << c.event;
    EXPECT_EQ(out.code, 0) << c.event;
  }
  EXPECT_EQ(registry_.request_count(), 0u);
}

// Blank input is reported on stderr and is not an error. Other failures return errors prefixed
// with their step. The lookup is built before the tool name is examined, so even an ungated Read
// fails when construction fails.
TEST_F(HookRun, InputErrors) {
  HookOutput empty = run(" \n\t");
  EXPECT_EQ(stream(empty, 2), "tarnwick hook check: empty stdin; nothing to evaluate.\n");
  EXPECT_EQ(stream(empty, 1), "");
  auto make = [&]() -> Result<Lookup> { return testing::fake_lookup(registry_); };
  EXPECT_EQ(answer_hook_event("{\"tool_name\":1}", false, db_, make).error().text(),
            "parsing hook event JSON: invalid type: integer `1`, expected a string at line 1 "
            "column 14");
  EXPECT_EQ(answer_hook_event("\xFF", false, db_, make).error().text(),
            "reading hook event from stdin: stream did not contain valid UTF-8");
  auto failing = []() -> Result<Lookup> { return fail("no tls"); };
  EXPECT_EQ(answer_hook_event(R"({"tool_name":"Read"})", false, db_, failing).error().text(),
            "constructing lookup: no tls");
}

}  // namespace
}  // namespace tarnwick
