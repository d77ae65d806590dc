#pragma once
// Walks a project tree the way a project scan sees it: hidden entries included, ".ignore" files
// everywhere, git's ignore files only inside a repository, links below the root not followed.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/error.hpp"

namespace tarnwick {

// Where the user's git configuration lives; empty values count as unset.
struct GitUserDirs {
  std::optional<std::string> home;             // $HOME
  std::optional<std::string> xdg_config_home;  // $XDG_CONFIG_HOME
};

// Reads HOME (else the password database) and XDG_CONFIG_HOME from the process environment.
GitUserDirs user_dirs_from_environment();

// Returns the user's global excludes file: core.excludesFile from ~/.gitconfig, else from
// $XDG_CONFIG_HOME/git/config, else $XDG_CONFIG_HOME/git/ignore or ~/.config/git/ignore.
std::optional<std::string> global_excludes_path(const GitUserDirs& dirs);

struct WalkOptions {
  GitUserDirs user_dirs;
};

// Builds the options of an ordinary walk, reading the user's directories from the environment.
WalkOptions default_walk_options();

// One non-directory entry of a walk.
struct WalkEntry {
  // The root exactly as given joined with the components below it; valid during the callback.
  std::string_view path_text;
  // The last component of the path.
  std::string_view name;
  // The entry's own type: a symbolic link is reported as a link.
  std::filesystem::file_type type = std::filesystem::file_type::none;
  // True when the path, links followed, names a regular file.
  bool regular_file = false;

  // Returns the path as a filesystem path (a copy of `path_text`).
  std::filesystem::path path() const { return std::filesystem::path(path_text); }
};

using WalkEntryVisitor = std::function<void(const WalkEntry&)>;
using WalkErrorVisitor = std::function<void(const Error&)>;

// Walks `root` depth first in directory-listing order and hands every entry that is not a
// directory and not ignored to `on_entry`. A root that is not a directory is handed over
// itself, ignore rules aside; a root of "-" (standard input) yields nothing. Problems (a root
// that cannot be examined, a directory that cannot be listed, an unreadable or broken ignore
// file) go to `on_error`, one per item, and the walk goes on without the item.
void walk_files(const std::filesystem::path& root, const WalkEntryVisitor& on_entry,
                const WalkErrorVisitor& on_error = {},
                const WalkOptions& options = default_walk_options());

}  // namespace tarnwick
