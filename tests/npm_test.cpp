/*
 * Tests npm metadata handling: normalize_npm_repository rewrites repository text,
 * npm_payload_record turns a registry document into a PackageRecord, and fetch_npm asks a fake
 * registry over HTTP and maps the reply. Odd values that the record rules tolerate yield empty
 * fields. Shapes the reader rejects fail with an error text carrying line and column.
 */
#include "core/npm.hpp"

#include <gtest/gtest.h>

#include "support/fake_registry.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

TEST(NpmRepositoryText, NormalisedOnce) {
  const std::pair<const char*, const char*> cases[] = {
      {"git+https://github.com/a/b.git", "https://github.com/a/b.git"},
      {"git://github.com/a/b", "https://github.com/a/b"},
      {"git+ssh://git@github.com/a/b.git", "ssh://git@github.com/a/b.git"},
      {"git+git://github.com/a/b", "git://github.com/a/b"},
      {"GIT+https://x", "GIT+https://x"},
      {"github:a/b", "github:a/b"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_npm_repository(in), out) << in;
}

TEST(NpmPayload, RecordRules) {
  const auto created = *parse_rfc3339("2010-12-29T19:38:25.450Z");
  struct Case {
    const char* body;
    // Only a time.created string that parses as RFC 3339 sets this; a number, unparsable text,
    // only a modified time, or a null time gives none rather than an error.
    std::optional<DateTime> created;
    // A repository string or an object's string url is used; an object without a string url gives
    // none even when a homepage exists, because homepage is used only when repository is absent or
    // null, and homepage is normalised too.
    std::optional<std::string> repository;
  } cases[] = {
      {"{}", std::nullopt, std::nullopt},
      {R"({"time":{"created":"2010-12-29T19:38:25.450Z","modified":"x"}})", created, std::nullopt},
      {R"({"time":{"modified":"2010-12-29T19:38:25.450Z"}})", std::nullopt, std::nullopt},
      {R"({"time":{"created":5}})", std::nullopt, std::nullopt},
      {R"({"time":{"created":"yesterday"}})", std::nullopt, std::nullopt},
      {R"({"time":null,"repository":"git+https://github.com/a/b.git"})", std::nullopt,
       "https://github.com/a/b.git"},
      {R"({"repository":{"type":"git","url":"git://github.com/a/b"},"homepage":"https://h"})",
       std::nullopt, "https://github.com/a/b"},
      {R"({"repository":{"type":"git"},"homepage":"https://h"})", std::nullopt, std::nullopt},
      {R"({"repository":{"url":null},"homepage":"https://h"})", std::nullopt, std::nullopt},
      {R"({"homepage":"git+https://h/p"})", std::nullopt, "https://h/p"},
      {R"({"repository":null,"homepage":"https://h"})", std::nullopt, "https://h"},
  };
  for (const auto& c : cases) {
    auto r = npm_payload_record("left-pad", c.body);
    ASSERT_TRUE(r.has_value()) << c.body << ": " << r.error().text();
    EXPECT_EQ(r->name, "left-pad");
    EXPECT_EQ(r->ecosystem, Ecosystem::Npm);
    EXPECT_TRUE(r->exists);
    EXPECT_EQ(r->created_at, c.created) << c.body;
    EXPECT_EQ(r->repository_url, c.repository) << c.body;
    // Download counts never come from this payload.
    EXPECT_EQ(r->downloads_30d, std::nullopt);
  }
}

TEST(NpmPayload, ReaderErrors) {
  const std::string untagged = "data did not match any variant of untagged enum NpmRepository";
  // A repository that is neither a string nor an object with one string url, including one with a
  // repeated url key, matches no accepted form and fails the whole record.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"repository":5})", untagged + " at line 1 column 15"},
      {R"({"repository":true})", untagged + " at line 1 column 18"},
      {R"({"repository":{"url":7}})", untagged + " at line 1 column 23"},
      {R"({"repository":{"url":"a","url":"b"}})", untagged + " at line 1 column 35"},
      {R"({"homepage":1})", "invalid type: integer `1`, expected a string at line 1 column 13"},
      {R"({"time":"x"})", "invalid type: string \"x\", expected a map at line 1 column 11"},
      {R"({"homepage":"a","homepage":"b"})", "duplicate field `homepage` at line 1 column 26"},
      {R"("x")", "invalid type: string \"x\", expected struct NpmPayload at line 1 column 3"},
  };
  for (const auto& [body, text] : cases) {
    auto r = npm_payload_record("x", body);
    ASSERT_FALSE(r.has_value()) << body;
    EXPECT_EQ(r.error().text(), text) << body;
  }
}

TEST(NpmProtocol, AnswersThroughTheRegistry) {
  testing::FakeRegistry registry;
  auto http = std::make_unique<HttpSession>();
  RegistryClient client{registry.base_url(),
                        std::make_shared<HttpClient>(HttpClient{"tarnwick/1.0.1", 5000ms})};
  // The scoped name's slash is sent encoded as %2f in the request path.
  registry.answer("/@types%2fnode", testing::json_answer(testing::npm_document(
                                        "2016-05-17T18:29:12Z", "git+https://github.com/dt/dt")));
  registry.answer("/left-pad", testing::status_answer(500));

  auto scoped = fetch_npm(*http, client, "@types/node");
  ASSERT_TRUE(scoped.has_value()) << scoped.error().text();
  EXPECT_EQ(scoped->name, "@types/node");
  EXPECT_TRUE(scoped->exists);
  EXPECT_EQ(scoped->repository_url, "https://github.com/dt/dt");
  // Requests to the npm registry ask for JSON explicitly.
  EXPECT_EQ(registry.requests().back().header("accept"), "application/json");

  EXPECT_EQ(fetch_npm(*http, client, "left-pad").error().text(),
            "npm registry returned unexpected status 500 Internal Server Error for left-pad");
  // A name the fake registry has no answer for comes back as a record with exists false, not as an
  // error.
  auto absent = fetch_npm(*http, client, "@nobody/nothing");
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(absent->exists);
  EXPECT_EQ(registry.requests().back().target, "/@nobody%2fnothing");
}

}  // namespace
}  // namespace tarnwick
