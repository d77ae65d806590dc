/*
 * Tests the crates.io look-up: how a JSON body becomes a PackageRecord, the exact reader errors
 * for malformed bodies, and the whole request path through a fake registry. The payload tests call
 * crates_io_payload_record directly. The protocol test points a RegistryClient at the fake's base
 * URL and checks which answers give a record, a non-existent package, or an error.
 */
#include "core/crates_io.hpp"

#include <gtest/gtest.h>

#include "support/fake_registry.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

TEST(CratesPayload, RecordRules) {
  // Each case gives a body and the expected downloads_30d, repository_url and whether created_at
  // was set.
  struct Case {
    const char* body;
    std::optional<std::uint64_t> downloads;
    std::optional<std::string> repository;
    bool has_created;
  } cases[] = {
      {R"({"crate":{"recent_downloads":0,"downloads":5000}})", 0, std::nullopt, false},
      {R"({"crate":{"recent_downloads":null,"downloads":5000}})", 5000, std::nullopt, false},
      {R"({"crate":{"downloads":18446744073709551615}})", 18446744073709551615ull, std::nullopt,
       false},
      {R"({"crate":{}})", std::nullopt, std::nullopt, false},
      {R"({"crate":{"repository":"https://r","homepage":"https://h"}})", std::nullopt, "https://r",
       false},
      {R"({"crate":{"repository":null,"homepage":"https://h"}})", std::nullopt, "https://h", false},
      {R"({"crate":{"created_at":"2014-11-11T00:00:00.123456+00:00"},"versions":[1]})",
       std::nullopt, std::nullopt, true},
      {R"({"crate":{"created_at":"last tuesday"}})", std::nullopt, std::nullopt, false},
      {R"({"crate":{"created_at":null}})", std::nullopt, std::nullopt, false},
  };
  // The cases pin these rules. recent_downloads is used when present, even at 0, and downloads
  // only when it is absent or null, and the largest u64 fits. repository wins over homepage, which
  // is used only when repository is null. A null or non-RFC 3339 created_at leaves the field empty
  // instead of failing, and extra keys such as versions are ignored.
  for (const auto& c : cases) {
    auto r = crates_io_payload_record("serde", c.body);
    // ASSERT keeps the dereferences below from touching an error; the streamed error text shows
    // why a body was refused.
    ASSERT_TRUE(r.has_value()) << c.body << ": " << r.error().text();
    // For all these bodies the name and ecosystem come from the arguments and the record says the
    // crate exists.
    EXPECT_EQ(r->name, "serde");
    EXPECT_EQ(r->ecosystem, Ecosystem::Cargo);
    EXPECT_TRUE(r->exists);
    EXPECT_EQ(r->downloads_30d, c.downloads) << c.body;
    EXPECT_EQ(r->repository_url, c.repository) << c.body;
    EXPECT_EQ(r->created_at.has_value(), c.has_created) << c.body;
  }
  // A plain Z timestamp must give exactly what parse_rfc3339 gives for the same text, not just
  // some value.
  EXPECT_EQ(crates_io_payload_record("x", R"({"crate":{"created_at":"2014-11-11T00:00:00Z"}})")
                ->created_at,
            *parse_rfc3339("2014-11-11T00:00:00Z"));
}

TEST(CratesPayload, ReaderErrors) {
  // Each error text names the problem and the line and column where reading stopped; the empty
  // body reports column 0.
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "missing field `crate` at line 1 column 2"},
      {R"({"crate":{"downloads":-1}})",
       "invalid value: integer `-1`, expected u64 at line 1 column 24"},
      {R"({"crate":{"recent_downloads":1.5}})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 32"},
      {R"({"crate":"serde"})",
       "invalid type: string \"serde\", expected struct CrateInfo at line 1 column 16"},
      {R"({"crate":{},"crate":{}})", "duplicate field `crate` at line 1 column 19"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [body, text] : cases) {
    auto r = crates_io_payload_record("x", body);
    ASSERT_FALSE(r.has_value()) << body;
    EXPECT_EQ(r.error().text(), text) << body;
  }
}

TEST(CratesProtocol, AnswersThroughTheRegistry) {
  // The fake serves fixed answers per path; the client is pointed at its base URL with a 5000 ms
  // timeout.
  testing::FakeRegistry registry;
  HttpSession http;
  RegistryClient client{registry.base_url(),
                        std::make_shared<HttpClient>(HttpClient{"agent", 5000ms})};
  testing::FakeAnswer gz = testing::json_answer(
      testing::crates_document("2014-12-05T20:20:39Z", 42, "https://github.com/serde-rs/serde"));
  // The serde answer is gzip-compressed, so the fetch must decompress the body before parsing it.
  gz.gzip = true;
  registry.answer("/api/v1/crates/serde", gz);
  registry.answer("/api/v1/crates/busy", testing::status_answer(503));
  // A JSON array is valid JSON but not a crate document, so this fetch must fail in the payload
  // step.
  registry.answer("/api/v1/crates/bare", testing::json_answer("[]"));

  auto serde = fetch_crates_io(http, client, "serde");
  ASSERT_TRUE(serde.has_value()) << serde.error().text();
  EXPECT_EQ(serde->downloads_30d, 42u);
  EXPECT_EQ(serde->repository_url, "https://github.com/serde-rs/serde");
  // The last request the fake received must have asked for JSON.
  EXPECT_EQ(registry.requests().back().header("accept"), "application/json");

  // No answer is registered for this name; the fetch still succeeds and reports a package that
  // does not exist.
  EXPECT_FALSE(fetch_crates_io(http, client, "nope")->exists);
  // A 503 is an error, not a missing package, and the message carries the status, its reason
  // phrase and the crate name.
  EXPECT_EQ(fetch_crates_io(http, client, "busy").error().text(),
            "crates.io returned unexpected status 503 Service Unavailable for busy");
  auto bare = fetch_crates_io(http, client, "bare");
  ASSERT_FALSE(bare.has_value());
  // Only the outermost context of the error chain is checked, so the inner reader message may
  // change freely.
  EXPECT_EQ(bare.error().outermost_message(), "parsing crates.io JSON payload");
}

}  // namespace
}  // namespace tarnwick
