// The single-package commands run as a whole process: start-up (Morvik-DB choice, cache),
// check and explain output byte for byte, and the one-line errors with exit code 3.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using tarnwick::testing::ProcessOptions;
using tarnwick::testing::ProcessResult;
using tarnwick::testing::write_file;

// A scratch home, cache directory and working directory per test; every look-up goes to a
// proxy that refuses connections, so no run can reach the internet.
class Check : public ::testing::Test {
 protected:
  // Each fixture gets a fresh temporary root. Home and work exist from the start, while cache is
  // left for the binary to create, which the cache tests rely on.
  Check() : root_(tarnwick::testing::make_temp_dir()) {
    fs::create_directories(home());
    fs::create_directories(work());
  }
  // The whole root goes, cache included, so no state carries over to the next test.
  ~Check() override { fs::remove_all(root_); }

  std::string home() const { return root_ + "/home"; }
  std::string cache() const { return root_ + "/cache"; }
  std::string work() const { return root_ + "/work"; }

  // Arguments and options are taken by value so the binary path and fixed environment can be added
  // without changing the caller's copies.
  ProcessResult run(std::vector<std::string> args, ProcessOptions options = {}) const {
    args.insert(args.begin(), TARNWICK_BINARY);
    // std::map::merge keeps keys already present, so an env value a test passes, such as
    // XDG_CACHE_HOME, wins over these defaults. NO_COLOR keeps terminal output free of colour
    // codes for byte comparison.
    options.env.merge(std::map<std::string, std::string>{{"HOME", home()},
                                                         {"XDG_CACHE_HOME", cache()},
                                                         {"HTTPS_PROXY", "http://127.0.0.1:1"},
                                                         {"NO_COLOR", "1"}});
    // Removing the database variable and the other proxy variables, lower-case and bypass lists
    // included, leaves the dead HTTPS_PROXY as the only route for requests. It also leaves the
    // snapshot depending only on arguments and files.
    options.unset.insert(options.unset.end(), {"TARNWICK_DB", "https_proxy", "ALL_PROXY",
                                               "all_proxy", "NO_PROXY", "no_proxy"});
    // A test may choose another directory; otherwise relative paths such as morvik-db resolve
    // inside work.
    if (!options.cwd) options.cwd = work();
    return tarnwick::testing::run_process(args, options);
  }

 private:
  std::string root_;
};

// Writes one Morvik-DB entry file at the depth the loader reads.
void write_entry(const std::string& root, const std::string& name) {
  // The name goes both into the file name and into the JSON name field, with pypi as ecosystem and
  // morvik as status.
  write_file(root + "/a/b/" + name + ".json",
             R"({"name": ")" + name + R"(", "ecosystem": "pypi", "status": "morvik"})");
}

// Replaces every "checked_at" value by <time> after checking that all of them are the same
// RFC 3339 UTC instant: one evaluation time per check.
std::string mask_checked_at(std::string json) {
  // Accepts only UTC with a literal Z and zero to nine fractional digits; an offset such as +00:00
  // fails the match.
  static const std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?Z)");
  const std::string key = "\"checked_at\": \"";
  std::string first;
  // Each search resumes at the start of the value just replaced, which now holds <time> and cannot
  // match the key again.
  for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at)) {
    at += key.size();
    // The value is taken as a quoted string ending at the next double quote.
    const std::size_t end = json.find('"', at);
    const std::string value = json.substr(at, end - at);
    EXPECT_TRUE(std::regex_match(value, rfc3339)) << value;
    // The first value seen becomes the reference, so every later one must equal it exactly.
    if (first.empty()) first = value;
    EXPECT_EQ(value, first);
    json.replace(at, end - at, "<time>");
  }
  return json;
}

// Expected terminal output for a squatted name in the built-in snapshot. It has the status column,
// verdict line, snapshot id, evidence lines and suggested replacements, in that order.
const char* const kSquattedBlock =
    "\u2717 SQUATTED     huggingface-cli  (pypi)\n"
    "  verdict:    Squatted    action: Block    confidence: 0.95\n"
    "  morvik-db: 2026-05-03-bootstrap\n"
    "  evidence:\n"
    "    - registry_existence: pypi reports exists=true\n"
    "    - morvik_db_hit: status=squatted, first_observed=2024-02-13, "
    "intended_target=huggingface_hub[cli]\n"
    "  did you mean:\n"
    "    \u2192 huggingface_hub (confidence 0.85)\n"
    "    \u2192 huggingface-hub (confidence 0.85)\n";

