#pragma once
// Helpers for driving the LSP server with bytes: framing and in-memory byte streams.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/lsp.hpp"

namespace tarnwick::testing {

// Frames a body as the server's peers do.
inline std::string lsp_frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Hands out a fixed input at most `chunk` bytes per read, then an optional error.
class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string input, std::size_t chunk = 1 << 20,
                        std::optional<std::string> error_at_end = std::nullopt)
      : input_(std::move(input)), chunk_(chunk), error_(std::move(error_at_end)) {}

  Result<std::size_t> read(char* buffer, std::size_t size) override {
    if (pos_ == input_.size() && error_) return fail(*error_);
    const std::size_t n = std::min({size, chunk_, input_.size() - pos_});
    std::copy_n(input_.data() + pos_, n, buffer);
    pos_ += n;
    return n;
  }

 private:
  std::string input_;
  std::size_t chunk_;
  std::optional<std::string> error_;
  std::size_t pos_ = 0;
};

// Collects output, accepting at most `chunk` bytes per write (0 accepts nothing).
class StringSink final : public ByteSink {
 public:
  explicit StringSink(std::size_t chunk = 1 << 20) : chunk_(chunk) {}

  Result<std::size_t> write(std::string_view bytes) override {
    const std::size_t n = std::min(bytes.size(), chunk_);
    out.append(bytes.substr(0, n));
    return n;
  }
  Status flush() override {
    ++flushes;
    return {};
  }

  std::string out;
  int flushes = 0;

 private:
  std::size_t chunk_;
};

}  // namespace tarnwick::testing
