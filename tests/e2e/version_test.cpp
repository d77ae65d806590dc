/*
 * Runs the built binary with --version and expects exact stdout, empty stderr and exit code 0.
 */
#include <gtest/gtest.h>

#include "support/process.hpp"

using tarnwick::testing::run_process;

TEST(Version, PrintsNameAndVersion) {
  auto r = run_process({TARNWICK_BINARY, "--version"});
  EXPECT_EQ(r.out, "tarnwick 1.0.1\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);
}
