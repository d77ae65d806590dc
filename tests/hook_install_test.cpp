/*
 * Tests adding and removing the marked PreToolUse hook entry in a JSON settings file. The pure
 * helpers come first: marker detection, add and remove on a parsed document, the backup path and
 * the default command. The HookFiles fixture then drives install_hook, uninstall_hook and
 * load_settings against real files in a fresh temporary directory. It checks the exact text
 * written, the backup copy, permissions and symlinks, and that every failure leaves the settings
 * file unchanged.
 */
#include "core/hook_install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/process.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

// The whole file that an install into a missing settings file writes.
constexpr std::string_view kFreshSettings = R"({
  "hooks": {
    "PreToolUse": [
      {
        "hooks": [
          {
            "_marker": "tarnwick:hook",
            "command": "/opt/tarnwick hook check",
            "type": "command"
          }
        ],
        "matcher": "Bash|Write|Edit|MultiEdit"
      }
    ]
  }
}
)";

json marked(std::string command) {
  return hook_entry(command);
}

// An unmarked entry that stands for someone else's hook, so tests can check that it survives in
// place.
json other_entry(std::string matcher) {
  return {{"matcher", matcher}, {"hooks", {{{"type", "command"}, {"command", "other"}}}}};
}

// An entry is marked only when it is an object whose hooks array holds at least one object with
// _marker exactly equal to the string tarnwick:hook. Other elements of that array, even
// non-objects, do not matter.
TEST(HookSettings, MarkerIsRecognisedByTheMarkerAlone) {
  struct Case {
    json entry;
    bool marked;
  };
  const Case cases[] = {
      {hook_entry("anything"), true},
      {{{"hooks", {{{"_marker", "tarnwick:hook"}}}}}, true},
      {{{"hooks", {{{"command", "x"}}, 7, {{"_marker", "tarnwick:hook"}}}}}, true},
      {{{"hooks", {{{"_marker", "tarnwick:hook "}}}}}, false},
      {{{"hooks", {{{"_marker", "Tarnwick:hook"}}}}}, false},
      {{{"hooks", {{{"_marker", true}}}}}, false},
      {{{"hooks", {{"_marker", "tarnwick:hook"}}}}, false},  // "hooks" is an object
      {{{"_marker", "tarnwick:hook"}}, false},
      {json::array({hook_entry("x")}), false},
      {"tarnwick:hook", false},
  };
  for (const Case& c : cases) EXPECT_EQ(carries_marker(c.entry), c.marked) << c.entry.dump();
}

// dump(2) sorts object keys, which is why _marker precedes command in kFreshSettings. Existing
// keys and other event lists are kept, and the new entry goes after any existing ones.
TEST(HookSettings, AddCreatesTheListAndAppendsLast) {
  json settings = json::object();
  ASSERT_EQ(add_hook_entry(settings, "/opt/tarnwick hook check"), HookAdd::Added);
  EXPECT_EQ(settings.dump(2) + "\n", kFreshSettings);

  json kept = {{"theme", "dark"},
               {"hooks", {{"PostToolUse", json::array()}, {"PreToolUse", {other_entry("Bash")}}}}};
  ASSERT_EQ(add_hook_entry(kept, "t hook check"), HookAdd::Added);
  EXPECT_EQ(kept["theme"], "dark");
  EXPECT_EQ(kept["hooks"]["PostToolUse"], json::array());
  ASSERT_EQ(kept["hooks"]["PreToolUse"].size(), 2u);
  EXPECT_EQ(kept["hooks"]["PreToolUse"][0], other_entry("Bash"));
  EXPECT_EQ(kept["hooks"]["PreToolUse"][1], hook_entry("t hook check"));
}

// Any marked entry, whatever its command, gives AlreadyInstalled with no change, so a second
// install never replaces the command.
TEST(HookSettings, AddLeavesAnExistingMarkedEntryAlone) {
  json settings = {{"hooks", {{"PreToolUse", {other_entry("Edit"), marked("old hook check")}}}}};
  const json before = settings;
  EXPECT_EQ(add_hook_entry(settings, "x hook check"), HookAdd::AlreadyInstalled);
  EXPECT_EQ(settings, before);
}