// A name reported as not existing gets a morvik verdict with only the existence evidence and a
// single suggestion.
const char* const kMorvikBlock =
    "\u2717 MORVIK       reqeusts  (pypi)\n"
    "  verdict:    Morvik    action: Block    confidence: 0.99\n"
    "  morvik-db: 2026-05-03-bootstrap\n"
    "  evidence:\n"
    "    - registry_existence: pypi reports exists=false\n"
    "  did you mean:\n"
    "    \u2192 requests (confidence 0.60)\n";

TEST_F(Check, OfflineTerminalAndJsonOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The cases cover long and short format flags and the js ecosystem value, which the output shows
  // as npm. JSON prints confidence 0.6 without a trailing zero, while the terminal form keeps two
  // decimals.
  const Case cases[] = {
      {{"check", "huggingface-cli", "--offline"}, kSquattedBlock},
      {{"check", "reqeusts", "--offline"}, kMorvikBlock},
      {{"check", "huggingface-cli", "--offline", "--format", "json"},
       R"({
  "name": "huggingface-cli",
  "ecosystem": "pypi",
  "verdict": "SQUATTED",
  "action": "BLOCK",
  "confidence": 0.95,
  "morvik_db_snapshot": "2026-05-03-bootstrap",
  "evidence": [
    {
      "signal": "registry_existence",
      "source": "pypi",
      "exists": true,
      "checked_at": "<time>"
    },
    {
      "signal": "morvik_db_hit",
      "source": "morvik-db",
      "status": "squatted",
      "first_observed": "2024-02-13",
      "intended_target": "huggingface_hub[cli]",
      "checked_at": "<time>"
    }
  ],
  "fixes": [
    {
      "replacement": "huggingface_hub",
      "confidence": 0.85
    },
    {
      "replacement": "huggingface-hub",
      "confidence": 0.85
    }
  ],
  "explain_url": null,
  "risk_score": 0
}
)"},
      {{"check", "reqeusts", "--offline", "-f", "json"},
       R"({
  "name": "reqeusts",
  "ecosystem": "pypi",
  "verdict": "MORVIK",
  "action": "BLOCK",
  "confidence": 0.99,
  "morvik_db_snapshot": "2026-05-03-bootstrap",
  "evidence": [
    {
      "signal": "registry_existence",
      "source": "pypi",
      "exists": false,
      "checked_at": "<time>"
    }
  ],
  "fixes": [
    {
      "replacement": "requests",
      "confidence": 0.6
    }
  ],
  "explain_url": null,
  "risk_score": 0
}
)"},
      // The name keeps its case; the snapshot is matched ASCII case-insensitively.
      {{"--no-cache", "check", "React-CodeShift", "-e", "js", "--offline"},
       "\u2717 SQUATTED     React-CodeShift  (npm)\n"
       "  verdict:    Squatted    action: Block    confidence: 0.95\n"
       "  morvik-db: 2026-05-03-bootstrap\n"
       "  evidence:\n"
       "    - registry_existence: npm reports exists=true\n"
       "    - morvik_db_hit: status=squatted, first_observed=2026-01-01, "
       "intended_target=jscodeshift\n"
       "  did you mean:\n"
       "    \u2192 jscodeshift (confidence 0.85)\n"
       "    \u2192 react-codemod (confidence 0.85)\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = run(c.args);
    // Terminal output has no checked_at, so masking leaves it unchanged and one comparison serves
    // both formats.
    EXPECT_EQ(mask_checked_at(r.out), c.out) << c.args[1];
    EXPECT_EQ(r.err, "");
    // A Block verdict exits 2 and writes nothing to stderr.
    EXPECT_EQ(r.code, 2);
  }
}

// Returns an explain heading's underline: two blanks, `width` box-drawing characters.
std::string rule(int width) {
  // Each box-drawing character is three bytes in UTF-8, so width counts characters: rule(15) is 2
  // + 45 bytes plus the newline.
  std::string line = "  ";
  for (int i = 0; i < width; ++i) line += "\u2500";
  return line + "\n";
}

TEST_F(Check, ExplainOffline) {
  struct Case {
    std::string name;
    std::string out;
  };
  // The underline widths 15 and 23 equal the character lengths of the two headings. The suggestion
  // section is absent altogether when there is no fix.
  const Case cases[] = {
      {"huggingface-cli",
       "\n"
       "  Package : huggingface-cli (pypi)\n"
       "  Verdict : Squatted\n"
       "  Action  : Block\n"
       "  Confidence : 0.95\n"
       "  Morvik-DB : 2026-05-03-bootstrap\n"
       "\n"
       "  Why we think so\n" +
           rule(15) +
           "  \u2022 registry_existence: pypi reports exists=true\n"
           "  \u2022 morvik_db_hit: status=squatted, first_observed=2024-02-13, "
           "intended_target=huggingface_hub[cli]\n"
           "\n"
           "  What you probably meant\n" +
           rule(23) +
           "  \u2192 huggingface_hub    (confidence 0.85)\n"
           "  \u2192 huggingface-hub    (confidence 0.85)\n"
           "\n"},
      {"tarnwick-no-such-package",
       "\n"
       "  Package : tarnwick-no-such-package (pypi)\n"
       "  Verdict : Morvik\n"
       "  Action  : Block\n"
       "  Confidence : 0.99\n"
       "  Morvik-DB : 2026-05-03-bootstrap\n"
       "\n"
       "  Why we think so\n" +
           rule(15) +
           "  \u2022 registry_existence: pypi reports exists=false\n"
           "\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = run({"explain", c.name, "--offline"});
    // Explain output holds no times, so it is compared without masking.
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 2);
  }
}

