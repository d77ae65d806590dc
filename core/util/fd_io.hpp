#pragma once
// Blocking line reads and whole writes on raw file descriptors, for the servers that talk
// over standard input and output.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/util/error.hpp"

namespace tarnwick {

// Reads a descriptor through an 8 KiB buffer.
class FdLineReader {
 public:
  explicit FdLineReader(int fd) : fd_(fd) {}

  // Appends bytes up to and including the next "\n", or up to the end of input, and returns
  // how many were appended (0 at the end of input). Errors are the system's text.
  Result<std::size_t> read_line(std::string& line);

 private:
  Status fill();

  int fd_;
  std::array<char, 8192> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Writes every byte, retrying short, interrupted and would-block writes. A failure is the
// system's text; a write that accepts nothing fails with "failed to write whole buffer".
Status write_all_fd(int fd, std::string_view text);

}  // namespace tarnwick
