/*
 * Tests write_all on real descriptors: a pipe whose reader is closed, the /dev/full device, and a
 * non-blocking pipe that a forked child fills while the parent drains it. A failure comes back as
 * an Error that carries the system's message and no context. A full non-blocking pipe must not
 * count as a failure.
 */
#include "cli/output.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(WriteAll, ReportsAClosedPipeWithTheSystemsText) {
  // With SIGPIPE ignored, the write fails with EPIPE instead of killing the test process.
  std::signal(SIGPIPE, SIG_IGN);  // as main does
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  auto written = write_all(fds[1], "hello\n");
  ::close(fds[1]);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().text(), "Broken pipe");
  EXPECT_TRUE(written.error().contexts().empty());
}

TEST(WriteAll, ReportsAFullDevice) {
  const int fd = ::open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "/dev/full is not available";
  auto written = write_all(fd, "x");
  ::close(fd);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().text(), "No space left on device");
}

TEST(WriteAll, WaitsOnANonBlockingPipeInsteadOfFailing) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  const std::string text(1 << 20, 'y');  // far more than the pipe holds
  std::string read_back;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    // The child's exit status carries write_all's result back to the parent, 0 on success.
    _exit(write_all(fds[1], text).has_value() ? 0 : 1);
  }
  ::close(fds[1]);
  char buffer[65536];
  // The read loop ends at end of file only after the child has exited and closed its end, so the
  // size check below sees every byte the child wrote.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) read_back.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_back.size(), text.size());
}

}  // namespace
}  // namespace tarnwick
