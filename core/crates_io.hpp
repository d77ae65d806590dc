#pragma once
// The crates.io API: one crate document per name, read into a record.

#include <string_view>

#include "core/records.hpp"
#include "core/registry_client.hpp"
#include "core/util/http.hpp"

namespace tarnwick {

// Builds the GET request of "{base}/api/v1/crates/{name}" asking for JSON.
HttpRequest crates_io_request(std::string_view base_url, std::string_view name);
// Turns the answer to `crates_io_request` into the crate's record (404: no such crate).
Result<PackageRecord> crates_io_answer_record(std::string_view name, const HttpRequest& request,
                                              HttpResult answer);
// Reads a crate document into the record of an existing crate; errors are the JSON reader's.
Result<PackageRecord> crates_io_payload_record(std::string_view name, std::string_view body);
// Fetches one crate's record with a single request.
Result<PackageRecord> fetch_crates_io(HttpSession& http, const RegistryClient& client,
                                      std::string_view name);

}  // namespace tarnwick
