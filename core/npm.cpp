/*
 * Turns one npm registry package document into a PackageRecord. npm_request escapes the name into
 * one URL path segment, and fetch_npm sends it once. npm_answer_record hands the answer to
 * read_registry_answer with kRules, whose absent statuses are 404, and with npm_payload_record as
 * the body reader. Only the time, repository and homepage members are read. The creation date
 * comes from time.created, and the repository URL comes from repository, or from homepage when
 * repository is absent or null, rewritten by normalize_npm_repository.
 */
#include "core/npm.hpp"

#include <optional>

#include "core/util/json_map.hpp"
#include "core/util/json_read.hpp"
#include "core/util/time.hpp"

namespace tarnwick {
namespace {

// These HTTP statuses mean no such package rather than a failure.
constexpr int kAbsent[] = {404};
constexpr AnswerRules kRules{Ecosystem::Npm, "npm registry", "parsing npm JSON payload", kAbsent};

// The repository field: a plain text, or an object whose url may be missing.
struct NpmRepository {
  // is_text picks which member holds the value: "text" for the string form, "url" for the object
  // form.
  bool is_text = false;
  std::string text;
  std::optional<std::string> url;
};

struct NpmPayload {
  // Borrows the time object inside the parsed tree, so it is valid only while that tree lives, as
  // within npm_payload_record.
  const json::Node* time = nullptr;
  std::optional<NpmRepository> repository;
  std::optional<std::string> homepage;
};

// A null repository leaves "out" empty, which lets homepage stand in. A string becomes the text
// form, and an object becomes the object form with an optional url. Any other kind, or an object
// the reader rejects, fails with the untagged-enum message at the node's end, and the object
// reader's own error is dropped.
Status read_repository(const json::Node& node, std::optional<NpmRepository>& out) {
  if (node.kind == json::Kind::Null) return {};
  NpmRepository repo;
  if (node.kind == json::Kind::String) {
    repo.is_text = true;
    repo.text = node.string;
    out = std::move(repo);
    return {};
  }
  if (node.kind == json::Kind::Object) {
    const json::Field fields[] = {
        {"url", false,
         [&](const json::Node& v) { return json::read_optional_string(v, repo.url); }},
    };
    if (json::read_object(node, "struct variant NpmRepository::Object", fields)) {
      out = std::move(repo);
      return {};
    }
  }
  return fail(
      json::error_at("data did not match any variant of untagged enum NpmRepository", node.end));
}

Status read_payload(const json::Node& node, NpmPayload& payload) {
  const json::Field fields[] = {
      {"time", false,
       [&](const json::Node& v) { return json::read_optional_map(v, payload.time); }},
      {"repository", false,
       [&](const json::Node& v) { return read_repository(v, payload.repository); }},
      {"homepage", false,
       [&](const json::Node& v) { return json::read_optional_string(v, payload.homepage); }},
  };
  return json::read_object(node, "struct NpmPayload", fields);
}

std::optional<DateTime> created_at(const json::Node* time) {
  if (time == nullptr) return std::nullopt;
  // last_member picks the last "created" member when there are several. A missing, non-string or
  // non-RFC 3339 value gives no date rather than an error.
  const json::Node* created = json::last_member(*time, "created");
  if (created == nullptr || created->kind != json::Kind::String) return std::nullopt;
  auto parsed = parse_rfc3339(created->string);
  if (!parsed) return std::nullopt;
  return *parsed;
}

std::optional<std::string> repository_candidate(const NpmPayload& payload) {
  // A repository {"type":"git"} without url gives no repository even when a homepage is present.
  // Only an absent or null repository falls back to homepage.
  if (!payload.repository) return payload.homepage;
  if (payload.repository->is_text) return payload.repository->text;
  return payload.repository->url;  // an object without url names no repository
}

}  // namespace

std::string escape_npm_name(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 4);
  // "." and ".." consist only of unreserved bytes, so the loop would copy them unchanged;
  // append_path_segment handles them instead.
  if (name == "." || name == "..") {
    append_path_segment(out, name);
    return out;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '/') {
      out += "%2f";
    } else if (is_unreserved(c) || (c == '@' && i == 0)) {
      out += c;
    } else {
      append_percent_byte(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string normalize_npm_repository(std::string_view repository) {
  if (repository.starts_with("git+")) return std::string(repository.substr(4));
  if (repository.starts_with("git://")) return "https://" + std::string(repository.substr(6));
  return std::string(repository);
}

HttpRequest npm_request(std::string_view base_url, std::string_view name) {
  HttpRequest request;
  request.url = std::string(base_url) + "/" + escape_npm_name(name);
  request.headers.push_back("accept: application/json");
  return request;
}

Result<PackageRecord> npm_payload_record(std::string_view name, std::string_view body) {
  auto root = json::parse(body);
  if (!root) return fail(std::move(root.error()));
  NpmPayload payload;
  if (auto ok = read_payload(*root, payload); !ok) return fail(std::move(ok.error()));
  PackageRecord record;
  record.name = std::string(name);
  record.ecosystem = Ecosystem::Npm;
  // A parsed document always records an existing package.
  record.exists = true;
  record.created_at = created_at(payload.time);
  if (auto candidate = repository_candidate(payload)) {
    record.repository_url = normalize_npm_repository(*candidate);
  }
  return record;
}

Result<PackageRecord> npm_answer_record(std::string_view name, const HttpRequest& request,
                                        HttpResult answer) {
  return read_registry_answer(kRules, name, request, std::move(answer), npm_payload_record);
}

Result<PackageRecord> fetch_npm(HttpSession& http, const RegistryClient& client,
                                std::string_view name) {
  const HttpRequest request = npm_request(client.base_url, name);
  // Exactly one request is performed, and its answer is read whatever its status.
  return npm_answer_record(name, request, http.perform(*client.client, request));
}

}  // namespace tarnwick
