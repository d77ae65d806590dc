#pragma once
// What the four registry protocols share: the client of one registry, path segments that
// cannot change the request's path, and the reading of an answer's status.

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/records.hpp"
#include "core/util/error.hpp"
#include "core/util/http.hpp"

namespace tarnwick {

// One registry as a look-up sees it: where it lives and the settings of its requests.
struct RegistryClient {
  std::string base_url;  // scheme and host only, no trailing "/"
  std::shared_ptr<const HttpClient> client;
};

// How one registry's answers read.
struct AnswerRules {
  Ecosystem ecosystem;
  std::string_view registry;         // "PyPI": opens the unexpected-status message
  std::string_view payload_context;  // "parsing PyPI JSON payload"; empty when no body is read
  std::span<const int> absent;       // statuses that mean the package does not exist
};

// Reads a success answer's body into the record of an existing package.
using PayloadReader = Result<PackageRecord> (*)(std::string_view name, std::string_view body);

// Appends `text` as one path segment: every byte outside letters, digits and "-._~" is
// percent-encoded, and so are the dots of a segment made of dots alone ("." or "..").
void append_path_segment(std::string& out, std::string_view text);
// Appends one byte as "%XX" with upper-case hex digits.
void append_percent_byte(std::string& out, unsigned char byte);
// Returns true for the bytes a path segment may carry as they are.
bool is_unreserved(char c);

// Returns the record of a name its registry does not know: every fact none.
PackageRecord absent_record(std::string_view name, Ecosystem ecosystem);

// Turns an answer into a record: a transport failure fails with "requesting {url}", an absent
// status gives `absent_record`, a status outside 2xx fails with "{registry} returned
// unexpected status {status} for {name}", and a success goes to `read_payload`, whose
// failures (and body read failures) carry the payload context.
Result<PackageRecord> read_registry_answer(const AnswerRules& rules, std::string_view name,
                                           const HttpRequest& request, HttpResult answer,
                                           PayloadReader read_payload);

}  // namespace tarnwick
