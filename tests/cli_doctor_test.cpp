/*
 * Tests run_doctor_demos, which resolves the four doctor_demos in order and returns an exit code.
 * It writes a banner, then a caption and verdict block for each demo, then a closing line. The
 * DoctorRun fixture passes a factory that builds a lookup over the FakeRegistry and a writer that
 * appends to out. The tests compare the whole transcript, the exit code and how many lookups were
 * built. A failure from the factory, a lookup or a write stops the run and is returned.
 */
#include "cli/doctor.hpp"

#include <gtest/gtest.h>

#include "cli/render.hpp"
#include "support/fake_registry.hpp"

namespace tarnwick {
namespace {

using testing::FakeRegistry;

// Runs the demos against the fake registry and keeps what they write.
class DoctorRun : public ::testing::Test {
 protected:
  // Every target not registered through exists answers 404, so unregistered demo names come out as
  // missing.
  DoctorRun() { registry.answer_others(testing::status_answer(404)); }

  void exists(const std::string& pypi_name) {
    registry.answer("/pypi/" + pypi_name + "/json", testing::json_answer("{\"info\":{}}"));
  }

  Result<std::uint8_t> run(const MorvikDb& db) {
    return run_doctor_demos(
        db,
        [&]() -> Result<Lookup> {
          ++lookups_built;
          return testing::fake_lookup(registry);
        },
        [&](std::string_view text) -> Status {
          out += text;
          return {};
        });
  }

