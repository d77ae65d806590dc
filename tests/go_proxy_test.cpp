/*
 * Checks three pieces of Go module proxy support. The first escapes a module path into the proxy's
 * URL form. The second derives a repository URL from a module path. The third is fetch_go_proxy,
 * which decides from the status of a module's version list, answered by a fake registry, whether
 * the module is present, absent or an error.
 */
#include "core/go_proxy.hpp"

#include <gtest/gtest.h>

#include "support/fake_registry.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Each ASCII capital becomes '!' plus its lower case, as MyOrg gives !my!org. A literal '!' and
// '%' are percent-escaped, so %41 becomes %2541. Each non-ASCII byte, query, fragment or space
// character and the dots of a '..' segment are escaped too. A '/' is kept, even when doubled.
TEST(GoModulePath, CaseEscaped) {
  const std::pair<const char*, const char*> cases[] = {
      {"github.com/MyOrg/Repo", "github.com/!my!org/!repo"},
      {"golang.org/x/net", "golang.org/x/net"},
      {"gopkg.in/yaml.v3", "gopkg.in/yaml.v3"},
      {"example.com/a//b", "example.com/a//b"},
      {"example.com/\xC3\x89t\xC3\xA9", "example.com/%C3%89t%C3%A9"},  // only ASCII capitals
      {"example.com/a?b#c d", "example.com/a%3Fb%23c%20d"},
      {"example.com/%41", "example.com/%2541"},
      {"example.com/x!y", "example.com/x%21y"},
      {"example.com/../evil", "example.com/%2E%2E/evil"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_go_module_path(in), out) << in;
}

// Only the three listed hosts, matched case-sensitively, give a URL. Only the two segments after
// the host are kept, so /v2/sub drops out. An empty owner still counts, while an owner alone,
// another host or an empty path gives nullopt.
TEST(GoRepositoryUrl, CodeHostsWithOwnerAndRepository) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"github.com/gin-gonic/gin", "https://github.com/gin-gonic/gin"},
      {"github.com/a/b/v2/sub", "https://github.com/a/b"},
      {"gitlab.com/group/project", "https://gitlab.com/group/project"},
      {"bitbucket.org/team/repo", "https://bitbucket.org/team/repo"},
      {"github.com/only-owner", std::nullopt},
      {"GitHub.com/a/b", std::nullopt},
      {"golang.org/x/net", std::nullopt},
      {"github.com//b", "https://github.com//b"},
      {"", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(go_repository_url(in), out) << in;
}

TEST(GoProtocol, StatusAloneDecides) {
  testing::FakeRegistry registry;
  HttpSession http;
  RegistryClient client{registry.base_url(),
                        std::make_shared<HttpClient>(HttpClient{"agent", 500ms})};
  testing::FakeAnswer list = testing::json_answer("not json at all\n");
  list.stall = 3000ms;  // the body is never read, so a stalled one does not matter
  registry.answer("/github.com/!my!org/repo/@v/list", list);
  registry.answer("/github.com/a/empty/@v/list", testing::status_answer(200));
  registry.answer("/example.com/gone/@v/list", testing::status_answer(410));
  registry.answer("/example.com/err/@v/list", testing::status_answer(502));

  // The request goes to the escaped !my!org path, while the record keeps the name as given and
  // builds the repository URL from it unescaped.
  auto found = fetch_go_proxy(http, client, "github.com/MyOrg/repo");
  ASSERT_TRUE(found.has_value()) << found.error().text();
  EXPECT_EQ(*found, (PackageRecord{"github.com/MyOrg/repo", Ecosystem::Go, true, std::nullopt,
                                   std::nullopt, "https://github.com/MyOrg/repo"}));
  EXPECT_EQ(registry.requests().back().header("accept"), "*/*");
  EXPECT_TRUE(fetch_go_proxy(http, client, "github.com/a/empty")->exists);

  // A 410 and a path with no registered answer both come back as a record marked absent, not as an
  // error.
  for (const char* absent : {"example.com/gone", "github.com/a/nothing"}) {
    auto r = fetch_go_proxy(http, client, absent);
    ASSERT_TRUE(r.has_value()) << absent;
    EXPECT_EQ(*r, (PackageRecord{absent, Ecosystem::Go, false}));  // no repository either
  }
  // Any other status is an error whose text names the full status line and the module.
  EXPECT_EQ(fetch_go_proxy(http, client, "example.com/err").error().text(),
            "go proxy returned unexpected status 502 Bad Gateway for example.com/err");
}

}  // namespace
}  // namespace tarnwick
