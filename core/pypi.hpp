#pragma once
// The PyPI JSON API: one project document per name, read into a record.

#include <optional>
#include <string_view>

#include "core/records.hpp"
#include "core/registry_client.hpp"
#include "core/util/http.hpp"
#include "core/util/json_read.hpp"
#include "core/util/time.hpp"

namespace tarnwick {

// Lists the project_urls labels that name the source repository, in order of preference.
inline constexpr std::string_view pypi_repository_labels[] = {"Source", "Repository", "Homepage",
                                                              "source", "repository"};

// Builds the GET request of "{base}/pypi/{name}/json".
HttpRequest pypi_request(std::string_view base_url, std::string_view name);
// Turns the answer to `pypi_request` into the project's record (404: no such project).
Result<PackageRecord> pypi_answer_record(std::string_view name, const HttpRequest& request,
                                         HttpResult answer);
// Reads a project document into the record of an existing project; errors are the JSON
// reader's.
Result<PackageRecord> pypi_payload_record(std::string_view name, std::string_view body);
// Returns the earlier of `earliest` and the parsable upload times of one release's files.
std::optional<DateTime> earliest_upload_time(std::optional<DateTime> earliest,
                                             const json::Node& files);
// Fetches one project's record with a single request.
Result<PackageRecord> fetch_pypi(HttpSession& http, const RegistryClient& client,
                                 std::string_view name);

}  // namespace tarnwick