  FakeRegistry registry;
  std::string out;
  int lookups_built = 0;
};

// Every run against the bootstrap snapshot starts with this banner.
const std::string kBanner =
    "\n  Tarnwick doctor \u2014 running 4 canonical demos\n"
    "  Morvik-DB snapshot: 2026-05-03-bootstrap\n\n";

TEST_F(DoctorRun, WorkingRegistriesPrintFourCaptionedVerdictsAndBlock) {
  exists("huggingface-cli");
  exists("reqests");
  exists("requests");
  auto code = run(bootstrap_morvik_db());
  ASSERT_TRUE(code) << code.error().text();
  // Exit code 2 comes from the Block actions, and one lookup is built per demo.
  EXPECT_EQ(*code, 2);
  EXPECT_EQ(lookups_built, 4);
  // Demos print in a fixed order, each caption line before its verdict block and a blank line
  // after it.
  EXPECT_EQ(out, kBanner +
                     "  MORVIK \u2014 a name no attacker has registered yet\n"
                     "\u2717 MORVIK       tarnwick-totally-fake-pkg-12345  (pypi)\n"
                     "  verdict:    Morvik    action: Block    confidence: 0.99\n"
                     "  morvik-db: 2026-05-03-bootstrap\n"
                     "  evidence:\n"
                     "    - registry_existence: pypi reports exists=false\n"
                     "\n"
                     "  SQUATTED \u2014 a security researcher's canonical proof-of-exploit case\n"
                     "\u2717 SQUATTED     huggingface-cli  (pypi)\n"
                     "  verdict:    Squatted    action: Block    confidence: 0.95\n"
                     "  morvik-db: 2026-05-03-bootstrap\n"
                     "  evidence:\n"
                     "    - registry_existence: pypi reports exists=true\n"
                     "    - morvik_db_hit: status=squatted, first_observed=2024-02-13, "
                     "intended_target=huggingface_hub[cli]\n"
                     "  did you mean:\n"
                     "    \u2192 huggingface_hub (confidence 0.85)\n"
                     "    \u2192 huggingface-hub (confidence 0.85)\n"
                     "\n"
                     "  LOOKALIKE \u2014 typosquat of `requests` (edit distance 1)\n"
                     "! LOOKALIKE    reqests  (pypi)\n"
                     "  verdict:    Lookalike    action: Warn    confidence: 0.75\n"
                     "  morvik-db: 2026-05-03-bootstrap\n"
                     "  evidence:\n"
                     "    - registry_existence: pypi reports exists=true\n"
                     "    - lookalike: edit_distance=1 from requests\n"
                     "  did you mean:\n"
                     "    \u2192 requests (confidence 0.70)\n"
                     "\n"
                     "  REAL \u2014 established package, allowed\n"
                     "\u2713 REAL         requests  (pypi)\n"
                     "  verdict:    Real    action: Allow    confidence: 0.90\n"
                     "  risk score: 5 / 100\n"
                     "  morvik-db: 2026-05-03-bootstrap\n"
                     "  evidence:\n"
                     "    - registry_existence: pypi reports exists=true\n"
                     "\n"
                     "  doctor done.\n");
}

TEST_F(DoctorRun, ExitCodeIsTheHighestActionAndCaptionsStandWhateverTheVerdict) {
  // All four demo names exist here, so tarnwick-totally-fake-pkg-12345 is found as well.
  for (const DoctorDemo& demo : doctor_demos) exists(std::string(demo.name));
  const MorvikDb empty;  // no entries, no snapshot id
  // With an empty snapshot nothing is squatted, so the highest action is the lookalike's Warn,
  // which gives exit code 1.
  auto code = run(empty);
  ASSERT_TRUE(code) << code.error().text();
  EXPECT_EQ(*code, 1);  // real, real, lookalike, real
  EXPECT_TRUE(
      out.starts_with("\n  Tarnwick doctor \u2014 running 4 canonical demos\n"
                      "  Morvik-DB snapshot: none\n\n"))
      << out;
  // The caption is printed unchanged even though this demo's verdict is now Real.
  EXPECT_NE(out.find("  MORVIK \u2014 a name no attacker has registered yet\n"
                     "\u2713 REAL         tarnwick-totally-fake-pkg-12345  (pypi)\n"),
            std::string::npos)
      << out;
}

TEST_F(DoctorRun, AFailedLookupEndsTheRunAfterTheDemosAlreadyPrinted) {
  struct Case {
    std::string failing;
    std::size_t printed;  // demos printed before the failure
  };
  // tarnwick-totally-fake-pkg-12345 is the first demo, so nothing prints before it fails. reqests
  // is third, so two demos are printed before it.
  const Case cases[] = {{"tarnwick-totally-fake-pkg-12345", 0}, {"reqests", 2}};
  for (const Case& c : cases) {
    out.clear();
    registry.answer("/pypi/" + c.failing + "/json", testing::status_answer(500));
    auto code = run(bootstrap_morvik_db());
    ASSERT_FALSE(code);
    EXPECT_TRUE(code.error().text().starts_with("looking up " + c.failing + ": "))
        << code.error().text();
    EXPECT_TRUE(out.starts_with(kBanner));
    std::size_t captions = 0;
    for (const DoctorDemo& demo : doctor_demos) {
      if (out.find(std::string(demo.caption)) != std::string::npos) ++captions;
    }
    EXPECT_EQ(captions, c.printed) << c.failing;
    EXPECT_EQ(out.find("doctor done."), std::string::npos);
    // Restores the 404 so the next case's earlier demos resolve as usual.
    registry.answer("/pypi/" + c.failing + "/json", testing::status_answer(404));
  }
}

TEST_F(DoctorRun, ALookupThatCannotBeBuiltAndAFailedWriteEndTheRun) {
  auto unbuilt = run_doctor_demos(
      bootstrap_morvik_db(), []() -> Result<Lookup> { return fail("no clients"); },
      [](std::string_view) -> Status { return {}; });
  ASSERT_FALSE(unbuilt);
  EXPECT_EQ(unbuilt.error().text(), "constructing lookup: no clients");

  int writes = 0;
  auto unwritten = run_doctor_demos(
      bootstrap_morvik_db(), [&]() -> Result<Lookup> { return testing::fake_lookup(registry); },
      [&](std::string_view) -> Status {
        // The second write fails; its error is returned unchanged and no third write is attempted.
        if (++writes == 2) return fail("Broken pipe");
        return {};
      });
  ASSERT_FALSE(unwritten);
  EXPECT_EQ(unwritten.error().text(), "Broken pipe");
  EXPECT_EQ(writes, 2);
}

}  // namespace
}  // namespace tarnwick
