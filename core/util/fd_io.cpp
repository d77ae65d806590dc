/*
 * Reads lines from, and writes whole buffers to, raw descriptors that may be non-blocking.
 * FdLineReader keeps unread bytes between begin_ and end_. read_line consumes them and calls fill
 * only when they run out, so bytes after a newline wait for the next call. Both directions retry
 * EINTR and, on EAGAIN, block in poll until the descriptor is ready.
 */
#include "core/util/fd_io.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick {

namespace {

// Waits on a non-blocking descriptor inherited from the caller until it is ready.
Status wait_ready(int fd, short events) {
  pollfd p{fd, events, 0};
  // A timeout of -1 waits without limit; an interrupted poll is restarted.
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return fail(os_error(errno));
  }
  return {};
}

}  // namespace

Status FdLineReader::fill() {
  while (true) {
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    // A read of 0 leaves end_ at 0, which read_line takes as end of input.
    if (n >= 0) {
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
      return {};
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (auto waited = wait_ready(fd_, POLLIN); !waited) return waited;
      continue;
    }
    return fail(os_error(errno));
  }
}

Result<std::size_t> FdLineReader::read_line(std::string& line) {
  std::size_t appended = 0;
  while (true) {
    if (begin_ == end_) {
      if (auto st = fill(); !st) return std::unexpected(std::move(st.error()));
      // A last line without "\n" is returned with its count; the call after it returns 0.
      if (end_ == 0) return appended;
    }
    const char* start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const void* newline = std::memchr(start, '\n', available);
    // With "ab\ncd" buffered, take is 3 for "ab\n" and begin_ becomes 3. The next call appends
    // "cd", then refills before looking for a newline.
    const std::size_t take =
        newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1
                : available;
    line.append(start, take);
    begin_ += take;
    appended += take;
    if (newline) return appended;
  }
}

Status write_all_fd(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    // A write that accepts nothing from a non-empty buffer would otherwise loop forever.
    if (n == 0) return fail("failed to write whole buffer");
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (auto waited = wait_ready(fd, POLLOUT); !waited) return waited;
      continue;
    }
    return fail(os_error(errno));
  }
  return {};
}

}  // namespace tarnwick
