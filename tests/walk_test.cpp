/*
 * Exercises walk_files, which lists a tree depth first, drops entries matched by git-style ignore
 * rules, and reports problems through an error callback. The WalkTest fixture builds each tree
 * under a fresh temporary directory, and it passes a private home directory through
 * options_.user_dirs, so global git settings are read from there. The walk helper turns reported
 * paths back into root-relative ones and collects error texts in errors_. The hand-written cases
 * pin down rule precedence, repository detection, links, root forms, errors and order. The later
 * cases compare whole trees against ripgrep's listing and git check-ignore, and they skip when
 * those programs are absent.
 */
#include "core/util/walk.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>

#include "support/process.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::make_temp_dir;
using testing::run_process;
using testing::write_file;

// Takes its vector by value, so the caller's walk order is untouched; it is used where order is
// not under test.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Checks the execute permission at the exact path given; PATH is not searched.
bool tool_exists(const std::string& path) {
  return ::access(path.c_str(), X_OK) == 0;
}

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = make_temp_dir();
    home_ = base_ + "/home";
    fs::create_directories(home_);
    // The XDG config directory starts unset, so only locations under home apply unless a case sets
    // it.
    options_.user_dirs = {home_, std::nullopt};
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps teardown from throwing when removal fails.
    fs::remove_all(base_, ec);
  }

  // Creates a file under the base directory, or a directory when the path ends in "/".
  void put(const std::string& rel, const std::string& content = "") {
    if (rel.ends_with('/')) {
      fs::create_directories(base_ + "/" + rel);
    } else {
      write_file(base_ + "/" + rel, content);
    }
  }
  void put_all(std::initializer_list<std::string> rels) {
    for (const auto& r : rels) put(r);
  }

  // Walks `root` (relative to the base directory unless absolute) and returns the entries'
  // paths relative to the root, in walk order.
  std::vector<std::string> walk(const std::string& root) {
    const std::string full = root.starts_with('/') ? root : base_ + "/" + root;
    std::vector<std::string> out;
    walk_files(
        full,
        [&](const WalkEntry& e) {
          std::string p(e.path_text);
          // A path not under the root, such as a file root reported as itself, is kept whole.
          out.push_back(p.starts_with(full + "/") ? p.substr(full.size() + 1) : p);
        },
        [&](const Error& e) { errors_.push_back(e.text()); }, options_);
    return out;
  }

  std::string base_, home_;
  WalkOptions options_;
  std::vector<std::string> errors_;
};

TEST_F(WalkTest, RepositoryAppliesGitignoreExcludeAndGlobalExcludes) {
  // The "~" in excludesFile resolves to the fixture's home, not to the real user's.
  put("home/.gitconfig", "[core]\n\texcludesFile = ~/global-ignore\n");
  // Anchored global patterns are relative to the repository's root, as git reads them.
  put("home/global-ignore", "*.bak\n/only_top.txt\n");
  put("t/.git/info/exclude", "from_exclude.txt\n");
  put("t/.gitignore", "*.log\n!keep.log\nbuild/\n**/gen/**\n/top.txt\ndocs/**/*.tmp\n.venv/\n");
  put_all({"t/a.py", "t/x.log", "t/keep.log", "t/build/out.py", "t/src/build/deep.py",
           "t/src/gen/g.py", "t/gen.py", "t/top.txt", "t/src/top.txt", "t/docs/a/b/c.tmp",
           "t/docs/c.tmp", "t/docs/readme.md", "t/from_exclude.txt", "t/sub/from_exclude.txt",
           "t/old.bak", "t/.hidden/h.py", "t/.venv/lib/site.py", "t/only_top.txt",
           "t/sub/only_top.txt"});
  EXPECT_EQ(sorted(walk("t")),
            (std::vector<std::string>{".git/info/exclude", ".gitignore", ".hidden/h.py", "a.py",
                                      "docs/readme.md", "gen.py", "keep.log", "src/top.txt",
                                      "sub/only_top.txt"}));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(WalkTest, GitRulesNeedARepositoryButDotIgnoreAppliesEverywhere) {
  put("home/.config/git/ignore", "*.py\n");
  put("t/.gitignore", "node_modules/\n.venv/\n");
  put("t/.ignore", "*.tmp\n");
  put_all({"t/node_modules/x/index.js", "t/.venv/lib/site.py", "t/a.tmp", "t/sub/b.tmp"});
  // With no repository marker, .gitignore and the global *.py rule are ignored, so node_modules
  // and site.py stay; the .ignore rule for *.tmp still applies at every depth.
  EXPECT_EQ(sorted(walk("t")),
            (std::vector<std::string>{".gitignore", ".ignore", ".venv/lib/site.py",
                                      "node_modules/x/index.js"}));
  // A ".jj" directory marks a repository as well as ".git" does.
  put("t/.jj/");
  // The .jj directory is empty, so it adds no entries of its own.
  EXPECT_EQ(sorted(walk("t")), (std::vector<std::string>{".gitignore", ".ignore"}));
}

TEST_F(WalkTest, NearerRulesWinAndDotIgnoreOutranksGitignore) {
  put("t/.git/");
  put("t/.gitignore", "*.gen\n*.txt\n");
  put("t/.ignore", "!keep.txt\n");
  put("t/sub/.gitignore", "!*.gen\n/only_here.md\n");
  put_all({"t/x.gen", "t/sub/y.gen", "t/sub/only_here.md", "t/sub/deeper/only_here.md",
           "t/keep.txt", "t/drop.txt"});
  // Trace: sub/.gitignore's !*.gen brings back sub/y.gen but not x.gen. The .ignore line !keep.txt
  // beats *.txt from the .gitignore beside it. /only_here.md is anchored to sub, so the deeper
  // copy stays.
  EXPECT_EQ(sorted(walk("t")),
            (std::vector<std::string>{".gitignore", ".ignore", "keep.txt", "sub/.gitignore",
                                      "sub/deeper/only_here.md", "sub/y.gen"}));
}

// A worktree's ".git" is a file naming its git directory, whose "commondir" holds info/exclude.
TEST_F(WalkTest, WorktreeFindsExcludeThroughGitdirAndCommondir) {
  put("main/.git/info/exclude", "*.secret\n");
  put("main/.git/worktrees/wt/commondir", "../..\n");
  // A ".git" file's gitdir is absolute here, and commondir "../.." resolves from it back to
  // main/.git, where info/exclude drops a.secret.
  put("wt/.git", "gitdir: " + base_ + "/main/.git/worktrees/wt\n");
  put_all({"wt/a.secret", "wt/b.py"});
  EXPECT_EQ(sorted(walk("wt")), (std::vector<std::string>{".git", "b.py"}));
}

TEST_F(WalkTest, ReincludedFileUnderExcludedDirectoryStaysExcluded) {
  put("t/.git/");
  put("t/.gitignore", "build/\n!build/keep.txt\nlib/*\n!lib/keep/\n");
  put("t/build/.gitignore", "!keep.txt\n");
  put_all({"t/build/keep.txt", "t/lib/other.txt", "t/lib/keep/x.txt"});
  EXPECT_EQ(sorted(walk("t")), (std::vector<std::string>{".gitignore", "lib/keep/x.txt"}));
}

TEST_F(WalkTest, IgnoreFilesAboveTheRootApply) {
  put("repo/.git/");
  put("repo/.gitignore", "*.log\nsub/skip/\n");
  put(".gitignore", "*.py\n");  // above the repository's root: not part of it
  put(".ignore", "secret.txt\n");
  put_all({"repo/sub/a.log", "repo/sub/a.py", "repo/sub/secret.txt", "repo/sub/skip/x.md",
           "repo/sub/ok.txt"});
  // Walking repo/sub still applies repo/.gitignore, so a.log and skip/ go. The .gitignore above
  // the repository is ignored, so a.py stays. The .ignore above the repository still drops
  // secret.txt.
  EXPECT_EQ(sorted(walk("repo/sub")), (std::vector<std::string>{"a.py", "ok.txt"}));
}

TEST_F(WalkTest, NestedRepositoryKeepsItsOwnRules) {
  put("outer/.git/");
  put("outer/.gitignore", "*.txt\n");
  put("outer/inner/.git/info/exclude", "*.md\n");
  put_all({"outer/b.txt", "outer/c.md", "outer/inner/a.txt", "outer/inner/d.md"});
  // The inner .git stops outer's *.txt at inner, so inner/a.txt stays. Inner's exclude drops only
  // inner/d.md and does not reach outer/c.md.
  EXPECT_EQ(
      sorted(walk("outer")),
      (std::vector<std::string>{".gitignore", "c.md", "inner/.git/info/exclude", "inner/a.txt"}));
}

// Each case puts x.txt only in the location expected to win, so y.txt surviving shows the other
// candidate was not read.
TEST_F(WalkTest, GlobalExcludesFileLocations) {
  struct Case {
    std::string label;
    std::map<std::string, std::string> files;  // under home
    std::optional<std::string> xdg;            // under home
  } cases[] = {
      {"core.excludesFile in ~/.gitconfig wins",
       {{".gitconfig", "[core]\nexcludesfile = ~/a\n"},
        {"a", "x.txt\n"},
        {"xdg/git/config", "[core]\nexcludesfile = ~/b\n"},
        {"b", "y.txt\n"}},
       "xdg"},
      {"core.excludesFile in the XDG config",
       {{"xdg/git/config", "[core]\nexcludesfile = ~/b\n"}, {"b", "x.txt\n"}},
       "xdg"},
      {"XDG default", {{"xdg/git/ignore", "x.txt\n"}, {".config/git/ignore", "y.txt\n"}}, "xdg"},
      {"HOME default", {{".config/git/ignore", "x.txt\n"}}, std::nullopt},
  };
  put("t/.git/");
  put_all({"t/x.txt", "t/y.txt", "t/z.txt"});
  for (const auto& c : cases) {
    // Home is emptied between cases so files from an earlier case cannot leak into the next.
    fs::remove_all(home_);
    for (const auto& [rel, content] : c.files) put("home/" + rel, content);
    options_.user_dirs.xdg_config_home =
        c.xdg ? std::optional<std::string>(home_ + "/" + *c.xdg) : std::nullopt;
    EXPECT_EQ(sorted(walk("t")), (std::vector<std::string>{"y.txt", "z.txt"})) << c.label;
  }
}

TEST_F(WalkTest, LinksBelowTheRootAreReportedNotFollowed) {
  // link_dir survives this directory-only rule, which shows a link is not treated as a directory.
  put("t/.ignore", "link_*/\n");  // directory-only: a link is not a directory
  put_all({"t/real/f.py", "t/file.py"});
  fs::create_directory_symlink("real", base_ + "/t/link_dir");
  fs::create_symlink("file.py", base_ + "/t/link_file");
  fs::create_symlink("nowhere", base_ + "/t/broken");
  std::map<std::string, std::pair<fs::file_type, bool>> seen;
  // Uses the two-argument form, with no error callback and default options.
  walk_files(base_ + "/t", [&](const WalkEntry& e) {
    seen[std::string(e.name)] = {e.type, e.regular_file};
  });
  using T = fs::file_type;
  // regular_file follows the link, so it is true for link_file and false for link_dir and broken.
  // f.py appears once because real/ is walked and link_dir is not entered.
  EXPECT_EQ(seen, (std::map<std::string, std::pair<T, bool>>{{".ignore", {T::regular, true}},
                                                             {"f.py", {T::regular, true}},
                                                             {"file.py", {T::regular, true}},
                                                             {"link_dir", {T::symlink, false}},
                                                             {"link_file", {T::symlink, true}},
                                                             {"broken", {T::symlink, false}}}));
  // The root itself is followed.
  EXPECT_EQ(walk("t/link_dir"), (std::vector<std::string>{"f.py"}));
}

TEST_F(WalkTest, RootForms) {
  // "*" ignores everything in the repository, including app.py.
  put("t/.gitignore", "*\n");
  put("t/.git/");
  put("t/app.py");
  std::vector<std::string> texts, names;
  auto collect = [&](const std::string& root) {
    texts.clear();
    names.clear();
    walk_files(
        root,
        [&](const WalkEntry& e) {
          texts.emplace_back(e.path_text);
          names.emplace_back(e.name);
          // path() must name the same file as the path_text it is built from.
          EXPECT_EQ(e.path(), fs::path(e.path_text));
        },
        [&](const Error& e) { errors_.push_back(e.text()); }, options_);
  };
  // A file as root is handed over as given, whatever the ignore files say.
  collect(base_ + "/t/app.py");
  EXPECT_EQ(texts, (std::vector<std::string>{base_ + "/t/app.py"}));
  EXPECT_EQ(names, (std::vector<std::string>{"app.py"}));
  // A trailing slash is kept once, not doubled.
  put("u/a.py");
  collect(base_ + "/u/");
  EXPECT_EQ(texts, (std::vector<std::string>{base_ + "/u/a.py"}));
  // "-" is standard input: nothing to walk.
  collect("-");
  EXPECT_TRUE(texts.empty());
  // errors_ builds up across collect calls, so this also checks that the file, trailing-slash and
  // "-" roots reported nothing.
  EXPECT_TRUE(errors_.empty());
  collect(base_ + "/missing");
  EXPECT_TRUE(texts.empty());
  // A missing root yields exactly one error and no entries.
  EXPECT_EQ(errors_, (std::vector<std::string>{"examining " + base_ +
                                               "/missing: No such file or directory"}));
  // A relative root keeps its form: "." gives "./a.py".
  const fs::path before = fs::current_path();
  // The working directory is restored before any check, so later tests do not run inside a
  // directory that TearDown deletes.
  fs::current_path(base_ + "/u");
  collect(".");
  fs::current_path(before);
  EXPECT_EQ(texts, (std::vector<std::string>{"./a.py"}));
}

TEST_F(WalkTest, BrokenIgnoreFilesAreReportedAndSkipped) {
  put("t/.git/");
  put("t/.gitignore", "a[\n*.log\n");
  put("t/sub/.ignore/");  // a directory where a file should be
  put_all({"t/x.log", "t/a[", "t/sub/keep.md"});
  // A FIFO planted as an ignore file would block a plain open; it is refused instead.
  put("t/pipe/");
  ASSERT_EQ(::mkfifo((base_ + "/t/pipe/.ignore").c_str(), 0644), 0);
  EXPECT_EQ(sorted(walk("t")),
            (std::vector<std::string>{".gitignore", "a[", "pipe/.ignore", "sub/keep.md"}));
  EXPECT_EQ(sorted(errors_),
            (std::vector<std::string>{
                "reading ignore file " + base_ +
                    "/t/.gitignore: line 1: unclosed character class in \"a[\"",
                "reading ignore file " + base_ + "/t/pipe/.ignore: not a regular file",
                "reading ignore file " + base_ + "/t/sub/.ignore: Is a directory"}));
}

// Root ignores permission bits, so the unreadable directory is walked by an unprivileged child.
TEST_F(WalkTest, UnreadableDirectoryIsReportedAndSkipped) {
  put_all({"t/open/a.md", "t/closed/b.md", "t/c.md"});
  // Opens base_ to everyone so the child can still reach t after dropping privileges.
  fs::permissions(base_, fs::perms::all);
  fs::permissions(base_ + "/t/closed", fs::perms::none);
  // The child's output comes back through a pipe, since a forked child shares no memory with the
  // test.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    // Exit status 2 tells the parent that privileges could not be dropped, so it skips the test. A
    // child that is not root runs under its own uid, where the permission bits already apply.
    if (::geteuid() == 0 && ::setuid(65534) != 0) _exit(2);
    std::string out;
    walk_files(
        base_ + "/t", [&](const WalkEntry& e) { out += std::string(e.name) + "\n"; },
        [&](const Error& e) { out += "error: " + e.text() + "\n"; }, options_);
    // _exit skips atexit handlers and stdio flushing in the forked copy of the test process.
    // Status 3 marks a short write.
    if (::write(fds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(3);
    _exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[4096];
  // Reads until end of file, which comes only once the child exits, because the parent already
  // closed its own write end.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Permissions are restored before the assertions, so TearDown can delete the directory even when
  // a check fails.
  fs::permissions(base_ + "/t/closed", fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot drop privileges";
  std::vector<std::string> lines;
  std::istringstream in(got);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(sorted(lines),
            (std::vector<std::string>{"a.md", "c.md",
                                      "error: listing " + base_ + "/t/closed: Permission denied"}));
}

// Depth first, in listing order: each directory's own order, with a subdirectory's entries
// right where the subdirectory stands.
TEST_F(WalkTest, EntriesComeInListingOrderDepthFirst) {
  for (const char* d : {"p", "q", "r", "s"})
    for (const char* f : {"1", "2", "3"}) put(std::string("t/") + d + "/" + f);
  put_all({"t/x", "t/y", "t/z"});
  std::vector<std::string> expected;
  // Builds the expected order with directory_iterator, recursing where a subdirectory appears.
  // This assumes the directory listing comes back in the same order both times.
  std::function<void(const fs::path&, const std::string&)> list = [&](const fs::path& dir,
                                                                      const std::string& rel) {
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string r = rel + e.path().filename().native();
      if (e.is_directory()) {
        list(e.path(), r + "/");
      } else {
        expected.push_back(r);
      }
    }
  };
  list(base_ + "/t", "");
  // Not sorted, because the order is what this test checks.
  EXPECT_EQ(walk("t"), expected);
}

// ---- the same trees through git and ripgrep ------------------------------------------------

// A repository that exercises the rule syntax at several levels.
void make_oracle_tree(const std::string& base, bool dot_ignore_files) {
  const std::string r = base + "/repo";
  write_file(base + "/home/.gitconfig", "[core]\n\texcludesfile = " + base + "/home/global\n");
  write_file(base + "/home/global", "*.bak\n.DS_Store\n");
  write_file(r + "/.git/info/exclude", "secret*\n");
  write_file(r + "/.git/HEAD", "ref: refs/heads/main\n");
  write_file(r + "/.gitignore",
             "# comment\n*.log\n!important.log\n/build/\ndist\n**/cache/**\ndocs/**/*.tmp\n"
             "*.py[cod]\n\\#literal\n[a-c]?.dat\ntmp*/\nspaced  \nlib/*\n!lib/keep/\n");
  write_file(r + "/sub/.gitignore", "!*.log\n/local.txt\nnested/*.txt\n");
  write_file(r + "/sub/deeper/.gitignore", "*.txt\n!keep.txt\n");
  // The git check-ignore test passes false, since git does not read .ignore files.
  if (dot_ignore_files) {
    write_file(r + "/.ignore", "node_modules/\n!x.bak\n");
    write_file(r + "/sub/.ignore", "*.md\n");
  }
  for (const char* f : {"a.py",
                        "a.pyc",
                        "b.pyo",
                        "x.log",
                        "important.log",
                        "build/out.js",
                        "src/build/kept.js",
                        "dist",
                        "src/dist/x.js",
                        "cache.txt",
                        "src/cache/c.py",
                        "docs/a.tmp",
                        "docs/x/y/b.tmp",
                        "docs/readme.md",
                        "#literal",
                        "ab.dat",
                        "dd.dat",
                        "a1.dat",
                        "secret.txt",
                        "sub/secret2",
                        "x.bak",
                        "y.bak",
                        ".DS_Store",
                        "sub/y.log",
                        "sub/local.txt",
                        "sub/other/local.txt",
                        "sub/nested/a.txt",
                        "sub/nested/n/a.txt",
                        "sub/deeper/a.txt",
                        "sub/deeper/keep.txt",
                        "sub/notes.md",
                        "tmpfiles/x",
                        "tmpfile",
                        "spaced",
                        ".hidden/h.py",
                        "node_modules/pkg/index.js",
                        ".venv/lib/site.py",
                        "lib/drop.js",
                        "lib/keep/k.js"})
    write_file(r + "/" + f, "x\n");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline produces no empty last element after a final newline.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST_F(WalkTest, MatchesRipgrepFileListing) {
  const std::string rg = "/usr/bin/rg";
  if (!tool_exists(rg)) GTEST_SKIP() << "ripgrep is not installed";
  for (bool dot_ignore : {false, true}) {
    const std::string base = make_temp_dir();
    make_oracle_tree(base, dot_ignore);
    testing::ProcessOptions po;
    // HOME and XDG point at the tree's own home, so ripgrep reads the same global excludes as the
    // walker. Unsetting RIPGREP_CONFIG_PATH keeps a user's config from adding flags.
    po.env = {{"HOME", base + "/home"}, {"XDG_CONFIG_HOME", base + "/home/.config"}};
    po.unset = {"RIPGREP_CONFIG_PATH"};
    // --hidden includes dot entries as the walker does, and -j1 makes ripgrep's output order
    // deterministic.
    const auto result = run_process({rg, "--files", "--hidden", "-j1", base + "/repo"}, po);
    ASSERT_EQ(result.code, 0) << result.err;
    options_.user_dirs = {base + "/home", base + "/home/.config"};
    std::vector<std::string> ours;
    walk_files(
        base + "/repo", [&](const WalkEntry& e) { ours.emplace_back(e.path_text); }, {}, options_);
    // ripgrep's single-threaded listing is in the same order as ours.
    EXPECT_EQ(ours, lines_of(result.out)) << "with .ignore files: " << dot_ignore;
    // Each pass makes its own directory, which TearDown does not know about, so it is removed
    // here.
    fs::remove_all(base);
  }
}

// Repositories inside a plain directory: nested repositories, ignore files above a repository's
// root and above the walk's root, and links.
void make_layout_tree(const std::string& base) {
  const std::string o = base + "/outer";
  // The empty .gitconfig means no excludesfile is configured.
  write_file(base + "/home/.gitconfig", "");
  write_file(o + "/.gitignore", "*.md\n");
  write_file(o + "/.ignore", "*.tmp\n");
  write_file(o + "/repo/.git/HEAD", "ref: refs/heads/main\n");
  write_file(o + "/repo/.gitignore", "*.log\nsub/skip/\ninner/x.txt\n/top.py\n");
  write_file(o + "/repo/inner/.git/HEAD", "ref: refs/heads/main\n");
  write_file(o + "/repo/inner/.gitignore", "z.py\n");
  for (const char* f : {"a.md", "a.tmp", "b.txt", "repo/a.md", "repo/c.log", "repo/d.tmp",
                        "repo/top.py", "repo/sub/top.py", "repo/sub/skip/s.py", "repo/sub/k.py",
                        "repo/sub/e.log", "repo/inner/x.txt", "repo/inner/y.log", "repo/inner/z.py",
                        "repo/inner/deep/z.py", "repo/inner/deep/w.md"})
    write_file(o + "/" + f, "x\n");
  // Relative link targets resolve inside repo.
  fs::create_directory_symlink("sub", o + "/repo/link_sub");
  fs::create_symlink("sub/k.py", o + "/repo/link_file");
}

TEST_F(WalkTest, MatchesRipgrepOnRepositoryLayouts) {
  const std::string rg = "/usr/bin/rg";
  if (!tool_exists(rg)) GTEST_SKIP() << "ripgrep is not installed";
  make_layout_tree(base_);
  options_.user_dirs = {base_ + "/home", base_ + "/home/.config"};
  testing::ProcessOptions po;
  po.env = {{"HOME", base_ + "/home"}, {"XDG_CONFIG_HOME", base_ + "/home/.config"}};
  po.unset = {"RIPGREP_CONFIG_PATH"};
  for (const char* root :
       {"outer", "outer/repo", "outer/repo/sub", "outer/repo/inner", "outer/repo/inner/deep"}) {
    const std::string full = base_ + "/" + root;
    const auto result = run_process({rg, "--files", "--hidden", "-j1", full}, po);
    ASSERT_EQ(result.code, 0) << result.err;
    // ripgrep leaves links out of its listing; the walker reports them without following.
    std::vector<std::string> ours;
    walk_files(
        full,
        [&](const WalkEntry& e) {
          if (e.type != fs::file_type::symlink) ours.emplace_back(e.path_text);
        },
        {}, options_);
    EXPECT_EQ(ours, lines_of(result.out)) << "root " << root;
  }
}

TEST_F(WalkTest, MatchesGitCheckIgnore) {
  const std::string git = "/usr/bin/git";
  if (!tool_exists(git)) GTEST_SKIP() << "git is not installed";
  // A real repository is created first, so git sees the tree's .git and rule files.
  ASSERT_EQ(run_process({git, "init", "-q", base_ + "/repo"}).code, 0);
  make_oracle_tree(base_, false);
  const std::string repo = base_ + "/repo";
  testing::ProcessOptions po;
  po.env = {{"HOME", base_ + "/home"},
            {"XDG_CONFIG_HOME", base_ + "/home/.config"},
            {"GIT_CONFIG_NOSYSTEM", "1"}};
  po.cwd = repo;
  std::vector<std::string> all;
  for (auto it = fs::recursive_directory_iterator(repo); it != fs::end(it); ++it) {
    if (it->path().filename() == ".git") {
      // The .git directory is listed but not descended into, and directories themselves are not
      // added.
      it.disable_recursion_pending();
    } else if (!it->is_directory()) {
      all.push_back(fs::relative(it->path(), repo).native());
    }
  }
  for (const auto& p : all) po.input += p + "\n";
  // --no-index makes the verdict depend on the rules alone and not on tracked state; paths arrive
  // on stdin.
  const auto result = run_process({git, "check-ignore", "--no-index", "--stdin"}, po);
  // Status 0 or 1 is a verdict, some paths ignored or none; anything higher is a failure.
  ASSERT_LE(result.code, 1) << result.err;
  const auto ignored = lines_of(result.out);
  // An empty list would mean the rules were never applied, which would make the comparison
  // pointless.
  ASSERT_FALSE(ignored.empty());
  std::vector<std::string> expected;
  for (const auto& p : all)
    if (std::find(ignored.begin(), ignored.end(), p) == ignored.end()) expected.push_back(p);
  std::vector<std::string> ours;
  for (const auto& p : walk("repo"))
    if (!p.starts_with(".git/")) ours.push_back(p);
  EXPECT_EQ(sorted(ours), sorted(expected));
}

// Tells whether a "**" run touches something other than "/" or a line's end on either side.
bool has_inner_double_star(const std::string& rules) {
  for (std::size_t i = 0; i < rules.size(); ++i) {
    // A run of one "*" never counts: j - i must be at least 2.
    if (rules[i] != '*') continue;
    std::size_t j = i;
    while (j < rules.size() && rules[j] == '*') ++j;
    const bool before =
        i == 0 || rules[i - 1] == '/' || rules[i - 1] == '\n' || rules[i - 1] == '!';
    const bool after = j == rules.size() || rules[j] == '/' || rules[j] == '\n';
    if (j - i >= 2 && !(before && after)) return true;
    // Skips the whole run; the loop's ++i then passes the non-star character after it.
    i = j;
  }
  return false;
}

// Random ignore files built from the syntax's pieces, over one tree, against git's verdicts.
TEST_F(WalkTest, MatchesGitOnGeneratedPatterns) {
  const std::string git = "/usr/bin/git";
  if (!tool_exists(git)) GTEST_SKIP() << "git is not installed";
  const std::string repo = base_ + "/repo";
  ASSERT_EQ(run_process({git, "init", "-q", repo}).code, 0);
  std::vector<std::string> files;
  // Seven directories with five names each gives 35 files.
  for (const char* dir : {"", "a/", "ab/", "a/a/", "a/ab/", "ab/a/", "a/a/ab/"})
    for (const char* name : {"b", "ba", "a.b", ".b", "bb"})
      files.push_back(std::string(dir) + name);
  for (const auto& f : files) write_file(repo + "/" + f, "");
  std::string all;
  for (const auto& f : files) all += f + "\n";

  const char* pieces[] = {"a", "b", ".", "*", "?", "/", "**", "[ab]", "[!a]", "\\a", "a/", "/**/"};
  // The fixed seed produces the same rule sets every run, so a failure can be reproduced.
  std::mt19937 rng(20240611);
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  testing::ProcessOptions po;
  // The fixture's home is empty, so neither git nor the walker has global excludes.
  po.env = {{"HOME", home_}, {"XDG_CONFIG_HOME", home_ + "/.config"}, {"GIT_CONFIG_NOSYSTEM", "1"}};
  po.cwd = repo;
  po.input = all;
  for (int round = 0; round < 150; ++round) {
    std::string rules;
    // Each round has one to three lines. A "!" can appear only after the first line, one time in
    // three. A line has one to four pieces, and one time in four it ends with "/".
    for (std::size_t line = 0, lines = 1 + pick(3); line < lines; ++line) {
      if (line > 0 && pick(3) == 0) rules += "!";
      for (std::size_t k = 0, n = 1 + pick(4); k < n; ++k) rules += pieces[pick(std::size(pieces))];
      if (pick(4) == 0) rules += "/";
      rules += "\n";
    }
    // Git lets a "**" glued to a leading literal ("b**/b") span directories, against its own
    // documentation; we keep the documented reading, so such rules are not compared.
    if (has_inner_double_star(rules)) continue;
    // Each round overwrites the single .gitignore, so rules from earlier rounds do not linger.
    write_file(repo + "/.gitignore", rules);
    const auto result = run_process({git, "check-ignore", "--no-index", "--stdin"}, po);
    ASSERT_LE(result.code, 1) << result.err;
    const auto ignored = lines_of(result.out);
    std::vector<std::string> expected;
    for (const auto& f : files)
      if (std::find(ignored.begin(), ignored.end(), f) == ignored.end()) expected.push_back(f);
    std::vector<std::string> ours;
    for (const auto& p : walk("repo"))
      if (!p.starts_with(".git/") && p != ".gitignore") ours.push_back(p);
    // ASSERT stops at the first mismatch and prints the rules that caused it.
    ASSERT_EQ(sorted(ours), sorted(expected)) << "rules:\n" << rules;
  }
}

}  // namespace
}  // namespace tarnwick