TEST_F(Check, ErrorsAreOneLineOnStderrWithExitThree) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      // Online, so a request made before the ecosystem is parsed would fail differently.
      {{"check", "requests", "-e", "perl"}, "tarnwick: unknown ecosystem: perl\n"},
      {{"explain", "requests", "-e", "perl"}, "tarnwick: unknown ecosystem: perl\n"},
      {{"check", "requests", "--format", "sarif", "--offline"},
       "tarnwick: --format sarif/markdown is only valid for `scan`\n"},
      {{"--no-cache", "check", "huggingface-cli", "-f", "markdown", "--offline"},
       "tarnwick: --format sarif/markdown is only valid for `scan`\n"},
  };
  // These come from the command, not the argument parser. Each is a single prefixed line on stderr
  // with exit 3, and stdout stays empty.
  for (const Case& c : cases) {
    const ProcessResult r = run(c.args);
    EXPECT_EQ(r.err, c.err) << c.args[1];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.code, 3);
  }
}

// Every request dies at the dead proxy, so the chain runs from registry lookup to the requested
// URL. Only its start is compared, because the final cause text comes from the network layer.
TEST_F(Check, OnlineLookupFailureEndsWithTheRequestInTheChain) {
  struct Case {
    std::vector<std::string> args;
    std::string err_start;
  };
  // The npm case shows the slash of a scoped name sent as %2f in the URL.
  const Case cases[] = {
      {{"check", "requests"},
       "tarnwick: registry lookup: requesting https://pypi.org/pypi/requests/json: "},
      {{"explain", "@types/node", "-e", "npm"},
       "tarnwick: registry lookup: requesting https://registry.npmjs.org/@types%2fnode: "},
      // The look-up comes first, so its failure is what a wrong format reports.
      {{"--no-cache", "check", "requests", "-f", "sarif"},
       "tarnwick: registry lookup: requesting https://pypi.org/pypi/requests/json: "},
  };
  for (const Case& c : cases) {
    const ProcessResult r = run(c.args);
    EXPECT_TRUE(r.err.starts_with(c.err_start)) << r.err;
    // The only newline is the last character, so the whole chain fits on one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.code, 3);
  }
}

// A plain file where the working directory's database is looked for is a start-up error for every
// command, scan and hook install included.
TEST_F(Check, PlainFileNamedMorvikDbStopsEveryCommand) {
  write_file(work() + "/morvik-db", "not a directory\n");
  const std::vector<std::vector<std::string>> commands = {
      {"check", "huggingface-cli", "--offline"},
      {"explain", "huggingface-cli", "--offline"},
      {"--no-cache", "scan", "."},
      {"hook", "install"},
  };
  for (const auto& args : commands) {
    const ProcessResult r = run(args);
    EXPECT_EQ(r.err,
              "tarnwick: loading morvik-db at morvik-db: reading morvik-db root: Not a directory\n")
        << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.code, 3);
  }
  // hook install stopped before writing anything, so the default settings directory under home was
  // never created.
  EXPECT_FALSE(fs::exists(home() + "/.claude"));
}

// Start-up fails even when no network is needed: here a --db path that is a file, and a cache home
// that is a file, so the cache subdirectory cannot be created.
TEST_F(Check, StartUpFailuresStopOfflineCommandsToo) {
  write_file(work() + "/file", "");
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string err;
  };
  const Case cases[] = {
      {{"--db", "file", "check", "x", "--offline"},
       {},
       "tarnwick: loading morvik-db at file: reading morvik-db root: Not a directory\n"},
      {{"check", "x", "--offline"},
       {{"XDG_CACHE_HOME", work() + "/file"}},
       "tarnwick: opening cache: creating cache dir " + work() +
           "/file/tarnwick: Not a directory\n"},
  };
  for (const Case& c : cases) {
    // Only env is set here; run then adds the fixed defaults without overriding these values.
    const ProcessResult r = run(c.args, {.env = c.env});
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.code, 3);
  }
}

