#pragma once
// A local stand-in for the four registries: an HTTP server on 127.0.0.1 with canned answers
// per request target, so look-ups run end to end without reaching the internet.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/lookup.hpp"

namespace tarnwick::testing {

// One canned answer.
struct FakeAnswer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // extra, e.g. {"Location", "/x"}
  std::chrono::milliseconds delay{0};  // before the status line and headers are sent
  std::chrono::milliseconds stall{0};  // after the first half of the body
  bool gzip = false;                   // send the body gzip-encoded
};

// Builds a 200 answer with a JSON body.
FakeAnswer json_answer(std::string body);
// Builds an answer with a status and an empty body.
FakeAnswer status_answer(int status);
// Builds a redirect to `location` (a path on the same server or a full URL).
FakeAnswer redirect_answer(int status, std::string location);

// What the server saw of one request.
struct SeenRequest {
  std::string target;                               // the raw request target, as sent
  std::string path;                                 // the target's path, percent-decoded
  std::multimap<std::string, std::string> headers;  // names lower-cased
  int remote_port = 0;                              // tells connections apart
  // Returns the first value of a header (name in lower case), or "".
  std::string header(const std::string& name) const;
};

class FakeRegistry {
 public:
  // Starts serving on 127.0.0.1 on a port the system picks; ready when constructed.
  FakeRegistry();
  // Stops the server; answers still waiting are cut short.
  ~FakeRegistry();
  FakeRegistry(const FakeRegistry&) = delete;
  FakeRegistry& operator=(const FakeRegistry&) = delete;

  // Returns "http://127.0.0.1:{port}".
  const std::string& base_url() const;
  // Returns base URLs that send all four registries here.
  RegistryBaseUrls registries() const;

  // Answers requests whose raw target is exactly `target` ("/pypi/requests/json").
  void answer(std::string target, FakeAnswer answer);
  // Answers every target without its own answer (by default a 404 with an empty body).
  void answer_others(FakeAnswer answer);
  // Delays every answer by this much more before its headers.
  void set_delay(std::chrono::milliseconds delay);

  // Returns the requests seen so far, in arrival order.
  std::vector<SeenRequest> requests() const;
  // Returns how many requests arrived.
  std::size_t request_count() const;
  // Returns the largest number of requests that were being answered at once.
  std::size_t max_in_flight() const;
  // Forgets the requests seen and the in-flight maximum.
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Canned registry documents for the common cases.
// A PyPI JSON API document with one release uploaded at `uploaded` and a "Source" URL.
std::string pypi_document(const std::string& uploaded, const std::string& source_url);
// An npm document created at `created` with a repository text.
std::string npm_document(const std::string& created, const std::string& repository);
// A crates.io document with a creation time, recent downloads and a repository.
std::string crates_document(const std::string& created, std::uint64_t recent_downloads,
                            const std::string& repository);

// Builds a look-up whose four registries are `registry`; throws when that fails.
Lookup fake_lookup(const FakeRegistry& registry, std::shared_ptr<Cache> cache = nullptr,
                   std::chrono::milliseconds timeout = default_request_timeout);

}  // namespace tarnwick::testing
