// The install wrapper run as the built binary, with fake installers on PATH and a registry
// that cannot be reached (or cache rows planted beforehand).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cache.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using tarnwick::testing::ProcessOptions;
using tarnwick::testing::ProcessResult;

// Stands in for an installer: reports its arguments, or exits, kills itself, copies its
// input or shows its ignored signals, as the first argument asks.
constexpr std::string_view kFakeInstaller = R"(#!/bin/sh
case "$1" in
  exit) exit "$2" ;;
  kill) kill -TERM $$ ;;
  cat) cat ;;
  sigign) grep SigIgn /proc/self/status ;;
  *) echo "ran: $*"; echo "err: $*" >&2 ;;
esac
)";

// The refusal printed on stderr whenever warnings stop an install because nobody could agree or
// the user did not; in these tests it always comes with exit code 2.
constexpr std::string_view kRefusal =
    "tarnwick wrap: blocking install on warn (user denied or non-interactive).\n";

// Each test gets a fresh temporary home that holds fake installers and a private cache, and the
// destructor removes all of it.
class WrapE2e : public ::testing::Test {
 protected:
  // Writes the fake script under three installer names and marks each one executable (0755); since
  // wrap() puts bin_ first on PATH, a bare pip, pip3 or npm in a command finds these scripts.
  WrapE2e() {
    for (const char* name : {"pip", "pip3", "npm"}) {
      const std::string path = bin_ + "/" + name;
      tarnwick::testing::write_file(path, std::string(kFakeInstaller));
      ::chmod(path.c_str(), 0755);
    }
  }
  ~WrapE2e() override { fs::remove_all(home_); }

  // Runs `tarnwick wrap ARGS` with every registry look-up failing.
  ProcessResult wrap(std::vector<std::string> args, ProcessOptions options = {}) {
    args.insert(args.begin(), {TARNWICK_BINARY, "wrap"});
    // Keeps the caller's PATH after bin_ so the scripts' own tools (cat, grep, kill) still
    // resolve; a fixed fallback covers an unset PATH.
    const char* path = std::getenv("PATH");
    // HOME and XDG_CACHE_HOME point into the temporary tree, so the binary's cache lands where
    // cached() plants rows; both spellings of the HTTPS proxy variable send traffic to port 1 on
    // the loopback address, so look-ups cannot reach a registry.
    options.env.insert({{"HOME", home_},
                        {"XDG_CACHE_HOME", home_ + "/cache"},
                        {"PATH", bin_ + ":" + (path ? path : "/usr/bin:/bin")},
                        {"HTTPS_PROXY", "http://127.0.0.1:1"},
                        {"https_proxy", "http://127.0.0.1:1"}});
    // Clears the variables that could route around the proxy, and TARNWICK_DB, so nothing from the
    // caller's environment leaks into the run.
    options.unset = {"TARNWICK_DB", "NO_PROXY", "no_proxy", "ALL_PROXY", "all_proxy"};
    // Relative paths in a command, such as -r missing.txt, resolve inside the temporary home
    // unless a test picks another directory.
    if (!options.cwd) options.cwd = home_;
    return tarnwick::testing::run_process(args, options);
  }

  // Plants a fresh cache row, so the name is judged without the registry.
  void cached(const std::string& name, bool exists) {
    // Opens the same file the binary reads, XDG_CACHE_HOME/tarnwick/cache.db under this home, so
    // the planted row is seen on the next wrap() run.
    auto cache = tarnwick::open_cache_at(home_ + "/cache/tarnwick/cache.db");
    ASSERT_TRUE(cache) << cache.error().text();
    tarnwick::PackageRecord record{name, tarnwick::Ecosystem::Pypi, exists};
    // Only an existing package gets a creation time; parse_rfc3339 must succeed on this fixed
    // text, so value() is taken directly.
    if (exists) record.created_at = tarnwick::parse_rfc3339("2015-01-01T00:00:00Z").value();
    tarnwick::cache_put(**cache, tarnwick::Ecosystem::Pypi, name, record);
  }

  // home_ must stay declared before bin_, because members are initialised in declaration order and
  // bin_ is built from home_.
  std::string home_ = tarnwick::testing::make_temp_dir();
  std::string bin_ = home_ + "/bin";
};