// Null fails like any other wrong type. The error names the first level that is wrong: root,
// hooks, then PreToolUse.
TEST(HookSettings, AddRejectsDocumentsOfTheWrongShape) {
  struct Case {
    json settings;
    std::string error;
  };
  const Case cases[] = {
      {json::array(), "settings root is not a JSON object"},
      {nullptr, "settings root is not a JSON object"},
      {{{"hooks", json::array()}}, "`hooks` is not an object"},
      {{{"hooks", nullptr}}, "`hooks` is not an object"},
      {{{"hooks", {{"PreToolUse", json::object()}}}}, "`hooks.PreToolUse` is not an array"},
      {{{"hooks", {{"PreToolUse", nullptr}}}}, "`hooks.PreToolUse` is not an array"},
  };
  // Each case is copied because add_hook_entry changes the document it is given, and cases is
  // const.
  for (Case c : cases) {
    auto added = add_hook_entry(c.settings, "x");
    ASSERT_FALSE(added) << c.settings.dump();
    EXPECT_EQ(added.error().text(), c.error);
  }
}

// The return value counts the entries removed. One marked hook object is enough to remove its
// whole entry, and the remaining entries keep their order.
TEST(HookSettings, RemoveTakesEveryMarkedEntryAndKeepsTheRestInOrder) {
  json mixed = {{"theme", 1},
                {"hooks",
                 {{"PreToolUse",
                   {marked("a"),
                    other_entry("one"),
                    marked("b"),
                    other_entry("two"),
                    // The marker beside another hook object takes the whole entry with it.
                    {{"hooks", {{{"command", "mine"}}, {{"_marker", "tarnwick:hook"}}}}}}}}}};
  EXPECT_EQ(remove_hook_entries(mixed), 3u);
  EXPECT_EQ(mixed["hooks"]["PreToolUse"], json({other_entry("one"), other_entry("two")}));
  EXPECT_EQ(mixed["theme"], 1);

  // Removing the last entry leaves an empty PreToolUse array, not a missing key.
  json only = {{"hooks", {{"PreToolUse", {marked("a")}}}}};
  EXPECT_EQ(remove_hook_entries(only), 1u);
  EXPECT_EQ(only, json({{"hooks", {{"PreToolUse", json::array()}}}}));

  // A wrong shape, including a PreToolUse object, removes nothing and is not an error.
  for (json shape : {json::array(), json({{"hooks", 3}}), json({{"hooks", json::object()}}),
                     json({{"hooks", {{"PreToolUse", {{"_marker", "tarnwick:hook"}}}}}})}) {
    const json before = shape;
    EXPECT_EQ(remove_hook_entries(shape), 0u) << shape.dump();
    EXPECT_EQ(shape, before);
  }
}

// Works like replacing the last extension with .json.tarnwick-bak. A name with no extension,
// including a dot-file such as .settings, gets the suffix appended.
TEST(HookSettings, BackupPathReplacesTheExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"settings.json", "settings.json.tarnwick-bak"},
      {"/home/u/.claude/settings.json", "/home/u/.claude/settings.json.tarnwick-bak"},
      {"conf/settings", "conf/settings.json.tarnwick-bak"},
      {"my.settings.txt", "my.settings.json.tarnwick-bak"},
      {".settings", ".settings.json.tarnwick-bak"},
  };
  for (const auto& [path, backup] : cases) EXPECT_EQ(settings_backup_path(path).string(), backup);
}

// Reading /proc/self/exe ties this test to Linux.
TEST(HookSettings, DefaultCommandIsThisExecutable) {
  auto command = default_hook_command();
  ASSERT_TRUE(command) << command.error().text();
  EXPECT_EQ(*command, fs::read_symlink("/proc/self/exe").string() + " hook check");
}

// Each test gets its own temporary directory, deleted with its contents when the fixture is
// destroyed.
class HookFiles : public ::testing::Test {
 protected:
  ~HookFiles() override { fs::remove_all(dir_); }
  fs::path path(const std::string& name) const { return fs::path(dir_) / name; }

  std::string dir_ = testing::make_temp_dir();
};

