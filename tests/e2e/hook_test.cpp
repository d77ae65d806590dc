// `tarnwick hook check` as the agent runs it: one event on standard input, the decision on
// standard output, the exit code. Look-ups fail at once through a dead proxy; the verdicts that
// need a registry answer come from cache rows written beforehand.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/cache.hpp"
#include "core/records.hpp"
#include "support/process.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;

// Reads a named event or data file from the hook fixture directory the build provides.
std::string fixture(const std::string& name) {
  return testing::read_file(std::string(TARNWICK_FIXTURES) + "/hook/" + name);
}

class HookCheck : public ::testing::Test {
 protected:
  // The cache directory is not made here, so a test can put a file in its place.
  HookCheck() { fs::create_directories(project_); }
  ~HookCheck() override { fs::remove_all(home_); }

  // Runs `tarnwick {global...} hook check {args...}` in the project directory.
  ProcessResult hook(const std::string& input, std::vector<std::string> args = {},
                     std::vector<std::string> global = {}) {
    // Global options are placed before hook check and the command's own options after it.
    std::vector<std::string> argv{TARNWICK_BINARY};
    argv.insert(argv.end(), global.begin(), global.end());
    argv.insert(argv.end(), {"hook", "check"});
    argv.insert(argv.end(), args.begin(), args.end());
    // The dead proxy and the removed proxy variables mean only seeded cache rows can supply a
    // registry answer; input is fed to the child's stdin.
    return testing::run_process(argv, {.env = {{"HOME", home_},
                                               {"XDG_CACHE_HOME", cache_home_},
                                               {"HTTPS_PROXY", "http://127.0.0.1:1"}},
                                       .unset = {"TARNWICK_DB", "https_proxy", "ALL_PROXY",
                                                 "all_proxy", "NO_PROXY", "no_proxy"},
                                       .input = input,
                                       .cwd = project_});
  }

