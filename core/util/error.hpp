#pragma once
// Errors as values: a root message plus the contexts added on the way out.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

class Error {
 public:
  explicit Error(std::string message) : root_(std::move(message)) {}

  // Adds an outer context ("opening cache") to the chain.
  Error& add_context(std::string context) & {
    contexts_.push_back(std::move(context));
    return *this;
  }
  Error&& add_context(std::string context) && {
    contexts_.push_back(std::move(context));
    return std::move(*this);
  }

  // Returns the innermost message, the one the failure started with.
  const std::string& root_message() const { return root_; }
  // Returns the contexts, innermost first.
  const std::vector<std::string>& contexts() const { return contexts_; }
  // Returns the last context alone, or the root message when there is none.
  const std::string& outermost_message() const {
    return contexts_.empty() ? root_ : contexts_.back();
  }
  // Returns "outermost: ...: root".
  std::string text() const;

 private:
  std::string root_;
  std::vector<std::string> contexts_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// Builds a failed result with a plain message.
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) {
  return std::unexpected<Error>(std::move(error));
}

// Adds a context to a failed result; a success passes through unchanged.
template <class T>
std::expected<T, Error> with_context(std::expected<T, Error>&& result, std::string_view context) {
  if (!result) result.error().add_context(std::string(context));
  return std::move(result);
}

}  // namespace tarnwick

#include <system_error>

namespace tarnwick {

// Builds an error from an operating-system error code; the text is the system's own.
inline Error os_error(const std::error_code& ec) {
  return Error(ec.message());
}
inline Error os_error(int errnum) {
  return os_error(std::error_code(errnum, std::generic_category()));
}

}  // namespace tarnwick
