/*
 * Fetches one PyPI project document and turns it into a PackageRecord. pypi_request builds the
 * URL, the HTTP answer goes through read_registry_answer with this file's rules, and
 * pypi_payload_record parses the body. The payload reader keeps only info.home_page,
 * info.project_urls and the releases map, and the last two are pointers to nodes of the root
 * parsed inside pypi_payload_record, so they must not outlive that call. The record's creation
 * time is the earliest parsable upload time over all release files. Its repository URL is the
 * first preferred project_urls label holding a string, or else the home page.
 */
#include "core/pypi.hpp"

#include <map>

#include "core/util/json_map.hpp"

namespace tarnwick {
namespace {

// 404 is the only status in the list handed to read_registry_answer through kRules.
constexpr int kAbsent[] = {404};
constexpr AnswerRules kRules{Ecosystem::Pypi, "PyPI", "parsing PyPI JSON payload", kAbsent};

// Both members are optional in read_info, so a document without them leaves home_page empty and
// project_urls null.
struct PypiInfo {
  std::optional<std::string> home_page;
  const json::Node* project_urls = nullptr;
};

struct PypiPayload {
  PypiInfo info;
  const json::Node* releases = nullptr;
};

Status read_info(const json::Node& node, PypiInfo& info) {
  const json::Field fields[] = {
      {"home_page", false,
       [&](const json::Node& v) { return json::read_optional_string(v, info.home_page); }},
      {"project_urls", false,
       [&](const json::Node& v) { return json::read_optional_map(v, info.project_urls); }},
  };
  return json::read_object(node, "struct PypiInfo", fields);
}

// info is required and releases is not; a missing releases leaves the pointer null, which
// first_upload turns into no creation time.
Status read_payload(const json::Node& node, PypiPayload& payload) {
  const json::Field fields[] = {
      {"info", true, [&](const json::Node& v) { return read_info(v, payload.info); }},
      {"releases", false, [&](const json::Node& v) { return json::read_map(v, payload.releases); }},
  };
  return json::read_object(node, "struct PypiPayload", fields);
}

// Compares whole seconds first and nanoseconds only on a tie: (100 s, 5 ns) is earlier than (100
// s, 9 ns), and (99 s, 999999999 ns) is earlier than (100 s, 0 ns).
bool earlier(const DateTime& a, const DateTime& b) {
  return a.unix_seconds != b.unix_seconds ? a.unix_seconds < b.unix_seconds
                                          : a.nanosecond < b.nanosecond;
}

std::optional<DateTime> first_upload(const json::Node* releases) {
  if (releases == nullptr) return std::nullopt;
  // Versions in byte order of their keys; a repeated key keeps its last value.
  std::map<std::string_view, const json::Node*> by_version;
  for (const json::Member& m : releases->members) by_version[m.key] = &m.value;
  std::optional<DateTime> earliest;
  for (const auto& [version, files] : by_version) {
    // A release whose value is not an array is skipped, and the running minimum is passed through
    // each call so that one value spans all releases.
    if (files->kind == json::Kind::Array) earliest = earliest_upload_time(earliest, *files);
  }
  return earliest;
}

// The order of pypi_repository_labels decides, not document order. For each label the last member
// with that key counts, and a non-string value falls through to the next label.
std::optional<std::string> repository_url(const PypiInfo& info) {
  if (info.project_urls != nullptr) {
    for (std::string_view label : pypi_repository_labels) {
      const json::Node* value = json::last_member(*info.project_urls, label);
      if (value != nullptr && value->kind == json::Kind::String) return value->string;
    }
  }
  return info.home_page;
}

}  // namespace

// Only a strictly earlier time replaces the held value, so equal times keep the first one seen.
std::optional<DateTime> earliest_upload_time(std::optional<DateTime> earliest,
                                             const json::Node& files) {
  for (const json::Node& file : files.items) {
    if (file.kind != json::Kind::Object) continue;
    const json::Node* value = json::last_member(file, "upload_time_iso_8601");
    if (value == nullptr || value->kind != json::Kind::String) continue;
    auto time = parse_rfc3339(value->string);
    if (!time) continue;
    if (!earliest || earlier(*time, *earliest)) earliest = *time;
  }
  return earliest;
}

// The base URL is used as given, so a base ending in "/" gives a doubled slash before "pypi".
HttpRequest pypi_request(std::string_view base_url, std::string_view name) {
  HttpRequest request;
  request.url = std::string(base_url) + "/pypi/";
  append_path_segment(request.url, name);
  request.url += "/json";
  return request;
}

// Any parse or shape error returns before a record is built. On success, exists is always true,
// and the downloads, starjacked and provenance members are not set here.
Result<PackageRecord> pypi_payload_record(std::string_view name, std::string_view body) {
  auto root = json::parse(body);
  if (!root) return fail(std::move(root.error()));
  PypiPayload payload;
  if (auto ok = read_payload(*root, payload); !ok) return fail(std::move(ok.error()));
  PackageRecord record;
  record.name = std::string(name);
  record.ecosystem = Ecosystem::Pypi;
  record.exists = true;
  record.created_at = first_upload(payload.releases);
  record.repository_url = repository_url(payload.info);
  return record;
}

Result<PackageRecord> pypi_answer_record(std::string_view name, const HttpRequest& request,
                                         HttpResult answer) {
  return read_registry_answer(kRules, name, request, std::move(answer), pypi_payload_record);
}

Result<PackageRecord> fetch_pypi(HttpSession& http, const RegistryClient& client,
                                 std::string_view name) {
  const HttpRequest request = pypi_request(client.base_url, name);
  // The request is built first and kept because pypi_answer_record takes it along with the answer.
  return pypi_answer_record(name, request, http.perform(*client.client, request));
}

}  // namespace tarnwick
