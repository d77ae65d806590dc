/*
 * Tests pypi_payload_record, which builds a PackageRecord from a PyPI project document, and
 * fetch_pypi, which requests /pypi/<name>/json from a fake registry. The creation time is the
 * earliest parsable upload time over every file of every release. The repository comes from a
 * project URL label or else the home page. Malformed release entries are skipped, while wrong
 * shapes for info, releases or project_urls fail with line and column.
 */
#include "core/pypi.hpp"

#include <gtest/gtest.h>

#include "support/fake_registry.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Dereferences the parse result, so only valid timestamps may be passed; the optional wrapper lets
// results compare directly with record fields.
std::optional<DateTime> at(const char* text) {
  return *parse_rfc3339(text);
}

TEST(PypiPayload, RecordRules) {
  struct Case {
    const char* label;
    const char* body;
    // Files that are not objects, lack upload_time_iso_8601, hold a non-string or fail to parse
    // are skipped rather than failing the record, and a repeated version key keeps only its last
    // file list.
    std::optional<DateTime> created;
    // A string under Source, source or Repository is taken before home_page; a non-string value is
    // passed over, SOURCE is not matched, and an empty string still counts as found.
    std::optional<std::string> repository;
  } cases[] = {
      {"earliest file of any release",
       R"({"info":{"home_page":null,"project_urls":{"Source":"https://github.com/psf/requests"}},
           "releases":{"2.0":[{"upload_time_iso_8601":"2013-09-24T17:00:00.000000Z"}],
                       "1.0":[{"upload_time_iso_8601":"garbage"},
                              {"upload_time_iso_8601":"2012-12-17T18:00:00Z"}]}})",
       at("2012-12-17T18:00:00Z"), "https://github.com/psf/requests"},
      {"no releases", R"({"info":{"home_page":"https://h"}})", std::nullopt, "https://h"},
      {"empty releases", R"({"info":{},"releases":{}})", std::nullopt, std::nullopt},
      {"nothing parsable",
       R"({"info":{},"releases":{"1":null,"2":{},"3":[1,"x",{},{"upload_time_iso_8601":7},
           {"upload_time":"2020-01-01T00:00:00Z"},{"upload_time_iso_8601":"2020-13-01T00:00:00Z"}]}})",
       std::nullopt, std::nullopt},
      // "10.0" sorts before "9.0" by bytes, so of two equal instants its own offset is kept.
      {"first of equal instants",
       R"({"info":{},"releases":{"9.0":[{"upload_time_iso_8601":"2020-01-01T00:00:00Z"}],
           "10.0":[{"upload_time_iso_8601":"2020-01-01T01:00:00+01:00"}]}})",
       at("2020-01-01T01:00:00+01:00"), std::nullopt},
      {"repeated version keeps its last list",
       R"({"info":{},"releases":{"1":[{"upload_time_iso_8601":"2001-01-01T00:00:00Z"}],
           "1":[{"upload_time_iso_8601":"2005-01-01T00:00:00Z"}]}})",
       at("2005-01-01T00:00:00Z"), std::nullopt},
      {"non-string Source passed over",
       R"({"info":{"project_urls":{"Source":5,"Repository":"https://r","Homepage":"https://h"}}})",
       std::nullopt, "https://r"},
      {"labels are case-sensitive",
       R"({"info":{"home_page":"https://home","project_urls":{"SOURCE":"https://x","source":"https://s"}}})",
       std::nullopt, "https://s"},
      {"no label: home page",
       R"({"info":{"home_page":"https://home","project_urls":{"Docs":"d"}}})", std::nullopt,
       "https://home"},
      {"empty home page counts", R"({"info":{"home_page":""}})", std::nullopt, ""},
      {"empty label value counts",
       R"({"info":{"home_page":"https://home","project_urls":{"Repository":""}}})", std::nullopt,
       ""},
      {"null project_urls", R"({"info":{"project_urls":null,"home_page":"h"},"extra":[1]})",
       std::nullopt, "h"},
  };
  for (const auto& c : cases) {
    auto r = pypi_payload_record("Requests", c.body);
    ASSERT_TRUE(r.has_value()) << c.label << ": " << r.error().text();
    EXPECT_EQ(r->name, "Requests") << c.label;
    EXPECT_EQ(r->ecosystem, Ecosystem::Pypi);
    EXPECT_TRUE(r->exists);
    EXPECT_EQ(r->created_at, c.created) << c.label;
    EXPECT_EQ(r->repository_url, c.repository) << c.label;
    EXPECT_EQ(r->downloads_30d, std::nullopt);
    // Downloads, star-jacking and provenance are never filled from this payload.
    EXPECT_EQ(r->starjacked, std::nullopt);
    EXPECT_EQ(r->provenance_verified, std::nullopt);
  }
}