// Missing parent directories are created, and there is no backup because no previous file existed.
// A second install with a different command changes nothing.
TEST_F(HookFiles, InstallIntoAMissingFileCreatesItWithoutBackup) {
  const fs::path settings = path("home/.claude/settings.json");
  auto line = install_hook(settings, "/opt/tarnwick hook check");
  ASSERT_TRUE(line) << line.error().text();
  EXPECT_EQ(*line, "tarnwick: installed PreToolUse hook in " + settings.string() +
                       " (command: `/opt/tarnwick hook check`)\n");
  EXPECT_EQ(read_file(settings), kFreshSettings);
  EXPECT_FALSE(fs::exists(settings_backup_path(settings)));
  // Only the settings file: no temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(settings.parent_path()), {}), 1);

  auto again = install_hook(settings, "other hook check");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, "tarnwick: hook already installed in " + settings.string() + "\n");
  EXPECT_EQ(read_file(settings), kFreshSettings);
  EXPECT_FALSE(fs::exists(settings_backup_path(settings)));
}

// Nested keys come back sorted with two-space indent, and the non-ASCII value is written as raw
// UTF-8. The backup holds the exact original bytes. The chmod to 0600 is what lets the mode be
// checked afterward.
TEST_F(HookFiles, InstallKeepsOtherSettingsSortedAndBacksUpThePreviousFile) {
  const fs::path settings = path("settings.json");
  const std::string before =
      R"({"z": {"b": 1, "a": [2.5, {"y": null, "x": true}]}, "hooks": {"Stop": []}, "a": "é"})";
  write_file(settings, before);
  ::chmod(settings.c_str(), 0600);
  ASSERT_TRUE(install_hook(settings, "t hook check"));
  EXPECT_EQ(read_file(settings), R"({
  "a": "é",
  "hooks": {
    "PreToolUse": [
      {
        "hooks": [
          {
            "_marker": "tarnwick:hook",
            "command": "t hook check",
            "type": "command"
          }
        ],
        "matcher": "Bash|Write|Edit|MultiEdit"
      }
    ],
    "Stop": []
  },
  "z": {
    "a": [
      2.5,
      {
        "x": true,
        "y": null
      }
    ],
    "b": 1
  }
}
)");
  EXPECT_EQ(read_file(settings_backup_path(settings)), before);
  // A settings file may hold secrets: neither the new file nor the copy is opened up.
  EXPECT_EQ(fs::status(settings).permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(settings_backup_path(settings)).permissions(), fs::perms(0600));
}

// Uninstalling from a missing file does not create it. A second uninstall finds nothing, and the
// unchanged backup shows it did not save again.
TEST_F(HookFiles, UninstallRemovesAndSavesOnceOrReportsNothingFound) {
  const fs::path settings = path("settings.json");
  auto missing = uninstall_hook(settings);
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, "tarnwick: no tarnwick hook found in " + settings.string() + "\n");
  EXPECT_FALSE(fs::exists(settings));

  ASSERT_TRUE(install_hook(settings, "a"));
  const std::string installed = read_file(settings);
  auto removed = uninstall_hook(settings);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, "tarnwick: removed PreToolUse hook from " + settings.string() + "\n");
  EXPECT_EQ(read_file(settings), "{\n  \"hooks\": {\n    \"PreToolUse\": []\n  }\n}\n");
  EXPECT_EQ(read_file(settings_backup_path(settings)), installed);

  const std::string emptied = read_file(settings);
  auto none = uninstall_hook(settings);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "tarnwick: no tarnwick hook found in " + settings.string() + "\n");
  EXPECT_EQ(read_file(settings_backup_path(settings)), installed);  // nothing was saved
}

// A zero-length or missing file loads as an empty object, but a lone newline is a parse error that
// carries the file path as its last context. Trailing text is also rejected. A non-object root
// still loads, since the shape check belongs to install.
TEST_F(HookFiles, EmptyFileIsAnEmptyObjectButBlanksAreNotJson) {
  const fs::path settings = path("settings.json");
  write_file(settings, "");
  EXPECT_EQ(load_settings(settings), json::object());
  EXPECT_EQ(load_settings(path("absent.json")), json::object());

  write_file(settings, "\n");
  auto blank = load_settings(settings);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().contexts().back(), "parsing JSON in " + settings.string());
  EXPECT_FALSE(blank.error().root_message().starts_with("[json.exception"));

  write_file(settings, "{} {}");
  auto trailing = load_settings(settings);
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().contexts().back(), "parsing JSON in " + settings.string());

  write_file(settings, "[1, \"a\"]\n");
  EXPECT_EQ(load_settings(settings), json({1, "a"}));
}

