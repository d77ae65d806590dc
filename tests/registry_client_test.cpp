/*
 * Checks how registry fetchers build request paths and report failures, against a local fake
 * registry. append_path_segment percent-encodes a package name so it stays one path segment. The
 * fetcher for each ecosystem takes a shared HttpSession and a RegistryClient that carries the base
 * URL and a shared HttpClient with its timeout. Errors are checked by their outermost and root
 * messages, which show whether a failure happened while requesting or while parsing.
 */
#include "core/registry_client.hpp"

#include <gtest/gtest.h>

#include "core/crates_io.hpp"
#include "core/go_proxy.hpp"
#include "core/npm.hpp"
#include "core/pypi.hpp"
#include "support/fake_registry.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Only letters, digits and -._~ pass through; everything else, including % itself, becomes %XX
// with upper-case hex. The names . and .. are encoded whole as %2E, since as bare segments they
// would move the path, while ... is left alone.
TEST(PathSegment, EncodesAllButUnreserved) {
  const std::pair<const char*, const char*> cases[] = {
      {"requests", "requests"},
      {"Django_REST-x.y~z", "Django_REST-x.y~z"},
      {"a/b", "a%2Fb"},
      {"x?y", "x%3Fy"},
      {"x#y", "x%23y"},
      {"%41", "%2541"},
      {"a b", "a%20b"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"...", "..."},
      {"\xC3\xA9", "%C3%A9"},
      {"a\nb", "a%0Ab"},
  };
  for (const auto& [in, out] : cases) {
    std::string s;
    append_path_segment(s, in);
    EXPECT_EQ(s, out) << in;
  }
}

TEST(PathSegment, HostileNamesReachTheServerAsOneSegment) {
  testing::FakeRegistry registry;
  HttpSession http;
  RegistryClient client{registry.base_url(),
                        std::make_shared<HttpClient>(HttpClient{"agent", 5000ms})};
  struct Registry {
    Result<PackageRecord> (*fetch)(HttpSession&, const RegistryClient&, std::string_view);
    std::string prefix, suffix;
  } registries[] = {
      {fetch_pypi, "/pypi/", "/json"},
      {fetch_npm, "/", ""},
      {fetch_crates_io, "/api/v1/crates/", ""},
      {fetch_go_proxy, "/", "/@v/list"},
  };
  // None of these names is registered with the fake. Each fetch must therefore report a record
  // with exists false, the original name, and exactly one request.
  const char* names[] = {"a/b", "x?y", "x#y", "%41", "a b", "..", "."};
  for (const auto& r : registries) {
    for (const char* name : names) {
      registry.clear_requests();
      auto record = r.fetch(http, client, name);
      ASSERT_TRUE(record.has_value()) << name << ": " << record.error().text();
      EXPECT_FALSE(record->exists);  // none of them is answered: all reach the 404 fallback
      EXPECT_EQ(record->name, name);
      const auto seen = registry.requests();
      ASSERT_EQ(seen.size(), 1u) << name;
      // A Go module path keeps its "/" separators; everywhere else the name is one segment.
      const bool go = r.suffix == "/@v/list";
      // The Go proxy keeps the slash, so a/b is requested as a nested module path.
      if (go && std::string_view(name) == "a/b") {
        EXPECT_EQ(seen[0].target, "/a/b/@v/list");
        continue;
      }
      // The decoded path must equal the raw name. The raw target between prefix and suffix must
      // contain no /, ? or #, so the name cannot have split the path or started a query or
      // fragment.
      EXPECT_EQ(seen[0].path, r.prefix + name + r.suffix) << seen[0].target;
      const std::string segment = seen[0].target.substr(
          r.prefix.size(), seen[0].target.size() - r.prefix.size() - r.suffix.size());
      EXPECT_EQ(segment.find_first_of("/?#"), std::string::npos) << seen[0].target;
    }
  }
}

// The client times out after 300 ms. The late answer sends nothing for 3 s, so the request itself
// fails. The stalled answer has no delay but then stalls for 3 s, so the timeout surfaces under
// the payload-parsing context.
TEST(RegistryAnswer, TransportAndPayloadContexts) {
  testing::FakeRegistry registry;
  HttpSession http;
  RegistryClient client{registry.base_url(),
                        std::make_shared<HttpClient>(HttpClient{"agent", 300ms})};
  testing::FakeAnswer late = testing::json_answer("{\"info\":{}}");
  late.delay = 3000ms;
  registry.answer("/pypi/late/json", late);
  testing::FakeAnswer stalled = late;
  stalled.delay = 0ms;
  stalled.stall = 3000ms;
  registry.answer("/pypi/stalled/json", stalled);

  auto l = fetch_pypi(http, client, "late");
  ASSERT_FALSE(l.has_value());
  EXPECT_EQ(l.error().outermost_message(), "requesting " + registry.base_url() + "/pypi/late/json");
  auto s = fetch_pypi(http, client, "stalled");
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().outermost_message(), "parsing PyPI JSON payload");
  EXPECT_NE(s.error().root_message().find("timed out"), std::string::npos);

  // Port 1 on loopback refuses the connection. The error carries only the requesting context, with
  // no parsing context added.
  RegistryClient closed{"http://127.0.0.1:1", client.client};
  auto c = fetch_npm(http, closed, "left-pad");
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().outermost_message(), "requesting http://127.0.0.1:1/left-pad");
  EXPECT_EQ(c.error().contexts().size(), 1u);
}

}  // namespace
}  // namespace tarnwick
