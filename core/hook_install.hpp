#pragma once
// Registering the hook in the agent's settings file and removing it again. The editing is
// pure (functions over a JSON value); install_hook and uninstall_hook do the file I/O.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/util/error.hpp"

namespace tarnwick {

// Names the program's own hook object inside a settings entry.
inline constexpr std::string_view kHookMarker = "tarnwick:hook";

// Builds the "PreToolUse" entry that runs `command` for the gated tools.
nlohmann::json hook_entry(std::string_view command);

// Returns true when a "PreToolUse" entry holds a hook object with the marker.
bool carries_marker(const nlohmann::json& entry);

// Says what adding the hook to a settings document did.
enum class HookAdd : std::uint8_t { Added, AlreadyInstalled };

// Appends the hook entry to "hooks" → "PreToolUse", creating both when absent, unless an
// entry already carries the marker; fails on a document of the wrong shape.
Result<HookAdd> add_hook_entry(nlohmann::json& settings, std::string_view command);

// Removes every "PreToolUse" entry that carries the marker, keeping the others in order;
// returns how many went. A document of another shape holds none.
std::size_t remove_hook_entries(nlohmann::json& settings);

// Returns the backup path beside a settings file: its extension becomes "json.tarnwick-bak".
std::filesystem::path settings_backup_path(const std::filesystem::path& settings);

// Returns the error of a missing home directory.
Error home_dir_error();

// Returns ~/.claude/settings.json, the home being HOME when set and not empty, else the
// password database's entry.
Result<std::filesystem::path> default_settings_path();

// Returns the command registered by default: the running executable's path and " hook check".
Result<std::string> default_hook_command();

// Loads a settings file as a JSON value: a missing file or zero bytes give an empty object.
Result<nlohmann::json> load_settings(const std::filesystem::path& path);

// Saves the document as pretty JSON with a final newline after copying the previous file to
// the backup path; the file is replaced in one step.
Status save_settings(const std::filesystem::path& path, const nlohmann::json& document);

// Installs the hook into the settings file (default path and command when absent); returns
// the line to print, with its newline.
Result<std::string> install_hook(const std::optional<std::filesystem::path>& path,
                                 const std::optional<std::string>& command);

// Removes the hook from the settings file; returns the line to print, with its newline.
Result<std::string> uninstall_hook(const std::optional<std::filesystem::path>& path);

}  // namespace tarnwick