// Shape, parse and UTF-8 errors all stop before any write or backup. starts_with is used because
// parse and UTF-8 messages carry more text after this prefix.
TEST_F(HookFiles, FailuresLeaveTheSettingsFileUntouched) {
  const fs::path settings = path("settings.json");
  struct Case {
    std::string content;
    std::string error;
  };
  const Case shapes[] = {
      {"[]", "settings root is not a JSON object"},
      {R"({"hooks": []})", "`hooks` is not an object"},
      {R"({"hooks": {"PreToolUse": {}}})", "`hooks.PreToolUse` is not an array"},
      {"{", "parsing JSON in " + settings.string()},
      {"{\"a\": \"\xff\"}",
       "reading " + settings.string() + ": stream did not contain valid UTF-8"},
  };
  for (const Case& c : shapes) {
    write_file(settings, c.content);
    auto result = install_hook(settings, "x");
    ASSERT_FALSE(result) << c.content;
    EXPECT_TRUE(result.error().text().starts_with(c.error)) << result.error().text();
    EXPECT_EQ(read_file(settings), c.content);
    EXPECT_FALSE(fs::exists(settings_backup_path(settings)));
  }
  // Uninstall takes a wrong shape for "no hook".
  write_file(settings, "[]");
  auto line = uninstall_hook(settings);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "tarnwick: no tarnwick hook found in " + settings.string() + "\n");
}

TEST_F(HookFiles, FileSystemFailuresNameTheirStep) {
  // A directory where the file should be cannot be read.
  fs::create_directories(path("dir.json"));
  auto unreadable = install_hook(path("dir.json"), "x");
  ASSERT_FALSE(unreadable);
  // The OS message for reading a directory follows the path.
  EXPECT_EQ(unreadable.error().text(), "reading " + path("dir.json").string() + ": Is a directory");

  // A parent that is a plain file cannot be created.
  write_file(path("plain"), "");
  auto no_parent = install_hook(path("plain/sub/settings.json"), "x");
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error().contexts().back(), "creating " + path("plain/sub").string());

  // A directory in the backup's place stops the save before the settings file changes.
  const fs::path settings = path("settings.json");
  write_file(settings, "{}");
  // The settings file still reading {} shows that the backup is made before the new content is
  // written.
  fs::create_directories(settings_backup_path(settings));
  auto no_backup = install_hook(settings, "x");
  ASSERT_FALSE(no_backup);
  EXPECT_EQ(no_backup.error().contexts().back(),
            "backing up to " + settings_backup_path(settings).string());
  EXPECT_EQ(read_file(settings), "{}");

  // Invalid UTF-8 in the command cannot be encoded.
  fs::remove(settings_backup_path(settings));
  // The backup directory is removed first so this run gets past the backup step. The 0xFF byte is
  // not valid UTF-8, so serialising fails and the file still reads {}.
  auto bad_text = install_hook(settings, "\xff hook check");
  ASSERT_FALSE(bad_text);
  EXPECT_EQ(bad_text.error().contexts().back(), "encoding settings JSON");
  EXPECT_EQ(read_file(settings), "{}");
}

// The link is followed: the target gets the merged content, the link stays a link, and the backup
// holds the target's old text.
TEST_F(HookFiles, ALinkedSettingsFileStaysALink) {
  const fs::path target = path("dotfiles/claude.json");
  write_file(target, "{\"keep\": 1}");
  const fs::path settings = path("settings.json");
  fs::create_symlink("dotfiles/claude.json", settings);
  ASSERT_TRUE(install_hook(settings, "x"));
  EXPECT_TRUE(fs::is_symlink(settings));
  EXPECT_TRUE(read_file(target).starts_with("{\n  \"hooks\""));
  EXPECT_NE(read_file(target).find("\"keep\": 1"), std::string::npos);
  EXPECT_EQ(read_file(settings_backup_path(settings)), "{\"keep\": 1}");
}

}  // namespace
}  // namespace tarnwick