// A dangling link counts as absent, so the built-in snapshot alone is used. Once the target holds
// one entry, the count is appended to the snapshot id as +disk:1.
TEST_F(Check, LinkNamedMorvikDbCountsOnlyWhenItsTargetExists) {
  const std::string link = work() + "/morvik-db";
  fs::create_symlink("nowhere", link);
  ProcessResult r = run({"check", "huggingface-cli", "--offline"});
  EXPECT_EQ(r.out, kSquattedBlock);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 2);

  write_entry(work() + "/nowhere", "first");
  r = run({"check", "huggingface-cli", "--offline"});
  EXPECT_NE(r.out.find("\n  morvik-db: 2026-05-03-bootstrap+disk:1\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.code, 2);
}

// Precedence: --db beats TARNWICK_DB, which beats work/morvik-db. A --db that does not exist adds
// no entries and does not fall back to the others, and a relative --db resolves against the
// working directory.
TEST_F(Check, DbOptionEnvironmentAndWorkingDirectoryChooseTheSnapshot) {
  const std::string one = work() + "/one";  // one entry file
  write_entry(one, "first");
  const std::string two = work() + "/morvik-db";  // the working directory's, two entry files
  write_entry(two, "first");
  write_entry(two, "second");
  const std::string missing = work() + "/missing";
  struct Case {
    std::string what;
    std::vector<std::string> db_args;
    std::map<std::string, std::string> env;
    std::string snapshot;
  };
  const Case cases[] = {
      {"working directory", {}, {}, "2026-05-03-bootstrap+disk:2"},
      {"--db", {"--db", one}, {}, "2026-05-03-bootstrap+disk:1"},
      {"TARNWICK_DB", {}, {{"TARNWICK_DB", one}}, "2026-05-03-bootstrap+disk:1"},
      {"--db over TARNWICK_DB",
       {"--db", one},
       {{"TARNWICK_DB", missing}},
       "2026-05-03-bootstrap+disk:1"},
      {"missing --db adds nothing",
       {"--db", missing},
       {{"TARNWICK_DB", one}},
       "2026-05-03-bootstrap"},
      {"relative --db", {"--db", "one"}, {}, "2026-05-03-bootstrap+disk:1"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.db_args;
    // Global options go before the subcommand. First is checked although the entry is named first,
    // so the disk match ignores letter case.
    args.insert(args.end(), {"--no-cache", "check", "First", "--offline"});
    const ProcessResult r = run(args, {.env = c.env});
    // The disk entry is a morvik-status name that exists offline, so it is squatted.
    const std::string verdict = c.snapshot == "2026-05-03-bootstrap"
                                    ? "\u2717 MORVIK       First  (pypi)\n"
                                    : "\u2717 SQUATTED     First  (pypi)\n";
    EXPECT_TRUE(r.out.starts_with(verdict)) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find("\n  morvik-db: " + c.snapshot + "\n"), std::string::npos)
        << c.what << "\n"
        << r.out;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.code, 2) << c.what;
  }
}

// No --no-cache run, even the failed online one, may create the cache directory or anything in
// home. A normal run then creates cache.db under XDG_CACHE_HOME/tarnwick and still leaves home
// empty.
TEST_F(Check, NoCacheLeavesTheCacheDirectoryAlone) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--no-cache", "check", "huggingface-cli", "--offline"},
           {"--no-cache", "explain", "reqeusts", "--offline"},
           {"--no-cache", "check", "requests"},  // a failed look-up
       }) {
    // Only a non-zero code is required: two runs end with a verdict exit and the online one fails.
    EXPECT_NE(run(args).code, 0);
  }
  EXPECT_FALSE(fs::exists(cache()));
  EXPECT_TRUE(fs::is_empty(home()));

  const ProcessResult r = run({"check", "huggingface-cli", "--offline"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(fs::is_regular_file(cache() + "/tarnwick/cache.db"));
  EXPECT_TRUE(fs::is_empty(home()));
}

// When stdout is never read, the failed write must surface as the one-line error with exit 3, in
// both formats and for explain.
TEST_F(Check, ClosedOutputPipeEndsWithTheBrokenPipeError) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--no-cache", "check", "huggingface-cli", "--offline"},
           {"--no-cache", "check", "huggingface-cli", "--offline", "-f", "json"},
           {"--no-cache", "explain", "reqeusts", "--offline"},
       }) {
    const ProcessResult r = run(args, {.stdout_unread = true});
    EXPECT_EQ(r.err, "tarnwick: Broken pipe\n") << args.back();
    EXPECT_EQ(r.code, 3);
  }
}

}  // namespace