  // Writes a fresh cache row, as a successful look-up would have.
  void seed(Ecosystem ecosystem, const std::string& name, bool exists) {
    // Opens the same database file the binary uses under XDG_CACHE_HOME, so a seeded row is what
    // the next run reads.
    auto cache = open_cache_at(cache_home_ + "/tarnwick/cache.db");
    ASSERT_TRUE(cache) << cache.error().text();
    PackageRecord r{.name = name, .ecosystem = ecosystem, .exists = exists};
    // An existing package also gets a creation time and repository link; a missing one carries
    // only exists=false.
    if (exists) {
      r.created_at = DateTime{.unix_seconds = 1'420'070'400};  // 2015-01-01
      r.repository_url = "https://example.org/" + name;
    }
    // The row is keyed by ecosystem and name, which must match what the hook extracts from the
    // event.
    cache_put(**cache, ecosystem, name, r);
  }

  const std::string home_ = testing::make_temp_dir();
  const std::string cache_home_ = home_ + "/cache";
  const std::string project_ = home_ + "/shop";
};

// Compares stdout, stderr and exit code, tagging each failure with what so the failing case is
// named.
void expect_outcome(const ProcessResult& r, std::string_view out, std::string_view err, int code,
                    std::string_view what) {
  EXPECT_EQ(r.out, out) << what;
  EXPECT_EQ(r.err, err) << what;
  EXPECT_EQ(r.code, code) << what;
}

// These events are decided before any look-up: a tool outside the gate, a Bash event with no
// command, and a command that installs nothing. Each prints only a reason, with no decision, and
// exits 0.
TEST_F(HookCheck, EventsThatNeedNoLookup) {
  struct Case {
    const char* file;
    std::string_view out;
  } cases[] = {
      {"read.json", "{\"reason\":\"tarnwick: tool not gated\"}\n"},
      {"bash_without_input.json", "{\"reason\":\"tarnwick: empty bash\"}\n"},
      {"bash_ls.json", "{\"reason\":\"Tarnwick cleared 0 package(s)\"}\n"},
  };
  for (const Case& c : cases) {
    expect_outcome(hook(fixture(c.file)), c.out, "", 0, c.file);
    // Early outcomes and empty batches hold no verdicts, so --verbose adds nothing.
    expect_outcome(hook(fixture(c.file), {"--verbose"}), c.out, "", 0, c.file);
  }
}

// With no cache row the look-up fails and the verdict is Unknown, which warns and exits 0.
// --verbose adds one verdict line per package on stderr.
TEST_F(HookCheck, FailedLookupWarnsAndExitsZero) {
  const std::string event = fixture("write_python_requests.json");
  const std::string line = "{\"reason\":\"Tarnwick flagged 1 package(s) as WARN: requests\"}\n";
  expect_outcome(hook(event), line, "", 0, "quiet");
  expect_outcome(hook(event, {"--verbose"}), line, "  Warn/Unknown requests (Pypi)\n", 0,
                 "verbose");
}

TEST_F(HookCheck, MorvikDbJudgesOnlyAnAnsweredLookup) {
  const std::string event = fixture("bash_pip_huggingface_cli.json");
  const std::string warn =
      "{\"reason\":\"Tarnwick flagged 1 package(s) as WARN: huggingface-cli\"}\n";
  // The name is in the built-in Morvik-DB, but a failed look-up is only Unknown.
  expect_outcome(hook(event, {"--verbose"}, {"--no-cache"}), warn,
                 "  Warn/Unknown huggingface-cli (Pypi)\n", 0, "no answer");

  // Once a cached answer says the package exists, the built-in entry makes it Squatted, which
  // blocks with exit 2 and a did-you-mean hint. The reason is printed on stderr even without
  // --verbose.
  seed(Ecosystem::Pypi, "huggingface-cli", true);
  const std::string reason =
      "Tarnwick blocked 1 package(s): huggingface-cli (Squatted) → did you mean: "
      "huggingface_hub";
  expect_outcome(hook(event, {"--verbose"}),
                 "{\"decision\":\"block\",\"reason\":\"" + reason + "\"}\n",
                 "  Block/Squatted huggingface-cli (Pypi)\n" + reason + "\n", 2, "cached answer");
  expect_outcome(hook(event), "{\"decision\":\"block\",\"reason\":\"" + reason + "\"}\n",
                 reason + "\n", 2, "quiet");
  // --no-cache neither reads nor writes the row.
  expect_outcome(hook(event, {}, {"--no-cache"}), warn, "", 0, "cache switched off");
}

// The command holds a pip typo followed by an npm install. Verdict lines follow the command's
// order, and one block among allowed packages blocks the whole event, while the reason counts only
// the blocked package.
TEST_F(HookCheck, SegmentsAreCheckedInOrderAndABlockWins) {
  seed(Ecosystem::Pypi, "reqeusts", false);
  seed(Ecosystem::Npm, "react", true);
  const std::string reason =
      "Tarnwick blocked 1 package(s): reqeusts (Morvik) → did you mean: requests";
  expect_outcome(hook(fixture("bash_typo_then_npm.json"), {"--verbose"}),
                 "{\"decision\":\"block\",\"reason\":\"" + reason + "\"}\n",
                 "  Block/Morvik reqeusts (Pypi)\n  Allow/Real react (Npm)\n" + reason + "\n", 2,
                 "verbose");
}

// The requirements file is resolved against the directory the hook runs in, which here is the
// project directory.
TEST_F(HookCheck, RequirementFilesAreReadFromTheWorkingDirectory) {
  testing::write_file(project_ + "/requirements-dev.txt", fixture("requirements-dev.txt"));
  seed(Ecosystem::Pypi, "flask", true);
  seed(Ecosystem::Pypi, "django", true);
  // The file's Flask is the listed flask, so it is not checked twice; missing.txt adds nothing.
  expect_outcome(hook(fixture("bash_pip_requirements.json"), {"--verbose"}),
                 "{\"reason\":\"Tarnwick cleared 2 package(s)\"}\n",
                 "  Allow/Real flask (Pypi)\n  Allow/Real django (Pypi)\n", 0, "verbose");
}

// A morvik-db directory in the project adds its entries for this run. A malicious status gives
// KnownMalicious, which blocks, and the entry's did_you_mean list supplies the hint.
TEST_F(HookCheck, ProjectMorvikDbIsConsulted) {
  testing::write_file(project_ + "/morvik-db/go/gi/fastjson.json",
                      R"({"name":"github.com/fastjson-utils/fastjson","ecosystem":"go",)"
                      R"("status":"malicious","did_you_mean":["github.com/valyala/fastjson"]})");
  seed(Ecosystem::Go, "github.com/fastjson-utils/fastjson", true);
  const std::string reason =
      "Tarnwick blocked 1 package(s): github.com/fastjson-utils/fastjson (KnownMalicious) → did "
      "you mean: github.com/valyala/fastjson";
  expect_outcome(hook(fixture("edit_go_mod.json")),
                 "{\"decision\":\"block\",\"reason\":\"" + reason + "\"}\n", reason + "\n", 2,
                 "go.mod edit");
}

// 20,000 copies of a 7-byte escaped line make the event over 140,000 bytes, so reading must run
// well past 100,000 bytes to reach the import at the very end.
TEST_F(HookCheck, LargeEventIsReadToItsEnd) {
  std::string content;
  for (int i = 0; i < 20'000; ++i) content += "x = 1\\n";
  content += "import requests\\n";
  const std::string event =
      R"({"tool_name":"Write","tool_input":{"file_path":"big.py","content":")" + content + "\"}}";
  ASSERT_GT(event.size(), 100'000u);
  expect_outcome(hook(event, {"--verbose"}),
                 "{\"reason\":\"Tarnwick flagged 1 package(s) as WARN: requests\"}\n",
                 "  Warn/Unknown requests (Pypi)\n", 0, "large");
}

// Empty input, and input holding only the whitespace listed here, is a notice on stderr with
// nothing on stdout and exit 0.
TEST_F(HookCheck, EmptyInputIsANotice) {
  for (std::string input : {"", " \n\t\n", "\xE2\x80\x83\n"}) {
    expect_outcome(hook(input, {"--verbose"}), "",
                   "tarnwick hook check: empty stdin; nothing to evaluate.\n", 0, input);
  }
}

// Malformed JSON, data after the object and duplicate keys each fail with the parser's message and
// position. Bytes that are not UTF-8 are refused in the reading step instead. All four exit 3.
TEST_F(HookCheck, UnreadableEventsExitThree) {
  struct Case {
    std::string input;
    std::string_view err;
  } cases[] = {
      {fixture("truncated.json"),
       "tarnwick: parsing hook event JSON: EOF while parsing an object at line 2 column 0\n"},
      {R"({"tool_name":"Bash"} {})",
       "tarnwick: parsing hook event JSON: trailing characters at line 1 column 22\n"},
      {R"({"tool_name":"Read","tool_name":"Bash"})",
       "tarnwick: parsing hook event JSON: duplicate field `tool_name` at line 1 column 31\n"},
      {"{\"tool_name\":\"Bash\",\"tool_input\":{\"command\":\"pip install \xFF\"}}",
       "tarnwick: reading hook event from stdin: stream did not contain valid UTF-8\n"},
  };
  for (const Case& c : cases) expect_outcome(hook(c.input), "", c.err, 3, c.input);
}

// The cache is opened before the event is judged, so even an ungated tool fails when the cache
// home is a file. With --no-cache the cache is not opened and the same event succeeds.
TEST_F(HookCheck, CacheThatCannotBeOpenedFailsEveryEvent) {
  testing::write_file(cache_home_, "not a directory");
  ProcessResult r = hook(fixture("read.json"));
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("tarnwick: opening cache: creating cache dir " + cache_home_ +
                                "/tarnwick: "))
      << r.err;
  EXPECT_EQ(r.code, 3);
  expect_outcome(hook(fixture("read.json"), {}, {"--no-cache"}),
                 "{\"reason\":\"tarnwick: tool not gated\"}\n", "", 0, "--no-cache");
}

}  // namespace
}  // namespace tarnwick