TEST(PypiPayload, ReaderErrors) {
  // An absent releases is allowed but an explicit null is rejected, info is required, and any text
  // after the document is refused.
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "missing field `info` at line 1 column 2"},
      {R"({"info":"x"})",
       "invalid type: string \"x\", expected struct PypiInfo at line 1 column 11"},
      {R"({"info":{"home_page":"a","home_page":"b"}})",
       "duplicate field `home_page` at line 1 column 36"},
      {R"({"info":{},"releases":null})", "invalid type: null, expected a map at line 1 column 26"},
      {R"({"info":{"project_urls":[]}})",
       "invalid type: sequence, expected a map at line 1 column 26"},
      {R"({"info":{}} {})", "trailing characters at line 1 column 13"},
  };
  for (const auto& [body, text] : cases) {
    auto r = pypi_payload_record("x", body);
    ASSERT_FALSE(r.has_value()) << body;
    EXPECT_EQ(r.error().text(), text) << body;
  }
}

TEST(PypiProtocol, AnswersThroughTheRegistry) {
  testing::FakeRegistry registry;
  auto http = std::make_unique<HttpSession>();
  RegistryClient client{registry.base_url(),
                        std::make_shared<HttpClient>(HttpClient{"tarnwick/1.0.1", 5000ms})};
  registry.answer("/pypi/requests/json", testing::json_answer(testing::pypi_document(
                                             "2011-02-14T00:00:00Z", "https://s")));
  registry.answer("/pypi/teapot/json", testing::status_answer(418));
  // The redirect is followed and the record keeps the name that was asked for, not the name of the
  // target.
  registry.answer("/pypi/moved/json", testing::redirect_answer(301, "/pypi/requests/json"));
  registry.answer("/pypi/broken/json", testing::json_answer("{\"releases\":{}}"));

  auto found = fetch_pypi(*http, client, "requests");
  ASSERT_TRUE(found.has_value()) << found.error().text();
  EXPECT_TRUE(found->exists);
  EXPECT_EQ(found->created_at, at("2011-02-14T00:00:00Z"));
  EXPECT_EQ(found->repository_url, "https://s");

  auto moved = fetch_pypi(*http, client, "moved");
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->name, "moved");
  EXPECT_TRUE(moved->exists);

  auto absent = fetch_pypi(*http, client, "nope");
  ASSERT_TRUE(absent.has_value());
  // An unanswered name yields a record with only the name, ecosystem and exists false set.
  EXPECT_EQ(*absent, (PackageRecord{"nope", Ecosystem::Pypi, false}));

  EXPECT_EQ(fetch_pypi(*http, client, "teapot").error().text(),
            "PyPI returned unexpected status 418 I'm a teapot for teapot");
  // Payload errors get a fixed context prefix; column 15 is the closing brace, where the missing
  // info field is noticed.
  EXPECT_EQ(fetch_pypi(*http, client, "broken").error().text(),
            "parsing PyPI JSON payload: missing field `info` at line 1 column 15");
  EXPECT_EQ(registry.requests().front().header("accept"), "*/*");  // no accept of its own
}

}  // namespace
}  // namespace tarnwick
