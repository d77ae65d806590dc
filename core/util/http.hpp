#pragma once
// HTTP GET transfers driven on the calling thread through one libcurl multi handle.
//
// A session keeps its connections for reuse between transfers; every transfer has one total
// deadline (connecting, TLS, redirects and the body included), follows up to 10 redirects,
// accepts every encoding libcurl can decode and takes proxies from the environment. TLS
// connections verify against the root certificates compiled into the program.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/error.hpp"

namespace tarnwick {

inline constexpr std::chrono::milliseconds default_request_timeout{5000};

// The settings every request of one registry carries.
struct HttpClient {
  std::string user_agent;
  std::chrono::milliseconds timeout = default_request_timeout;
};

// Which answers have their body read; the others end as soon as their headers are in.
enum class BodyRead : std::uint8_t { OnSuccess, Never };

struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;  // "accept: application/json"
  BodyRead body = BodyRead::OnSuccess;
};

struct HttpResponse {
  int status = 0;    // the final status, after redirects
  std::string body;  // decoded; empty when the body was not read
};

// Where a failed transfer stopped: before its final status and headers, or in its body.
enum class HttpStage : std::uint8_t { Request, Body };

struct HttpFailure {
  HttpStage stage;
  Error error;  // libcurl's own message
};

using HttpResult = std::expected<HttpResponse, HttpFailure>;

// Returns the number and standard reason phrase ("500 Internal Server Error"), with
// "<unknown status code>" for a number without one.
std::string status_text(int status);

// Returns how many root certificates the compiled-in store holds, parsing it on first use.
std::size_t root_certificate_count();

// Drives transfers on the calling thread; use one session from one thread at a time.
class HttpSession {
 public:
  using TransferId = std::uint64_t;
  struct Completion {
    TransferId id;
    HttpResult result;
  };

  // Creates a session with an empty connection cache; libcurl is set up on the first start().
  HttpSession();
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Queues a GET transfer; it makes progress only inside wait() or perform().
  Result<TransferId> start(const HttpClient& client, const HttpRequest& request);
  // Drives the queued transfers until at least one completes and returns every completed
  // one; returns nothing when no transfer is queued.
  std::vector<Completion> wait();
  // Returns the number of queued transfers that have not completed yet.
  std::size_t active() const;
  // Runs one transfer to completion; completions of other transfers are kept for wait().
  HttpResult perform(const HttpClient& client, const HttpRequest& request);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick
