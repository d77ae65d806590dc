/*
 * Walks a directory tree depth first without recursion, applying layered ignore rules, and locates
 * the user's global git excludes file. Walker keeps two aligned stacks: frames_ holds each open
 * directory's full listing with a cursor, and levels_ holds the rules each open directory
 * contributes, below which sit levels for every directory above the canonical root. Entering a
 * directory pushes one of each, and finishing it pops both. A single path_ string is cut back and
 * extended for each entry, and visitors receive views into it.
 */
#include "core/util/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "core/util/gitignore.hpp"

namespace tarnwick {

namespace {

namespace fs = std::filesystem;

// Adds a slash only when dir is non-empty and lacks one: join("", "a") is "a" and join("/", "a")
// is "/a".
std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

const std::string* non_empty(const std::optional<std::string>& value) {
  return value && !value->empty() ? &*value : nullptr;
}

Error errno_error(int err) {
  return Error(std::error_code(err, std::generic_category()).message());
}

// The context names the action and the path, as in "listing /x".
Error system_error(int err, std::string_view doing, std::string_view path) {
  return errno_error(err).add_context(std::string(doing) + " " + std::string(path));
}

// Reads a small configuration or ignore file whole. A missing file gives nothing and no error;
// anything but a regular file is refused, so a FIFO planted as ".gitignore" cannot stall us.
Result<std::optional<std::string>> read_text_file(const std::string& path) {
  // O_NONBLOCK stops the open from waiting on a FIFO with no writer. The type is then checked on
  // the same descriptor that gets read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // ENOTDIR also counts as missing: a path component that is a file means the file cannot exist.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return fail(errno_error(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(errno_error(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? errno_error(EISDIR) : Error("not a regular file"));
  }
  std::string text;
  char buffer[16384];
  // Retries reads interrupted by a signal. errno is saved before close, which may change it.
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      const int err = errno;
      ::close(fd);
      return fail(errno_error(err));
    }
  }
  ::close(fd);
  return std::optional<std::string>(std::move(text));
}

