/*
 * Tests the wrap command's parts: the installer's verb, result ordering, the choice between
 * blocking, running, refusing and asking, reading the confirmation line, gathering names, judging
 * names, and running the installer. Judging uses a FakeRegistry that answers 404 to any path not
 * registered, plus a bootstrapped database. judge_wrap_names produces results, and wrap_listing
 * renders them into text along with the block and warning counts that decide_wrap reads.
 * run_wrapped starts the command as a child process and returns its exit status or an error.
 */
#include "cli/wrap.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/fake_registry.hpp"
#include "support/process.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::FakeRegistry;
using testing::json_answer;
using testing::status_answer;

VerdictBundle bundle(std::string name, Verdict verdict, Action action) {
  // Every field other than name, verdict and action is fixed, so tests vary only those three.
  return {std::move(name), Ecosystem::Pypi, verdict, action, 0.5f, "s", {}, {}, {}, 0};
}

WrapResult result(std::string name, Action action, std::string tag = "") {
  VerdictBundle b = bundle(name, Verdict::Unknown, action);
  b.morvik_db_snapshot = tag;  // tells results equal in both sort keys apart
  return {std::move(name), std::move(b)};
}

TEST(Wrap, VerbFollowsTheInstallerNotTheTypedSubCommand) {
  // The verb depends only on the installer value passed in.
  const std::pair<Installer, std::string_view> cases[] = {
      {Installer::Pip, "install ..."},  {Installer::Uv, "install ..."},
      {Installer::Poetry, "add ..."},   {Installer::Npm, "install ..."},
      {Installer::Pnpm, "install ..."}, {Installer::Yarn, "add ..."},
      {Installer::Cargo, "add ..."},    {Installer::Go, "get ..."},
  };
  for (const auto& [installer, verb] : cases) EXPECT_EQ(installer_verb(installer), verb);
}

TEST(Wrap, SortPutsBlockThenWarnThenAllowByNameAndKeepsTies) {
  std::vector<WrapResult> results = {
      result("a", Action::Allow), result("b", Action::Warn, "first"),
      result("z", Action::Block), result("b", Action::Warn, "second"),
      result("a", Action::Warn),  result("B", Action::Block),
  };
  // Trace: blocks come first by byte order, so "B" precedes "z". Warns follow: a, bfirst, bsecond,
  // the ties keeping their input order. The Allow "a" comes last.
  sort_wrap_results(results);
  std::vector<std::string> order;
  // result() always sets the snapshot, to "" when no tag is given, so dereferencing it is valid
  // here.
  for (const WrapResult& r : results) order.push_back(r.name + *r.bundle.morvik_db_snapshot);
  EXPECT_EQ(order, (std::vector<std::string>{"B", "z", "a", "bfirst", "bsecond", "a"}));
}

TEST(Wrap, DecisionFollowsCountsThenOptionsThenTerminal) {
  struct Case {
    std::size_t blocks, warnings;
    bool yes, no_prompt, terminal;
    WrapDecision decision;
  };
  // In these rows any block gives Block whatever the flags. No warnings gives Run. Warnings with
  // --yes give Run. Warnings with no_prompt or no terminal give Refuse, and otherwise Ask.
  const Case cases[] = {
      {1, 0, false, false, true, WrapDecision::Block},
      {1, 3, true, false, true, WrapDecision::Block},  // --yes never overrides a block
      {0, 0, false, true, false, WrapDecision::Run},
      {0, 2, true, false, false, WrapDecision::Run},
      {0, 2, false, true, true, WrapDecision::Refuse},
      {0, 2, false, false, false, WrapDecision::Refuse},
      {0, 2, false, false, true, WrapDecision::Ask},
  };
  for (const Case& c : cases) {
    // The text stays empty; the rows vary only the counts and flags.
    WrapListing listing{"", c.blocks, c.warnings};
    EXPECT_EQ(decide_wrap(listing, c.yes, c.no_prompt, c.terminal), c.decision)
        << c.blocks << c.warnings << c.yes << c.no_prompt << c.terminal;
  }
}

TEST(Wrap, OnlyYOrYesAccept) {
  // Surrounding whitespace, including non-ASCII spaces, is trimmed, and case is ignored. The
  // rejected "ÿ" shows that a non-ASCII letter is not folded to y.
  for (std::string_view yes : {"y", "Y\n", "  yes \n", "YES", "yEs\r\n", "\u00a0y\u2003\n"}) {
    EXPECT_TRUE(accepts_answer(yes)) << yes;
  }
  for (std::string_view no : {"", "\n", "n", "no", "ye", "yess", "y es", "yes please", "ÿ"}) {
    EXPECT_FALSE(accepts_answer(no)) << no;
  }
}

