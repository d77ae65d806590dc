/*
 * Registers or removes this program's PreToolUse hook in the agent's settings JSON and writes the
 * result back to disk. install_hook and uninstall_hook resolve the settings path (given, or under
 * the home directory), load the file into a JSON value, apply a pure edit (add_hook_entry or
 * remove_hook_entries), and call save_settings only when the edit changed something. Entries
 * belonging to this program are found by kHookMarker in a hook object's "_marker" field, which
 * makes a second install a no-op and lets removal keep every other entry. Saving creates the
 * parent directory, copies any existing file to the backup path with its permission bits, then
 * replaces the settings file.
 */
#include "core/hook_install.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "core/cache.hpp"
#include "core/util/file.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Every path shown in a message, and the executable path in the default hook command, goes through
// this conversion.
std::string shown(const fs::path& path) {
  return utf8_lossy(path.native());
}

// ASCII letters, digits and "/._-+,:=@%" can stand unquoted; any other byte, a blank included,
// makes shell_word quote the whole word.
bool plain_shell_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("/._-+,:=@%").find(c) != std::string_view::npos;
}

// The agent runs the hook command through a shell: a path with blanks or shell syntax in it
// is single-quoted so that it still names the executable.
std::string shell_word(std::string_view word) {
  // An empty word counts as not plain, so it becomes '' and still fills one word of the command
  // line.
  bool plain = !word.empty();
  for (char c : word) plain = plain && plain_shell_byte(c);
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (char c : word) {
    // Nothing escapes inside single quotes, so a quote is written as close, escaped quote, reopen:
    // "it's" becomes 'it'\''s', and "/opt/my tool/x" becomes '/opt/my tool/x'.
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

Result<fs::path> settings_path_or_default(const std::optional<fs::path>& path) {
  if (path) return *path;
  return default_settings_path();
}

// The "PreToolUse" array of a document, if the document has that shape.
json* pre_tool_use(json& settings) {
  // Any other shape gives null rather than creating keys, so remove_hook_entries leaves such a
  // document untouched and reports zero.
  if (!settings.is_object()) return nullptr;
  auto hooks = settings.find("hooks");
  if (hooks == settings.end() || !hooks->is_object()) return nullptr;
  auto list = hooks->find("PreToolUse");
  if (list == hooks->end() || !list->is_array()) return nullptr;
  return &*list;
}

// Success of stat is the only test, so back_up and load_settings treat any stat failure, not only
// a missing file, as "no file".
bool metadata_readable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Status create_parent(const fs::path& path) {
  const fs::path parent = path.parent_path();
  // A bare file name has an empty parent and needs no directory.
  if (parent.empty()) return {};
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail(os_error(ec).add_context(fmt::format("creating {}", shown(parent))));
  return {};
}

Status back_up(const fs::path& path) {
  // With no existing file there is nothing to back up; a first install writes no backup.
  if (!metadata_readable(path)) return {};
  const fs::path backup = settings_backup_path(path);
  const std::string context = fmt::format("backing up to {}", shown(backup));
  auto bytes = read_whole_file(path);
  if (!bytes) return fail(std::move(bytes.error()).add_context(context));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(os_error(errno).add_context(context));
  // The mask keeps the permission bits plus setuid, setgid and sticky, so the backup gets the same
  // mode as the settings file.
  if (auto st_ok = replace_file(backup, *bytes, st.st_mode & 07777); !st_ok) {
    return fail(std::move(st_ok.error()).add_context(context));
  }
  return {};
}

// The JSON library's message without its "[json.exception.…] " tag.
std::string reader_message(const json::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with("[json.exception.")) {
    auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

Result<std::string> encode_settings(const json& document) {
  try {
    // Two-space indentation plus a final newline; a dump exception becomes an error with context
    // instead of escaping.
    return document.dump(2) + "\n";
  } catch (const json::exception& e) {
    return fail(Error(reader_message(e)).add_context("encoding settings JSON"));
  }
}

}  // namespace

json hook_entry(std::string_view command) {
  json hook = json::object();
  hook["type"] = "command";
  hook["command"] = std::string(command);
  hook["_marker"] = std::string(kHookMarker);
  json entry = json::object();
  // The matcher names the four tools the hook gates; "_marker" is what carries_marker looks for
  // later.
  entry["matcher"] = "Bash|Write|Edit|MultiEdit";
  entry["hooks"] = json::array({hook});
  return entry;
}

bool carries_marker(const json& entry) {
  if (!entry.is_object()) return false;
  auto hooks = entry.find("hooks");
  if (hooks == entry.end() || !hooks->is_array()) return false;
  for (const json& hook : *hooks) {
    // Non-object hooks are skipped, so an entry holding the marked hook beside other hooks still
    // counts as marked and is removed whole.
    if (!hook.is_object()) continue;
    auto marker = hook.find("_marker");
    if (marker != hook.end() && marker->is_string() &&
        marker->get_ref<const std::string&>() == kHookMarker) {
      return true;
    }
  }
  return false;
}

Result<HookAdd> add_hook_entry(json& settings, std::string_view command) {
  if (!settings.is_object()) return fail("settings root is not a JSON object");
  if (!settings.contains("hooks")) settings["hooks"] = json::object();
  json& hooks = settings["hooks"];
  if (!hooks.is_object()) return fail("`hooks` is not an object");
  if (!hooks.contains("PreToolUse")) hooks["PreToolUse"] = json::array();
  json& list = hooks["PreToolUse"];
  if (!list.is_array()) return fail("`hooks.PreToolUse` is not an array");
  for (const json& entry : list) {
    // Only the marker is compared, not the command, so installing with a different command leaves
    // the existing entry as it is.
    if (carries_marker(entry)) return HookAdd::AlreadyInstalled;
  }
  list.push_back(hook_entry(command));
  return HookAdd::Added;
}

std::size_t remove_hook_entries(json& settings) {
  json* list = pre_tool_use(settings);
  if (list == nullptr) return 0;
  // Unmarked entries are moved into a fresh array that then replaces the list, keeping their
  // order.
  json kept = json::array();
  std::size_t removed = 0;
  for (json& entry : *list) {
    if (carries_marker(entry)) {
      ++removed;
    } else {
      kept.push_back(std::move(entry));
    }
  }
  *list = std::move(kept);
  return removed;
}

fs::path settings_backup_path(const fs::path& settings) {
  fs::path backup = settings;
  // The replacement has no leading dot, so one is added: "settings.json" becomes
  // "settings.json.tarnwick-bak" and "config" becomes "config.json.tarnwick-bak".
  backup.replace_extension("json.tarnwick-bak");
  return backup;
}

Error home_dir_error() {
  return Error("could not resolve home directory");
}

Result<fs::path> default_settings_path() {
  const char* home = std::getenv("HOME");
  std::optional<std::string> dir;
  // An empty HOME is treated like an unset one and falls back to the password database; both
  // missing gives home_dir_error.
  if (home != nullptr && *home != '\0') {
    dir = home;
  } else {
    dir = password_database_home();
  }
  if (!dir) return fail(home_dir_error());
  return fs::path(*dir) / ".claude" / "settings.json";
}

Result<std::string> default_hook_command() {
  std::error_code ec;
  // Reads the link to the running executable; when it fails, the caller must pass a command.
  // "/usr/local/bin/tarnwick" gives "/usr/local/bin/tarnwick hook check".
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(os_error(ec).add_context("resolving current binary path"));
  return shell_word(shown(exe)) + " hook check";
}

Result<json> load_settings(const fs::path& path) {
  if (!metadata_readable(path)) return json::object();
  const std::string read_context = fmt::format("reading {}", shown(path));
  auto text = read_whole_file(path);
  if (!text) return fail(std::move(text.error()).add_context(read_context));
  // UTF-8 is checked before parsing, and only a zero-byte file counts as empty; a file of blanks
  // reaches the parser and fails there. A document that parses but is not an object loads, and
  // add_hook_entry rejects it later.
  if (!is_valid_utf8(*text)) {
    return fail(Error("stream did not contain valid UTF-8").add_context(read_context));
  }
  if (text->empty()) return json::object();
  try {
    return json::parse(*text);
  } catch (const json::exception& e) {
    return fail(
        Error(reader_message(e)).add_context(fmt::format("parsing JSON in {}", shown(path))));
  }
}

Status save_settings(const fs::path& path, const json& document) {
  if (auto st = create_parent(path); !st) return st;
  // The backup is taken before encoding, so an encoding failure leaves a fresh backup beside the
  // untouched original.
  if (auto st = back_up(path); !st) return st;
  auto bytes = encode_settings(document);
  if (!bytes) return fail(bytes.error());
  if (auto st = replace_file(path, *bytes); !st) {
    return fail(std::move(st.error()).add_context(fmt::format("writing {}", shown(path))));
  }
  return {};
}

Result<std::string> install_hook(const std::optional<fs::path>& path,
                                 const std::optional<std::string>& command) {
  auto settings_path = settings_path_or_default(path);
  if (!settings_path) return fail(settings_path.error());
  std::string command_text;
  // A command given by the caller is registered as written, with no quoting; only the default one
  // goes through shell_word.
  if (command) {
    command_text = *command;
  } else {
    auto found = default_hook_command();
    if (!found) return fail(found.error());
    command_text = std::move(*found);
  }
  auto document = load_settings(*settings_path);
  if (!document) return fail(document.error());
  auto added = add_hook_entry(*document, command_text);
  if (!added) return fail(added.error());
  // Already installed means nothing is written and no backup is taken.
  if (*added == HookAdd::AlreadyInstalled) {
    return fmt::format("tarnwick: hook already installed in {}\n", shown(*settings_path));
  }
  if (auto st = save_settings(*settings_path, *document); !st) return fail(st.error());
  return fmt::format("tarnwick: installed PreToolUse hook in {} (command: `{}`)\n",
                     shown(*settings_path), utf8_lossy(command_text));
}

Result<std::string> uninstall_hook(const std::optional<fs::path>& path) {
  auto settings_path = settings_path_or_default(path);
  if (!settings_path) return fail(settings_path.error());
  auto document = load_settings(*settings_path);
  if (!document) return fail(document.error());
  // Nothing removed means no write, so a missing settings file is never created by an uninstall.
  if (remove_hook_entries(*document) == 0) {
    return fmt::format("tarnwick: no tarnwick hook found in {}\n", shown(*settings_path));
  }
  if (auto st = save_settings(*settings_path, *document); !st) return fail(st.error());
  return fmt::format("tarnwick: removed PreToolUse hook from {}\n", shown(*settings_path));
}

}  // namespace tarnwick