TEST_F(WrapE2e, FailedLookupsAreWarningsThatNeedATerminalOrYes) {
  // Without --yes and with no terminal, the UNKNOWN verdicts from failed look-ups are refused with
  // exit 2, even under --dry-run. X is listed as x, yet both arguments count toward the two
  // packages.
  ProcessResult refused = wrap({"--dry-run", "pip", "install", "x", "X"});
  EXPECT_EQ(refused.out,
            "tarnwick wrap: validating 2 package(s) for `pip install ...`\n"
            "  ? UNKNOWN       x\n"
            "  ? UNKNOWN       x\n"
            "\n");
  EXPECT_EQ(refused.err, kRefusal);
  EXPECT_EQ(refused.code, 2);

  // --yes lets the warnings through, and --dry-run then reports the command on stderr without
  // running it, so no "ran:" line appears.
  ProcessResult dry = wrap({"--yes", "--dry-run", "pip", "install", "x"});
  EXPECT_TRUE(dry.out.starts_with("tarnwick wrap: validating 1 package(s)")) << dry.out;
  EXPECT_EQ(dry.out.find("ran:"), std::string::npos);
  EXPECT_EQ(dry.err, "tarnwick wrap: --dry-run set; would have executed: pip install x\n");
  EXPECT_EQ(dry.code, 0);

  // A full path to an installer is still recognised and is shown as typed in the header;
  // --no-prompt refuses the same way a missing terminal does.
  ProcessResult no_prompt = wrap({"--no-prompt", bin_ + "/pip3", "install", "x"});
  EXPECT_TRUE(no_prompt.out.starts_with("tarnwick wrap: validating 1 package(s) for `" + bin_ +
                                        "/pip3 install ...`\n"))
      << no_prompt.out;
  EXPECT_EQ(no_prompt.err, kRefusal);
  EXPECT_EQ(no_prompt.code, 2);
}

TEST_F(WrapE2e, ABlockRefusesWhateverTheOptionsAndAllowOnlyRuns) {
  // Plants one row saying reqeusts does not exist and one saying requests does, so both verdicts
  // come from the cache and not from the registry.
  cached("reqeusts", false);
  cached("requests", true);
  // A BLOCK is refused with exit 2 under --yes, with or without --dry-run; the blocked name is
  // listed before the allowed one, with a suggestion line under it.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--yes", "--dry-run", "pip", "install", "requests", "reqeusts"},
           {"--yes", "pip", "install", "requests", "reqeusts"}}) {
    ProcessResult r = wrap(args);
    EXPECT_TRUE(
        r.out.starts_with("tarnwick wrap: validating 2 package(s) for `pip install ...`\n"
                          "  \u2717 MORVIK        reqeusts\n"
                          "      did you mean: requests (confidence "))
        << r.out;
    EXPECT_TRUE(r.out.ends_with("\n  \u2713 REAL          requests\n\n")) << r.out;
    EXPECT_EQ(r.err, "tarnwick wrap: blocking install. 1 package(s) returned BLOCK verdict.\n");
    EXPECT_EQ(r.code, 2);
  }

  // With only an allowed package nothing is asked, and --dry-run exits 0 with the
  // would-have-executed line.
  ProcessResult allowed = wrap({"--dry-run", "pip", "install", "requests"});
  EXPECT_EQ(allowed.out,
            "tarnwick wrap: validating 1 package(s) for `pip install ...`\n"
            "  \u2713 REAL          requests\n"
            "\n");
  EXPECT_EQ(allowed.err,
            "tarnwick wrap: --dry-run set; would have executed: pip install requests\n");
  EXPECT_EQ(allowed.code, 0);

  // Without --dry-run the installer runs after the report: its stdout follows the blank line, and
  // its stderr passes through unchanged.
  ProcessResult ran = wrap({"pip", "install", "requests"});
  EXPECT_TRUE(ran.out.ends_with("\n\nran: install requests\n")) << ran.out;
  EXPECT_EQ(ran.err, "err: install requests\n");
  EXPECT_EQ(ran.code, 0);
}