// Feeds `input` to confirm_install through a pipe and returns its answer and what is left.
std::pair<Result<bool>, std::string> confirm_with(const std::string& input) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  // The whole input is written before confirm_install reads; the inputs are small, so the write
  // does not block.
  EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);
  Result<bool> answer = confirm_install(2, fds[0]);
  std::string rest;
  char buf[64];
  // Whatever is left shows how much confirm_install consumed.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) rest.append(buf, n);
  ::close(fds[0]);
  return {std::move(answer), rest};
}

TEST(Wrap, ConfirmReadsOneLineAndLeavesTheRestForTheInstaller) {
  auto [yes, rest] = confirm_with("yes\nmore input\n");
  ASSERT_TRUE(yes);
  EXPECT_TRUE(*yes);
  EXPECT_EQ(rest, "more input\n");

  // A final line without a newline is still read as an answer.
  auto [unterminated, none] = confirm_with("y");
  ASSERT_TRUE(unterminated);
  EXPECT_TRUE(*unterminated);

  auto [eof, nothing] = confirm_with("");
  ASSERT_TRUE(eof);
  // Empty input is a refusal, not an error.
  EXPECT_FALSE(*eof);

  auto [bad, after] = confirm_with("y\xff\n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "stream did not contain valid UTF-8");
}

class WrapNamesTest : public ::testing::Test {
 protected:
  ~WrapNamesTest() override { fs::remove_all(dir_); }
  std::string dir_ = testing::make_temp_dir();
};

TEST_F(WrapNamesTest, PackagesThenEachFilesSortedNamesDuplicatesKept) {
  testing::write_file(dir_ + "/a.txt", "zeta\nFlask==2\n# c\nrequests\n");
  testing::write_file(dir_ + "/b.txt", "flask\n");
  testing::write_file(dir_ + "/latin1.txt", "caf\xe9\n");
  InstallArgs args;
  args.packages = {"requests", "requests"};
  args.requirement_files = {dir_ + "/a.txt", dir_ + "/missing.txt", dir_ + "/latin1.txt",
                            dir_ + "/b.txt"};
  args.nothing_found = false;
  WrapNames got = wrap_names(args);
  // Trace: packages come first with duplicates kept. a.txt follows sorted: flask from "Flask==2",
  // then requests, then zeta, with the comment dropped. missing and latin1 add notices but no
  // names, and b.txt adds flask last.
  EXPECT_EQ(got.names, (std::vector<std::string>{"requests", "requests", "flask", "requests",
                                                 "zeta", "flask"}));
  EXPECT_EQ(got.notices, "tarnwick wrap: could not read " + dir_ +
                             "/missing.txt: No such file or directory\n"
                             "tarnwick wrap: could not read " +
                             dir_ + "/latin1.txt: stream did not contain valid UTF-8\n");
}

class WrapJudge : public ::testing::Test {
 protected:
  // Any path without an answer gets 404, so an unregistered name reads as missing.
  WrapJudge() { registry_.answer_others(status_answer(404)); }

  void exists(const std::string& name) {
    registry_.answer(
        "/pypi/" + name + "/json",
        json_answer(testing::pypi_document("2015-01-01T00:00:00Z", "https://example.org/" + name)));
  }

  WrapListing judge(const std::vector<std::string>& names, std::string_view program = "pip") {
    // All lookups go to the fake registry.
    Lookup lookup = testing::fake_lookup(registry_);
    auto results = judge_wrap_names(names, Ecosystem::Pypi, lookup, db_);
    return wrap_listing(results, program, Installer::Pip);
  }

  FakeRegistry registry_;
  MorvikDb db_ = bootstrap_morvik_db();
};

TEST_F(WrapJudge, ListsWarnBeforeAllowWithTheFirstFix) {
  exists("requests");
  exists("zzz");
  exists("reqests");  // one edit from a popular name
  WrapListing listing = judge({"requests", "zzz", "reqests"});
  // The Warn line is listed before the Allows, and the lookalike shows its first suggestion.
  EXPECT_EQ(listing.text,
            "tarnwick wrap: validating 3 package(s) for `pip install ...`\n"
            "  ! LOOKALIKE     reqests\n"
            "      did you mean: requests (confidence 0.70)\n"
            "  \u2713 REAL          requests\n"
            "  \u2713 REAL          zzz\n"
            "\n");
  EXPECT_EQ(listing.blocks, 0u);
  EXPECT_EQ(listing.warnings, 1u);
}

TEST_F(WrapJudge, ADuplicateIsLookedUpAndListedTwice) {
  // "reqeusts" is not registered. Both copies are fetched, giving two requests, and both count as
  // blocks. The program path appears as it was given.
  WrapListing listing = judge({"reqeusts", "reqeusts"}, "/usr/local/bin/pip3");
  EXPECT_EQ(registry_.request_count(), 2u);
  EXPECT_TRUE(listing.text.starts_with(
      "tarnwick wrap: validating 2 package(s) for `/usr/local/bin/pip3 install ...`\n"
      "  \u2717 MORVIK        reqeusts\n"
      "      did you mean: requests (confidence "))
      << listing.text;
  EXPECT_EQ(listing.blocks, 2u);
}

TEST_F(WrapJudge, FailedLookupsAreUnknownWarnings) {
  // A 503 replaces the default 404, so lookups fail instead of finding nothing. Both names become
  // UNKNOWN warnings, listed in name order.
  registry_.answer_others(status_answer(503));
  WrapListing listing = judge({"b", "a"});
  EXPECT_EQ(listing.text,
            "tarnwick wrap: validating 2 package(s) for `pip install ...`\n"
            "  ? UNKNOWN       a\n"
            "  ? UNKNOWN       b\n"
            "\n");
  EXPECT_EQ(listing.warnings, 2u);
}

TEST_F(WrapJudge, TwentyNamesKeepSixteenInFlightAndPrintInNameOrder) {
  // The delay makes requests overlap, so max_in_flight measures real concurrency.
  registry_.set_delay(std::chrono::milliseconds(30));
  std::vector<std::string> names;
  // Names go in from pkg19 down to pkg00 and must come back ascending.
  for (int i = 19; i >= 0; --i) names.push_back(fmt::format("pkg{:02}", i));
  Lookup lookup = testing::fake_lookup(registry_);
  auto results = judge_wrap_names(names, Ecosystem::Pypi, lookup, db_);
  EXPECT_EQ(registry_.request_count(), 20u);
  EXPECT_LE(registry_.max_in_flight(), 16u);
  ASSERT_EQ(results.size(), 20u);
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].name, fmt::format("pkg{:02}", i));
  }
}

