/*
 * Writes text to a descriptor in a loop until every byte is taken, retrying after signals and
 * waiting with poll when a non-blocking descriptor is full; write_stdout and write_stderr only
 * pick the descriptor.
 */
#include "cli/output.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "core/util/error.hpp"

namespace tarnwick {

namespace {

// Waits until a non-blocking descriptor inherited from the caller accepts more bytes.
Status wait_writable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  // A timeout of -1 waits without limit; EINTR restarts the wait.
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return fail(os_error(errno));
  }
  return {};
}

}  // namespace

Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n >= 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (auto waited = wait_writable(fd); !waited) return waited;
      continue;
    }
    return fail(os_error(errno));
  }
  return {};
}

Status write_stdout(std::string_view text) {
  return write_all(STDOUT_FILENO, text);
}

Status write_stderr(std::string_view text) {
  return write_all(STDERR_FILENO, text);
}

}  // namespace tarnwick