// Missing files and read errors both give nullopt. Trailing carriage returns and spaces are
// trimmed.
std::optional<std::string> first_line(const std::string& path) {
  auto text = read_text_file(path);
  if (!text || !*text) return std::nullopt;
  std::string line = (*text)->substr(0, (*text)->find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// Finds the git directory that holds info/exclude for the repository rooted at `dir`: ".git"
// itself, or for a worktree or submodule (".git" is a file) the "gitdir:" it names, or that
// directory's "commondir" when it has one.
std::optional<std::string> exclude_file_of(const std::string& dir) {
  const std::string dot_git = join(dir, ".git");
  struct stat st {};
  if (::stat(dot_git.c_str(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return join(dot_git, "info/exclude");
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  auto line = first_line(dot_git);
  // Anything other than a "gitdir: " pointer means there is no exclude file; substr(8) drops that
  // prefix.
  if (!line || !line->starts_with("gitdir: ")) return std::nullopt;
  std::string git_dir = line->substr(8);
  // A relative gitdir is resolved against the directory holding .git, and a relative commondir
  // against the gitdir.
  if (!git_dir.starts_with('/')) git_dir = join(dir, git_dir);
  if (auto common = first_line(join(git_dir, "commondir")); common && !common->empty())
    git_dir = common->starts_with('/') ? *common : join(git_dir, *common);
  return join(git_dir, "info/exclude");
}

// Uses lstat, so a .git or .jj that is a dangling link still marks a repository root.
bool entry_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

fs::file_type type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return fs::file_type::regular;
  if (S_ISDIR(mode)) return fs::file_type::directory;
  if (S_ISLNK(mode)) return fs::file_type::symlink;
  if (S_ISFIFO(mode)) return fs::file_type::fifo;
  if (S_ISSOCK(mode)) return fs::file_type::socket;
  if (S_ISCHR(mode)) return fs::file_type::character;
  if (S_ISBLK(mode)) return fs::file_type::block;
  return fs::file_type::unknown;
}

// Lets visit treat lstat results like listing types when readdir leaves the type unknown.
unsigned char dirent_type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return DT_REG;
  if (S_ISDIR(mode)) return DT_DIR;
  if (S_ISLNK(mode)) return DT_LNK;
  if (S_ISFIFO(mode)) return DT_FIFO;
  if (S_ISSOCK(mode)) return DT_SOCK;
  if (S_ISCHR(mode)) return DT_CHR;
  if (S_ISBLK(mode)) return DT_BLK;
  return DT_UNKNOWN;
}

fs::file_type type_of_dirent(unsigned char type) {
  switch (type) {
    case DT_REG:
      return fs::file_type::regular;
    case DT_DIR:
      return fs::file_type::directory;
    case DT_LNK:
      return fs::file_type::symlink;
    case DT_FIFO:
      return fs::file_type::fifo;
    case DT_SOCK:
      return fs::file_type::socket;
    case DT_CHR:
      return fs::file_type::character;
    case DT_BLK:
      return fs::file_type::block;
    default:
      return fs::file_type::unknown;
  }
}

// The ignore rules that one directory contributes, for itself and everything below it.
struct Level {
  std::unique_ptr<Gitignore> ignore;     // ".ignore"
  std::unique_ptr<Gitignore> gitignore;  // ".gitignore", loaded only inside a repository
  std::unique_ptr<Gitignore> exclude;    // info/exclude, on a repository's root only
  int repo = -1;                         // nearest repository root at or above, or -1
  // True for levels built from directories above the root; ignored() then uses prefix rather than
  // offset for them.
  bool above_root = false;
  std::size_t offset = 0;  // walk levels: start of this directory's paths in a relative path
  // Example: for root /home/u/proj, the level for /home has prefix "u/proj/".
  std::string prefix;      // levels above the root: the root relative to this directory, "/"
};

// One listing entry. Its name is names.substr(begin, size) in the owning Frame, and type is the
// listing's d_type, which may be DT_UNKNOWN.
struct Child {
  std::uint32_t begin;
  std::uint32_t size;
  unsigned char type;
};

// One directory being walked: its listing, read whole before any child is looked at, because
// its ignore files must be known first.
struct Frame {
  std::string names;
  std::vector<Child> children;
  // Index of the next child to visit.
  std::size_t next = 0;
  std::size_t dir_len = 0;  // length of the directory's path in Walker::path_
  // False only for a root given with a trailing slash.
  bool needs_separator = true;
};

// Holds references to the visitors and options, so it must not outlive them; walk_files uses a
// temporary.
class Walker {
 public:
  Walker(const WalkEntryVisitor& on_entry, const WalkErrorVisitor& on_error,
         const WalkOptions& options)
      : on_entry_(on_entry), on_error_(on_error), options_(options) {}

  void run(const std::string& root);

 private:
  void report(Error error) const {
    if (on_error_) on_error_(error);
  }
  std::unique_ptr<Gitignore> load(const std::string& path);
  void fill_level(Level& level, const std::string& dir, bool repo_root, bool has_ignore,
                  bool has_gitignore);
  void add_levels_above(const std::string& root);
  bool enter_directory(std::size_t dir_len, bool needs_separator, std::size_t offset);
  std::string_view level_path(const Level& level, std::string_view rel);
  bool ignored(std::string_view rel, bool is_dir);
  void visit(const Child& child, std::size_t rel_start);

  const WalkEntryVisitor& on_entry_;
  const WalkErrorVisitor& on_error_;
  const WalkOptions& options_;
  std::vector<Level> levels_;  // directories above the root first, then the open directories
  std::vector<Frame> frames_;
  std::string path_;     // path of the entry at hand
  std::string scratch_;  // relative paths for levels above the root
  std::unique_ptr<Gitignore> global_;
  bool global_loaded_ = false;
};

// Returns nullptr for a missing file or one without rules, so rule checks need only a null test.
// Read and pattern problems are reported with the file's path, and the walk continues.
std::unique_ptr<Gitignore> Walker::load(const std::string& path) {
  auto text = read_text_file(path);
  if (!text) {
    report(std::move(text.error()).add_context("reading ignore file " + path));
    return nullptr;
  }
  if (!*text) return nullptr;
  std::vector<std::string> problems;
  auto rules = Gitignore::compile(**text, &problems);
  for (auto& problem : problems)
    report(Error(std::move(problem)).add_context("reading ignore file " + path));
  if (rules.empty()) return nullptr;
  return std::make_unique<Gitignore>(std::move(rules));
}

void Walker::fill_level(Level& level, const std::string& dir, bool repo_root, bool has_ignore,
                        bool has_gitignore) {
  // Must run before the level is pushed: levels_.size() is then the index the new level will take.
  // A level that is not a repository root inherits the repository index of the level above it.
  level.repo =
      repo_root ? static_cast<int>(levels_.size()) : (levels_.empty() ? -1 : levels_.back().repo);
  if (has_ignore) level.ignore = load(join(dir, ".ignore"));
  // Outside a repository only .ignore files apply.
  if (level.repo < 0) return;
  if (has_gitignore) level.gitignore = load(join(dir, ".gitignore"));
  if (repo_root) {
    if (auto exclude = exclude_file_of(dir)) level.exclude = load(*exclude);
  }
  // The global file is loaded at most once, when the first level inside a repository is filled.
  if (!global_loaded_) {
    global_loaded_ = true;
    if (auto global = global_excludes_path(options_.user_dirs)) global_ = load(*global);
  }
}

// Ignore files in the directories above the root apply too; like the root's own, those above
// are found from the root's canonical path.
void Walker::add_levels_above(const std::string& root) {
  // If the root cannot be resolved, no levels above it are added and the walk goes on without
  // them.
  char* resolved = ::realpath(root.c_str(), nullptr);
  if (resolved == nullptr) return;
  const std::string canonical(resolved);
  std::free(resolved);
  std::vector<std::string> ancestors;
  // Collects every proper ancestor: /home/u/proj yields /home/u, /home and /. The next loop
  // reverses them so the outermost comes first, matching the order of levels_.
  for (fs::path p(canonical); p.has_relative_path(); p = p.parent_path())
    ancestors.push_back(p.parent_path().native());
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
    const std::string& dir = *it;
    Level level;
    level.above_root = true;
    // "/" already ends in a slash, so nothing more is skipped: / gives "home/u/proj/".
    level.prefix = canonical.substr(dir.size() + (dir.ends_with('/') ? 0 : 1)) + "/";
    const bool repo_root = entry_exists(join(dir, ".git")) || entry_exists(join(dir, ".jj"));
    // Both ignore files are simply tried, since missing ones load as nothing.
    fill_level(level, dir, repo_root, true, true);
    levels_.push_back(std::move(level));
  }
}

// Reads the whole listing at path_ into a new frame and pushes the directory's level. On the way
// it notes whether the directory is a repository root and which ignore files it holds. offset is
// where the directory's own relative paths begin: for "a/b" it is 4, so "a/b/c.txt" meets that
// directory's rules as "c.txt". When the directory cannot be opened it reports the error, pushes
// nothing and returns false.
bool Walker::enter_directory(std::size_t dir_len, bool needs_separator, std::size_t offset) {
  DIR* dir = ::opendir(path_.c_str());
  if (dir == nullptr) {
    report(system_error(errno, "listing", path_));
    return false;
  }
  Frame frame;
  frame.dir_len = dir_len;
  frame.needs_separator = needs_separator;
  bool repo_root = false, has_ignore = false, has_gitignore = false;
  while (true) {
    // readdir returns null both at the end and on error; errno is cleared first to tell the two
    // apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) report(system_error(errno, "listing", path_));
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    // .git and .jj are recognised by name alone, whatever their type.
    repo_root = repo_root || name == ".git" || name == ".jj";
    has_ignore = has_ignore || name == ".ignore";
    has_gitignore = has_gitignore || name == ".gitignore";
    // Names are packed into one string and addressed by 32-bit offsets.
    frame.children.push_back({static_cast<std::uint32_t>(frame.names.size()),
                              static_cast<std::uint32_t>(name.size()), entry->d_type});
    frame.names.append(name);
  }
  ::closedir(dir);
  Level level;
  level.offset = offset;
  fill_level(level, path_, repo_root, has_ignore, has_gitignore);
  levels_.push_back(std::move(level));
  frames_.push_back(std::move(frame));
  return true;
}

// For levels above the root the view points into scratch_, which the next call overwrites.
// ignored() matches it before calling again.
std::string_view Walker::level_path(const Level& level, std::string_view rel) {
  if (!level.above_root) return rel.substr(level.offset);
  scratch_.assign(level.prefix);
  scratch_.append(rel);
  return scratch_;
}

// Applies the rules nearest first: the first ".ignore" with an opinion decides; then, inside a
// repository, the first ".gitignore" up to the repository's root, its info/exclude and the
// global excludes file, whose patterns are relative to the repository's root.
bool Walker::ignored(std::string_view rel, bool is_dir) {
  // Stores the match in out and reports whether these rules had an opinion; null rules never
  // decide.
  auto decided = [&](const Gitignore* rules, const Level& level, IgnoreMatch& out) {
    if (rules == nullptr) return false;
    out = rules->match(level_path(level, rel), is_dir);
    return out != IgnoreMatch::None;
  };
  IgnoreMatch m = IgnoreMatch::None;
  for (std::size_t i = levels_.size(); i-- > 0;)
    if (decided(levels_[i].ignore.get(), levels_[i], m)) return m == IgnoreMatch::Ignore;
  // levels_.back() is the directory holding the entry, so this is the nearest repository. The
  // .gitignore search below stops at that repository's root, including it.
  const int repo = levels_.back().repo;
  if (repo < 0) return false;
  for (std::size_t i = levels_.size(); i-- > static_cast<std::size_t>(repo);)
    if (decided(levels_[i].gitignore.get(), levels_[i], m)) return m == IgnoreMatch::Ignore;
  const Level& root = levels_[static_cast<std::size_t>(repo)];
  if (decided(root.exclude.get(), root, m)) return m == IgnoreMatch::Ignore;
  // Global patterns are matched with paths relative to the repository root.
  if (decided(global_.get(), root, m)) return m == IgnoreMatch::Ignore;
  return false;
}

void Walker::visit(const Child& child, std::size_t rel_start) {
  unsigned char type = child.type;
  // Some file systems leave the listing type unknown. lstat fills it in without following links,
  // so a link to a directory stays a link and is never entered.
  if (type == DT_UNKNOWN) {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0) {
      report(system_error(errno, "examining", path_));
      return;
    }
    type = dirent_type_of_mode(st.st_mode);
  }
  const bool is_dir = type == DT_DIR;
  const std::string_view rel = std::string_view(path_).substr(rel_start);
  // Passing is_dir lets directory-only patterns apply. An ignored directory is skipped along with
  // everything below it.
  if (ignored(rel, is_dir)) return;
  if (is_dir) {
    enter_directory(path_.size(), true, rel.size() + 1);
    return;
  }
  bool regular = type == DT_REG;
  // Links are reported as links, but regular_file follows them; a broken link is not regular.
  if (type == DT_LNK) {
    struct stat st {};
    regular = ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
  WalkEntry entry;
  entry.path_text = path_;
  // The last child.size bytes of path_ are the child's name.
  entry.name = std::string_view(path_).substr(path_.size() - child.size);
  entry.type = type_of_dirent(type);
  entry.regular_file = regular;
  on_entry_(entry);
}

void Walker::run(const std::string& root) {
  if (root == "-") return;
  struct stat st {};
  // stat follows links, so a root that links to a directory is walked.
  if (::stat(root.c_str(), &st) != 0) {
    report(system_error(errno, "examining", root));
    return;
  }
  // A non-directory root is handed over without consulting any ignore rules. Its type comes from
  // lstat when that succeeds, while regular_file follows links.
  if (!S_ISDIR(st.st_mode)) {
    struct stat own {};
    WalkEntry entry;
    entry.path_text = root;
    const std::size_t slash = root.rfind('/');
    entry.name = slash == std::string::npos ? entry.path_text : entry.path_text.substr(slash + 1);
    entry.type = type_of_mode(::lstat(root.c_str(), &own) == 0 ? own.st_mode : st.st_mode);
    entry.regular_file = S_ISREG(st.st_mode);
    on_entry_(entry);
    return;
  }
  add_levels_above(root);
  path_ = root;
  const bool needs_separator = !root.ends_with('/');
  // Relative paths begin after the root and its separator; both "src" and "src/" give 4.
  const std::size_t rel_start = root.size() + (needs_separator ? 1 : 0);
  if (!enter_directory(root.size(), needs_separator, 0)) return;
  while (!frames_.empty()) {
    Frame& frame = frames_.back();
    if (frame.next == frame.children.size()) {
      // Popping the frame and its level together keeps the stacks aligned. The levels above the
      // root remain until the Walker ends.
      frames_.pop_back();
      levels_.pop_back();
      continue;
    }
    // next advances before the visit, so once a subdirectory's frame is popped this frame resumes
    // at the following child.
    const Child child = frame.children[frame.next++];
    // Cuts path_ back to this directory, which a deeper entry may have extended.
    path_.resize(frame.dir_len);
    if (frame.needs_separator) path_.push_back('/');
    path_.append(frame.names, child.begin, child.size);
    visit(child, rel_start);
  }
}

}  // namespace

GitUserDirs user_dirs_from_environment() {
  GitUserDirs dirs;
  // An empty HOME counts as unset. The password entry of the effective user is used instead, and
  // on any failure home stays unset.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    dirs.home = home;
  } else {
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found)
      dirs.home = found->pw_dir;
  }
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0')
    dirs.xdg_config_home = xdg;
  return dirs;
}