// Runs a shell command through run_wrapped.
Result<std::uint8_t> sh(const std::string& script, bool dry_run = false) {
  const std::vector<std::string> command = {"sh", "-c", script};
  return run_wrapped(command, dry_run);
}

TEST(RunWrapped, ReturnsTheExitStatusOrOneForASignal) {
  // Any signal death becomes status 1, whichever signal it was.
  EXPECT_EQ(sh("exit 0"), 0);
  EXPECT_EQ(sh("exit 7"), 7);
  EXPECT_EQ(sh("exit 255"), 255);
  EXPECT_EQ(sh("kill -TERM $$"), 1);
  EXPECT_EQ(sh("kill -KILL $$"), 1);
}

TEST(RunWrapped, DryRunStartsNothing) {
  const std::string dir = testing::make_temp_dir();
  // The dry run reports status 0, and no file shows that the command never ran.
  EXPECT_EQ(sh("touch " + dir + "/ran", true), 0);
  EXPECT_FALSE(fs::exists(dir + "/ran"));
  fs::remove_all(dir);
}

TEST(RunWrapped, WordsAreArgumentsNotShellText) {
  const std::string dir = testing::make_temp_dir();
  // Each word is one argv entry, so no shell expands the ";", "$(...)" or "*". Exactly one file,
  // with that literal name, must result.
  const std::vector<std::string> command = {"touch", dir + "/a b;$(echo c)*"};
  EXPECT_EQ(run_wrapped(command, false), 0);
  EXPECT_TRUE(fs::exists(dir + "/a b;$(echo c)*"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
  fs::remove_all(dir);
}

TEST(RunWrapped, AProgramThatCannotStartIsAnError) {
  const std::vector<std::string> missing = {"/nonexistent/pip", "install"};
  auto outcome = run_wrapped(missing, false);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(), "could not exec /nonexistent/pip: No such file or directory");

  const std::vector<std::string> unknown = {"tarnwick-no-such-program-x"};
  auto not_found = run_wrapped(unknown, false);
  ASSERT_FALSE(not_found);
  // A bare name that resolves to nothing fails as well; only the last context line is checked
  // here.
  EXPECT_EQ(not_found.error().contexts().back(), "could not exec tarnwick-no-such-program-x");
}

TEST(RunWrapped, TheInstallerGetsTheDefaultBrokenPipeSignal) {
  // The program ignores SIGPIPE for its own writes; the child must not inherit that.
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  const std::string dir = testing::make_temp_dir();
  EXPECT_EQ(sh("grep SigIgn /proc/self/status > " + dir + "/status"), 0);
  // The previous handler is restored before the checks, so later tests run with the original
  // SIGPIPE action.
  std::signal(SIGPIPE, previous);
  const std::string line = testing::read_file(dir + "/status");
  fs::remove_all(dir);
  ASSERT_TRUE(line.starts_with("SigIgn:")) << line;
  // The mask after "SigIgn:" is hexadecimal, and strtoull skips the whitespace before it. Bit
  // SIGPIPE-1 clear means the child did not ignore SIGPIPE.
  const unsigned long long ignored = std::strtoull(line.c_str() + 7, nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << line;
}

}  // namespace
}  // namespace tarnwick
