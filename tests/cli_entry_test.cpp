/*
 * Tests how exit_for maps a command's outcome to the process exit. A numeric code passes through
 * as the status and prints nothing. A failure becomes status 3 and one stderr line made of the
 * program name, the context chain and the root text.
 */
#include "cli/entry.hpp"

#include <gtest/gtest.h>

#include "cli/dispatch.hpp"

namespace tarnwick {
namespace {

TEST(ExitFor, PassesCodesThroughAndPrintsErrorsOnceWithTheirChain) {
  EXPECT_EQ(exit_for(std::uint8_t{0}).status, 0);
  const ProcessExit block = exit_for(std::uint8_t{2});
  EXPECT_EQ(block.status, 2);
  EXPECT_EQ(block.err, "");  // a command's own code prints nothing from main
  EXPECT_EQ(exit_for(std::uint8_t{255}).status, 255);

  const ProcessExit bare = exit_for(fail("unknown ecosystem: perl"));
  EXPECT_EQ(bare.status, 3);
  EXPECT_EQ(bare.err, "tarnwick: unknown ecosystem: perl\n");

  Error chained("No such file or directory (os error 2)");
  chained.add_context("opening cache");
  EXPECT_EQ(exit_for(fail(chained)).err,
            "tarnwick: opening cache: No such file or directory (os error 2)\n");

  Error twice("root");
  // The newest context prints first, so adding "first" and then "second" gives "second: first:
  // root".
  twice.add_context("first").add_context("second");
  EXPECT_EQ(exit_for(fail(twice)).err, "tarnwick: second: first: root\n");
}

}  // namespace
}  // namespace tarnwick