WalkOptions default_walk_options() {
  return WalkOptions{user_dirs_from_environment()};
}

// Read failures of either config file count as having no setting. A value of "~" or one starting
// "~/" gets the home directory, but only when home is known. The final fallback is returned
// without checking that it exists.
std::optional<std::string> global_excludes_path(const GitUserDirs& dirs) {
  const std::string* home = non_empty(dirs.home);
  auto setting_in = [&](const std::string& config) -> std::optional<std::string> {
    auto text = read_text_file(config);
    if (!text || !*text) return std::nullopt;
    auto value = excludes_file_setting(**text);
    if (value && home && (*value == "~" || value->starts_with("~/")))
      value = *home + value->substr(1);
    return value;
  };
  if (home) {
    if (auto value = setting_in(join(*home, ".gitconfig"))) return value;
  }
  std::optional<std::string> config_dir;
  // A non-empty XDG_CONFIG_HOME replaces ~/.config. With neither it nor home there is no path.
  if (const std::string* xdg = non_empty(dirs.xdg_config_home)) {
    config_dir = *xdg;
  } else if (home) {
    config_dir = join(*home, ".config");
  }
  if (!config_dir) return std::nullopt;
  if (auto value = setting_in(join(*config_dir, "git/config"))) return value;
  return join(*config_dir, "git/ignore");
}

void walk_files(const std::filesystem::path& root, const WalkEntryVisitor& on_entry,
                const WalkErrorVisitor& on_error, const WalkOptions& options) {
  Walker(on_entry, on_error, options).run(root.native());
}

}  // namespace tarnwick
