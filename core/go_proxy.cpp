/*
 * Asks a Go module proxy whether a module exists. The module path is escaped into the proxy's
 * case-encoded form, and a request for its version list is built. The answer is read through
 * shared registry rules, with 404 and 410 meaning the module is absent. A module that exists gets
 * a record whose repository URL comes from the path when its host is one of the code hosts.
 */
#include "core/go_proxy.hpp"

#include <algorithm>
#include <vector>

#include "core/code_hosts.hpp"

namespace tarnwick {
namespace {

// Statuses that mean the module does not exist, handed to the registry rules.
constexpr int kAbsent[] = {404, 410};
constexpr AnswerRules kRules{Ecosystem::Go, "go proxy", "", kAbsent};

void append_escaped_element(std::string& out, std::string_view element) {
  // "." and ".." go through append_path_segment rather than the bytewise escaping below.
  if (element == "." || element == "..") {
    append_path_segment(out, element);
    return;
  }
  for (char c : element) {
    // Capitals are case-encoded: "BurntSushi" becomes "!burnt!sushi".
    if (c >= 'A' && c <= 'Z') {
      out += '!';
      out += static_cast<char>(c - 'A' + 'a');
    } else if (is_unreserved(c)) {
      out += c;
    } else {
      append_percent_byte(out, static_cast<unsigned char>(c));
    }
  }
}

// The body is ignored; only the module path builds the record.
Result<PackageRecord> module_exists(std::string_view path, std::string_view /*body*/) {
  PackageRecord record;
  record.name = std::string(path);
  record.ecosystem = Ecosystem::Go;
  record.exists = true;
  record.repository_url = go_repository_url(path);
  return record;
}

}  // namespace

std::string escape_go_module_path(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 8);
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    // On the last element `slash` is npos, so `slash - start` wraps around; substr clamps the
    // length and takes the rest of the path.
    append_escaped_element(out, path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

std::optional<std::string> go_repository_url(std::string_view path) {
  std::vector<std::string_view> elements;
  std::size_t start = 0;
  // Splits off only the first three elements: "H/o/r/v2/x" gives H, o, r, and "H/o" gives two,
  // which yields none.
  while (elements.size() < 3) {
    const std::size_t slash = path.find('/', start);
    elements.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (elements.size() < 3) return std::nullopt;
  if (std::find(std::begin(code_hosts), std::end(code_hosts), elements[0]) ==
      std::end(code_hosts)) {
    return std::nullopt;
  }
  return "https://" + std::string(elements[0]) + "/" + std::string(elements[1]) + "/" +
         std::string(elements[2]);
}

HttpRequest go_proxy_request(std::string_view base_url, std::string_view path) {
  HttpRequest request;
  request.url = std::string(base_url) + "/" + escape_go_module_path(path) + "/@v/list";
  // Whether the module exists follows from the status alone.
  request.body = BodyRead::Never;
  return request;
}

Result<PackageRecord> go_proxy_answer_record(std::string_view path, const HttpRequest& request,
                                             HttpResult answer) {
  return read_registry_answer(kRules, path, request, std::move(answer), module_exists);
}

Result<PackageRecord> fetch_go_proxy(HttpSession& http, const RegistryClient& client,
                                     std::string_view path) {
  const HttpRequest request = go_proxy_request(client.base_url, path);
  return go_proxy_answer_record(path, request, http.perform(*client.client, request));
}

}  // namespace tarnwick
