/*
 * Tests the terminal rendering of a verdict: fixed-width labels, confidence text, the multi-line
 * block from verdict_block, and print_verdict writing that block to standard output. The output
 * tests point descriptor 1 at a pipe through StdoutToPipe and call print_verdict. They restore the
 * descriptor before reading or asserting, so the read end sees end of file and test messages reach
 * the real stdout.
 */
#include "cli/render.hpp"

#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <limits>

#include <gtest/gtest.h>

#include "core/util/text.hpp"

namespace tarnwick {
namespace {

// Builds a pypi bundle named requests with no snapshot, evidence, fixes or explain_url and a risk
// score of 0; each test overrides only the fields it checks.
VerdictBundle bundle(Verdict verdict, Action action, float confidence) {
  return VerdictBundle{"requests", Ecosystem::Pypi, verdict, action, confidence, std::nullopt, {},
                       {},         std::nullopt,    0};
}

TEST(VerdictLabels, AreFourteenColumnsWithTheirMarks) {
  const std::string_view expected[] = {
      "\u2717 MORVIK      ", "\u2717 MALICIOUS   ", "\u2717 SQUATTED    ", "\u2717 COLLISION   ",
      "! API MISMATCH",      "! LOOKALIKE   ",      "\u2713 REAL        ", "? UNKNOWN     ",
  };
  // Every label is 14 scalars wide, but the marks differ in bytes. The cross and the tick take
  // three bytes in UTF-8, giving 3 + 13 = 16, while ! and ? take one, giving 14.
  const std::size_t bytes[] = {16, 16, 16, 16, 14, 14, 16, 14};
  for (std::size_t i = 0; i < std::size(kAllVerdicts); ++i) {
    EXPECT_EQ(verdict_label(kAllVerdicts[i]), expected[i]);
    EXPECT_EQ(scalar_count(verdict_labels[i]), 14u) << i;
    EXPECT_EQ(verdict_labels[i].size(), bytes[i]) << i;
  }
}

TEST(ConfidenceText, RoundsTheFloatsOwnValueToTwoDecimals) {
  struct Case {
    float value;
    std::string_view text;
  };
  // Rounding uses the stored binary value, not the decimal literal. That is why 0.015f, stored
  // just below 0.015, gives 0.01, and 0.995f, stored just above, gives 1.00.
  const Case cases[] = {
      {0.9f, "0.90"},
      {0.99f, "0.99"},
      {0.0f, "0.00"},
      {1.0f, "1.00"},
      {0.7f, "0.70"},
      {0.125f, "0.12"},  // an exact tie rounds to even
      {0.375f, "0.38"},
      {0.005f, "0.00"},  // the float lies just below 0.005
      {0.015f, "0.01"},
      {0.995f, "1.00"},
      {12.345f, "12.35"},  // 12.3450002670288...
      {-0.0f, "-0.00"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(confidence_text(c.value), c.text) << c.value;
  // The largest float prints in full without an exponent: 39 integer digits, the point and two
  // decimals make 42 characters.
  EXPECT_EQ(confidence_text(std::numeric_limits<float>::max()).size(), 42u);
}

TEST(VerdictBlock, ShowsOnlyTwoLinesWithoutExtras) {
  VerdictBundle b = bundle(Verdict::Morvik, Action::Block, 0.9f);
  b.risk_score = 95;  // shown for Real only
  EXPECT_EQ(verdict_block(b),
            "\u2717 MORVIK       requests  (pypi)\n"
            "  verdict:    Morvik    action: Block    confidence: 0.90\n");
}

TEST(VerdictBlock, ShowsTheRiskScoreOfARealPackageEvenWhenZero) {
  VerdictBundle b = bundle(Verdict::Real, Action::Allow, 0.99f);
  b.ecosystem = Ecosystem::Npm;
  EXPECT_EQ(verdict_block(b),
            "\u2713 REAL         requests  (npm)\n"
            "  verdict:    Real    action: Allow    confidence: 0.99\n"
            "  risk score: 0 / 100\n");
  b.risk_score = 100;
  EXPECT_NE(verdict_block(b).find("\n  risk score: 100 / 100\n"), std::string::npos);
}

// Optional lines follow the two header lines in a fixed order: snapshot, then evidence, then
// suggestions, and each list keeps the order it was given in.
TEST(VerdictBlock, ListsSnapshotEvidenceAndFixesInOrder) {
  VerdictBundle b = bundle(Verdict::Lookalike, Action::Warn, 0.75f);
  b.name = "reqeusts";
  b.morvik_db_snapshot = "2026-05-03-bootstrap+disk:ab12";
  b.evidence = {evidence::Lookalike{"pypi", 2, "requests"},
                evidence::Note{"lookup", "registry lookup failed: timed out"}};
  // Fix confidences use the same two-decimal text, so 0.125 shows as 0.12.
  b.fixes = {Fix{"requests", 0.7f}, Fix{"request", 0.125f}};
  EXPECT_EQ(verdict_block(b),
            "! LOOKALIKE    reqeusts  (pypi)\n"
            "  verdict:    Lookalike    action: Warn    confidence: 0.75\n"
            "  morvik-db: 2026-05-03-bootstrap+disk:ab12\n"
            "  evidence:\n"
            "    - lookalike: edit_distance=2 from requests\n"
            "    - note (lookup): registry lookup failed: timed out\n"
            "  did you mean:\n"
            "    \u2192 requests (confidence 0.70)\n"
            "    \u2192 request (confidence 0.12)\n");
}

// The label is 14 scalars plus one space, so 15 scalars come before the name, whatever the name's
// length or encoding.
TEST(VerdictBlock, NameStartsAtColumnSixteenForEveryVerdict) {
  for (Verdict v : kAllVerdicts) {
    // The accented name checks that padding counts scalars rather than bytes; the long name checks
    // that the name is printed whole, followed by the ecosystem.
    for (std::string name : {"x", "\u00e9l\u00e8ve", "a-very-long-package-name-indeed"}) {
      VerdictBundle b = bundle(v, Action::Warn, 0.5f);
      b.name = name;
      b.ecosystem = Ecosystem::Maven;
      const std::string block = verdict_block(b);
      const std::size_t at = block.find(name);
      ASSERT_NE(at, std::string::npos);
      EXPECT_EQ(scalar_count(std::string_view(block).substr(0, at)), 15u);
      EXPECT_EQ(block.substr(at, block.find('\n') - at), name + "  (maven)");
    }
  }
}

// Points standard output at a pipe for the duration of one call.
class StdoutToPipe {
 public:
  // Flushes first so text already buffered in stdout goes to the real output and not into the
  // pipe.
  StdoutToPipe() {
    std::fflush(stdout);
    // Keeps a copy of the real stdout for restore; once fds_[1] is closed, the pipe's write end
    // lives only as descriptor 1.
    saved_ = ::dup(STDOUT_FILENO);
    EXPECT_EQ(::pipe(fds_), 0);
    ::dup2(fds_[1], STDOUT_FILENO);
    ::close(fds_[1]);
  }
  ~StdoutToPipe() {
    restore();
    ::close(fds_[0]);
  }
  // Setting saved_ to -1 makes any later call, such as the one from the destructor after drain, do
  // nothing.
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  // Restoring first closes the last write end of the pipe, so the read loop stops at end of file
  // instead of blocking.
  std::string drain() {
    restore();
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    return out;
  }
  // With no reader left, the next write to stdout fails with EPIPE.
  void close_reader() {
    ::close(fds_[0]);
    fds_[0] = ::dup(STDIN_FILENO);  // keeps the destructor's close harmless
  }

 private:
  int saved_ = -1;
  int fds_[2] = {-1, -1};
};

TEST(PrintVerdict, WritesTheBlockToStdout) {
  const VerdictBundle b = bundle(Verdict::Unknown, Action::Warn, 0.0f);
  StdoutToPipe pipe;
  const Status written = print_verdict(b);
  const std::string out = pipe.drain();
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(out, verdict_block(b));
}

TEST(PrintVerdict, ReturnsTheSystemsErrorWhenStdoutIsClosed) {
  std::signal(SIGPIPE, SIG_IGN);  // as main does
  StdoutToPipe pipe;
  pipe.close_reader();
  const Status written = print_verdict(bundle(Verdict::Real, Action::Allow, 1.0f));
  // Puts the real stdout back before the assertions so their messages are not written into the
  // pipe that has no reader.
  pipe.restore();
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().text(), "Broken pipe");
}

}  // namespace
}  // namespace tarnwick
