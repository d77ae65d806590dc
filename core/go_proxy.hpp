#pragma once
// The Go module proxy: a module exists when its version list answers with success.

#include <optional>
#include <string>
#include <string_view>

#include "core/records.hpp"
#include "core/registry_client.hpp"
#include "core/util/http.hpp"

namespace tarnwick {

// Escapes a module path for the proxy: each ASCII capital becomes "!" and its lower case,
// "/" separates segments, and every other byte outside letters, digits and "-._~" is
// percent-encoded.
std::string escape_go_module_path(std::string_view path);
// Returns "https://host/owner/repo" for a path on one of the code hosts, else none.
std::optional<std::string> go_repository_url(std::string_view path);

// Builds the GET request of "{base}/{escaped path}/@v/list"; its body is never read.
HttpRequest go_proxy_request(std::string_view base_url, std::string_view path);
// Turns the answer to `go_proxy_request` into the module's record (404 and 410: no such
// module).
Result<PackageRecord> go_proxy_answer_record(std::string_view path, const HttpRequest& request,
                                             HttpResult answer);
// Fetches one module's record with a single request.
Result<PackageRecord> fetch_go_proxy(HttpSession& http, const RegistryClient& client,
                                     std::string_view path);

}  // namespace tarnwick
