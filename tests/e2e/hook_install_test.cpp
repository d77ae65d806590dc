// `hook install` and `hook uninstall` run as the built binary against a scratch home.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using tarnwick::testing::ProcessResult;
using tarnwick::testing::read_file;

// Each test gets its own temporary home, used as HOME and as the working directory, so relative
// --path values land inside it.
class HookInstallE2e : public ::testing::Test {
 protected:
  // Removes the home with everything the binary wrote there, backups included.
  ~HookInstallE2e() override { fs::remove_all(home_); }

  // binary defaults to the built executable; a test can pass a copy to see which path the default
  // command records.
  ProcessResult run(std::vector<std::string> args, const std::string& binary = TARNWICK_BINARY) {
    args.insert(args.begin(), binary);
    return tarnwick::testing::run_process(
        args, {.env = {{"HOME", home_}, {"XDG_CACHE_HOME", home_ + "/cache"}},
               .unset = {"TARNWICK_DB"},
               .cwd = home_});
  }

  // Returns the command of the one hook entry a settings file holds.
  static std::string registered_command(const std::string& path) {
    auto settings = nlohmann::json::parse(read_file(path));
    // Reads the first hook of the first PreToolUse group; a missing entry turns into null, and
    // converting null to std::string throws, failing the test.
    return settings["hooks"]["PreToolUse"][0]["hooks"][0]["command"];
  }

  std::string home_ = tarnwick::testing::make_temp_dir();
};

// Output echoes the path as given, while the file is written relative to the working directory. A
// second install leaves the file byte-identical. Uninstall empties the PreToolUse list and keeps
// the earlier contents in a .tarnwick-bak file beside it.
TEST_F(HookInstallE2e, RoundTripOnARelativePath) {
  ProcessResult installed =
      run({"hook", "install", "--path", "conf/settings.json", "--command", "x hook check"});
  EXPECT_EQ(installed.code, 0);
  EXPECT_EQ(
      installed.out,
      "tarnwick: installed PreToolUse hook in conf/settings.json (command: `x hook check`)\n");
  EXPECT_EQ(installed.err, "");
  const std::string path = home_ + "/conf/settings.json";
  const std::string written = read_file(path);
  EXPECT_EQ(registered_command(path), "x hook check");
  // An explicit --path must leave the default settings directory untouched.
  EXPECT_FALSE(fs::exists(home_ + "/.claude"));

  // No --command this time, yet the existing hook is still recognised as installed.
  ProcessResult again = run({"hook", "install", "--path", "conf/settings.json"});
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(again.out, "tarnwick: hook already installed in conf/settings.json\n");
  EXPECT_EQ(read_file(path), written);

  ProcessResult removed = run({"hook", "uninstall", "--path", "conf/settings.json"});
  EXPECT_EQ(removed.code, 0);
  EXPECT_EQ(removed.out, "tarnwick: removed PreToolUse hook from conf/settings.json\n");
  EXPECT_EQ(read_file(path), "{\n  \"hooks\": {\n    \"PreToolUse\": []\n  }\n}\n");
  EXPECT_EQ(read_file(home_ + "/conf/settings.json.tarnwick-bak"), written);

  // A second uninstall is not an error: it exits 0 and says nothing was found.
  ProcessResult none = run({"hook", "uninstall", "--path", "conf/settings.json"});
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.out, "tarnwick: no tarnwick hook found in conf/settings.json\n");
}

// Without --path the file is .claude/settings.json under HOME, and without --command the command
// is this binary's path followed by hook check.
TEST_F(HookInstallE2e, DefaultPathIsUnderHomeAndDefaultCommandIsThisBinary) {
  const std::string path = home_ + "/.claude/settings.json";
  const std::string command = std::string(TARNWICK_BINARY) + " hook check";
  ProcessResult installed = run({"hook", "install"});
  EXPECT_EQ(installed.code, 0) << installed.err;
  EXPECT_EQ(installed.out,
            "tarnwick: installed PreToolUse hook in " + path + " (command: `" + command + "`)\n");
  EXPECT_EQ(registered_command(path), command);

  ProcessResult removed = run({"hook", "uninstall"});
  EXPECT_EQ(removed.code, 0);
  EXPECT_EQ(removed.out, "tarnwick: removed PreToolUse hook from " + path + "\n");
}

// A binary in a directory with a blank is recorded single-quoted, so running that exact string
// through sh reaches the copy. With no input it prints the empty-stdin notice and exits 0.
TEST_F(HookInstallE2e, ABinaryPathWithBlanksIsQuotedSoTheShellStillFindsIt) {
  const std::string binary = home_ + "/my tools/tarnwick";
  fs::create_directories(home_ + "/my tools");
  fs::copy_file(TARNWICK_BINARY, binary);
  ProcessResult installed = run({"hook", "install", "--path", "s.json"}, binary);
  ASSERT_EQ(installed.code, 0) << installed.err;
  const std::string command = registered_command(home_ + "/s.json");
  EXPECT_EQ(command, "'" + binary + "' hook check");

  // The agent runs the command through a shell with the event on standard input.
  ProcessResult hook = tarnwick::testing::run_process(
      {"/bin/sh", "-c", command},
      {.env = {{"HOME", home_}, {"XDG_CACHE_HOME", home_ + "/cache"}}, .cwd = home_});
  EXPECT_EQ(hook.code, 0);
  EXPECT_EQ(hook.err, "tarnwick hook check: empty stdin; nothing to evaluate.\n");
}

// Settings that parse but are not an object, and a file holding only a newline, both exit 3. The
// first case also shows the file is left as it was and no backup is made.
TEST_F(HookInstallE2e, AWrongShapeFailsWithExitThreeAndWritesNothing) {
  tarnwick::testing::write_file(home_ + "/s.json", "[1]");
  ProcessResult r = run({"hook", "install", "--path", "s.json", "--command", "x"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tarnwick: settings root is not a JSON object\n");
  EXPECT_EQ(read_file(home_ + "/s.json"), "[1]");
  EXPECT_FALSE(fs::exists(home_ + "/s.json.tarnwick-bak"));

  tarnwick::testing::write_file(home_ + "/s.json", "\n");
  ProcessResult blank = run({"hook", "install", "--path", "s.json", "--command", "x"});
  EXPECT_EQ(blank.code, 3);
  EXPECT_TRUE(blank.err.starts_with("tarnwick: parsing JSON in s.json: ")) << blank.err;
}

}  // namespace
