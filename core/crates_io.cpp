/*
 * Builds the crates.io request for one crate and reads its JSON answer into a PackageRecord.
 * fetch_crates_io performs the request through the caller's session. It passes the answer to
 * read_registry_answer with kRules, which receives crates_io_payload_record as the reader for a
 * body. That reader parses the JSON and fills a CrateInfo through read_payload and read_crate,
 * whose fields are all optional. It then maps them onto a record of an existing crate.
 */
#include "core/crates_io.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "core/util/json_read.hpp"
#include "core/util/time.hpp"

namespace tarnwick {
namespace {

// The status codes kRules lists as absent: only 404.
constexpr int kAbsent[] = {404};
constexpr AnswerRules kRules{Ecosystem::Cargo, "crates.io", "parsing crates.io JSON payload",
                             kAbsent};

struct CrateInfo {
  std::optional<std::string> homepage;
  std::optional<std::uint64_t> downloads;
  std::optional<std::string> created_at;
  std::optional<std::string> repository;
  std::optional<std::uint64_t> recent_downloads;
};

Status read_crate(const json::Node& node, CrateInfo& c) {
  const json::Field fields[] = {
      {"homepage", false,
       [&](const json::Node& v) { return json::read_optional_string(v, c.homepage); }},
      {"downloads", false,
       [&](const json::Node& v) { return json::read_optional_u64(v, c.downloads); }},
      {"created_at", false,
       [&](const json::Node& v) { return json::read_optional_string(v, c.created_at); }},
      {"repository", false,
       [&](const json::Node& v) { return json::read_optional_string(v, c.repository); }},
      {"recent_downloads", false,
       [&](const json::Node& v) { return json::read_optional_u64(v, c.recent_downloads); }},
  };
  return json::read_object(node, "struct CrateInfo", fields);
}

Status read_payload(const json::Node& node, CrateInfo& crate) {
  const json::Field fields[] = {
      {"crate", true, [&](const json::Node& v) { return read_crate(v, crate); }},
  };
  return json::read_object(node, "struct CratesPayload", fields);
}

}  // namespace

HttpRequest crates_io_request(std::string_view base_url, std::string_view name) {
  HttpRequest request;
  request.url = std::string(base_url) + "/api/v1/crates/";
  // The name is appended through append_path_segment rather than plain concatenation after the
  // fixed prefix.
  append_path_segment(request.url, name);
  request.headers.push_back("accept: application/json");
  return request;
}

Result<PackageRecord> crates_io_payload_record(std::string_view name, std::string_view body) {
  auto root = json::parse(body);
  if (!root) return fail(std::move(root.error()));
  CrateInfo crate;
  if (auto ok = read_payload(*root, crate); !ok) return fail(std::move(ok.error()));
  PackageRecord record;
  record.name = std::string(name);
  record.ecosystem = Ecosystem::Cargo;
  record.exists = true;
  // A created_at that does not parse as RFC 3339 leaves the record's date unset rather than
  // failing the record.
  if (crate.created_at) {
    if (auto parsed = parse_rfc3339(*crate.created_at)) record.created_at = *parsed;
  }
  // Recent downloads are preferred; without them the total is used, so recent absent and downloads
  // 5000 give downloads_30d 5000.
  record.downloads_30d = crate.recent_downloads ? crate.recent_downloads : crate.downloads;
  // The repository field is preferred, with homepage as the fallback; both absent leaves the URL
  // unset.
  record.repository_url = crate.repository ? crate.repository : crate.homepage;
  return record;
}

Result<PackageRecord> crates_io_answer_record(std::string_view name, const HttpRequest& request,
                                              HttpResult answer) {
  return read_registry_answer(kRules, name, request, std::move(answer), crates_io_payload_record);
}

Result<PackageRecord> fetch_crates_io(HttpSession& http, const RegistryClient& client,
                                      std::string_view name) {
  const HttpRequest request = crates_io_request(client.base_url, name);
  return crates_io_answer_record(name, request, http.perform(*client.client, request));
}

}  // namespace tarnwick