TEST_F(WrapE2e, RunsTheInstallerWithItsStreamsAndPassesItsStatusOn) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int code;
    std::string out;
    std::string err;
  };
  // Cases where the wrapper only passes things through. The installer's exit status is returned as
  // is, a script that kills itself with SIGTERM yields exit 1 and no output, and standard input
  // reaches the installer. An unreadable -r file is reported, and then the command runs unchanged.
  const Case cases[] = {
      // Nothing for the grammar to check: no output of the wrapper's own.
      {{"pip", "show", "x"}, "", 0, "ran: show x\n", "err: show x\n"},
      {{"npm", "run", "build"}, "", 0, "ran: run build\n", "err: run build\n"},
      {{"pip", "exit", "7"}, "", 7, "", ""},
      {{"pip", "exit", "1"}, "", 1, "", ""},
      {{"pip", "kill"}, "", 1, "", ""},
      {{"pip", "cat"}, "typed input\n", 0, "typed input\n", ""},
      {{"pip", "install", "-r", "missing.txt"},
       "",
       0,
       "ran: install -r missing.txt\n",
       "tarnwick wrap: could not read missing.txt: No such file or directory\n"
       "tarnwick wrap: no package names extracted; running command unchanged.\n"
       "err: install -r missing.txt\n"},
      // The wrapper's options end at the first command word.
      {{"pip", "show", "--dry-run", "--yes"},
       "",
       0,
       "ran: show --dry-run --yes\n",
       "err: show --dry-run --yes\n"},
  };
  for (const Case& c : cases) {
    // Each case's args[1], the installer's first word, labels its failures.
    ProcessResult r = wrap(c.args, {.input = c.input});
    EXPECT_EQ(r.code, c.code) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
  }

  // With --yes an UNKNOWN warning does not stop the install: the report comes first, then the
  // installer's own output.
  ProcessResult yes = wrap({"--yes", "pip", "install", "x"});
  EXPECT_EQ(yes.out,
            "tarnwick wrap: validating 1 package(s) for `pip install ...`\n"
            "  ? UNKNOWN       x\n"
            "\n"
            "ran: install x\n");
  EXPECT_EQ(yes.err, "err: install x\n");
  EXPECT_EQ(yes.code, 0);
}

TEST_F(WrapE2e, TheInstallerDoesNotInheritTheIgnoredBrokenPipeSignal) {
  // The script prints its SigIgn line from /proc/self/status, a hex mask in which bit n-1 is set
  // when signal n is ignored.
  ProcessResult r = wrap({"pip", "sigign"});
  ASSERT_EQ(r.code, 0);
  ASSERT_TRUE(r.out.starts_with("SigIgn:")) << r.out;
  // Offset 7 skips "SigIgn:", and strtoull then skips the whitespace before the hex digits.
  const unsigned long long ignored = std::strtoull(r.out.c_str() + 7, nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (13 - 1)), 0u) << r.out;  // SIGPIPE is 13
}

TEST_F(WrapE2e, ErrorsExitThreeAndRunNothing) {
  // An installer name the wrapper does not support is an error with exit 3; nothing goes to stdout
  // and nothing runs.
  ProcessResult unknown = wrap({"make", "install"});
  EXPECT_EQ(unknown.code, 3);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err,
            "tarnwick: wrap: don't know how to wrap `make`. Supported: pip, uv, poetry, npm, "
            "pnpm, yarn, cargo, go\n");

  // A path that cannot be executed also ends in exit 3, with the exec error on stderr.
  ProcessResult missing = wrap({bin_ + "/nowhere/pip", "list"});
  EXPECT_EQ(missing.code, 3);
  EXPECT_EQ(missing.err,
            "tarnwick: could not exec " + bin_ + "/nowhere/pip: No such file or directory\n");
}

TEST_F(WrapE2e, OnATerminalTheUserDecides) {
  // On a terminal, a single warning leads to this prompt on stderr, and the typed answer decides.
  const std::string prompt = "tarnwick wrap: 1 warning(s). Proceed with install anyway? [y/N] ";
  struct Case {
    std::string typed;
    bool accepted;
  };
  // Surrounding spaces and letter case are ignored, as "  YES " shows; a longer word, an empty
  // line, n, or end of input refuses.
  const Case cases[] = {
      {"y\n", true},     {"  YES \n", true}, {"n\n", false},
      {"yess\n", false}, {"\n", false},      {"\x04", false},  // end of input
  };
  for (const Case& c : cases) {
    ProcessResult r = wrap({"pip", "install", "x"}, {.input = c.typed, .terminal = true});
    EXPECT_TRUE(r.out.starts_with("tarnwick wrap: validating 1 package(s)")) << r.out;
    if (c.accepted) {
      EXPECT_EQ(r.code, 0) << c.typed;
      EXPECT_TRUE(r.out.ends_with("\n\nran: install x\n")) << r.out;
      EXPECT_EQ(r.err, prompt + "err: install x\n");
    } else {
      EXPECT_EQ(r.code, 2) << c.typed;
      EXPECT_EQ(r.out.find("ran:"), std::string::npos) << r.out;
      // A refusal prints the same message as in the non-interactive case, after the prompt, and
      // the installer never runs.
      EXPECT_EQ(r.err, prompt + std::string(kRefusal));
    }
  }
}

}  // namespace
