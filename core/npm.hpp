#pragma once
// The npm registry: one package document per name, read into a record.

#include <string>
#include <string_view>

#include "core/records.hpp"
#include "core/registry_client.hpp"
#include "core/util/http.hpp"

namespace tarnwick {

// Escapes a package name as one path segment: "/" becomes "%2f", the leading "@" of a
// scoped name stays, and every other byte outside letters, digits and "-._~" is
// percent-encoded.
std::string escape_npm_name(std::string_view name);
// Rewrites a git repository text as a web URL: drops a leading "git+", else turns a
// leading "git://" into "https://".
std::string normalize_npm_repository(std::string_view repository);

// Builds the GET request of "{base}/{escaped name}" asking for JSON.
HttpRequest npm_request(std::string_view base_url, std::string_view name);
// Turns the answer to `npm_request` into the package's record (404: no such package).
Result<PackageRecord> npm_answer_record(std::string_view name, const HttpRequest& request,
                                        HttpResult answer);
// Reads a package document into the record of an existing package; errors are the JSON
// reader's.
Result<PackageRecord> npm_payload_record(std::string_view name, std::string_view body);
// Fetches one package's record with a single request.
Result<PackageRecord> fetch_npm(HttpSession& http, const RegistryClient& client,
                                std::string_view name);

}  // namespace tarnwick
