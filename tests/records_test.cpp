/*
 * Exercises the record layer: ecosystem name parsing, the text forms of the enums, the indented
 * JSON writer for verdict bundles, shortest float printing, the nlohmann::json form of a bundle,
 * and the compact JSON encoding of package records. Bundle tests build a VerdictBundle by
 * position, push evidence variants and fixes, and compare the writer's output with a golden text.
 * Field order and number formatting are therefore fixed by these strings. The decoder tests pin
 * exact error texts, including line and column.
 */
#include "core/records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/util/json_write.hpp"

namespace tarnwick {
namespace {

// Dereferences without a check, so every text passed here must be valid RFC 3339.
DateTime at(std::string_view text) {
  return *parse_rfc3339(text);
}

// Starts the writer at nesting level zero with a two-space indent. A failed write is recorded as a
// test failure, but the text produced so far is still returned.
std::string bundle_json(const VerdictBundle& b) {
  JsonWriter w("  ", 0);
  EXPECT_TRUE(write_bundle_json(b, w));
  return w.take();
}

// Matching ignores ASCII case and accepts aliases such as pip, js, Rust and java. Nothing is
// trimmed, so a leading space fails. The error repeats the input lower-cased; only ASCII letters
// change, so the leading multi-byte sequence in the last case stays as written. Crates.io is not
// an alias even though crates is.
TEST(ParseEcosystem, AliasesAndErrors) {
  struct Case {
    std::string_view text;
    std::optional<Ecosystem> expected;
    std::string_view error;
  } cases[] = {
      {"PyPI", Ecosystem::Pypi, ""},
      {"PYTHON", Ecosystem::Pypi, ""},
      {"pip", Ecosystem::Pypi, ""},
      {"TypeScript", Ecosystem::Npm, ""},
      {"js", Ecosystem::Npm, ""},
      {"crates", Ecosystem::Cargo, ""},
      {"Rust", Ecosystem::Cargo, ""},
      {"GoLang", Ecosystem::Go, ""},
      {"java", Ecosystem::Maven, ""},
      {"", std::nullopt, "unknown ecosystem: "},
      {" npm", std::nullopt, "unknown ecosystem:  npm"},
      {"Crates.io", std::nullopt, "unknown ecosystem: crates.io"},
      {"\xC3\x89PIP", std::nullopt, "unknown ecosystem: \xC3\x89pip"},
  };
  for (const auto& c : cases) {
    auto r = parse_ecosystem(c.text);
    if (c.expected) {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, *c.expected) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

// Each enum has a wire text in lower case or upper snake case and a separate debug text matching
// the enumerator name. ecosystem_from_id rejects the debug spelling Pypi.
TEST(Texts, EnumTexts) {
  EXPECT_EQ(ecosystem_text(Ecosystem::Maven), "maven");
  EXPECT_EQ(verdict_text(Verdict::KnownMalicious), "KNOWN_MALICIOUS");
  EXPECT_EQ(verdict_debug_text(Verdict::InternalCollision), "InternalCollision");
  EXPECT_EQ(action_text(Action::Block), "BLOCK");
  EXPECT_EQ(action_debug_text(Action::Warn), "Warn");
  EXPECT_EQ(ecosystem_debug_text(Ecosystem::Pypi), "Pypi");
  EXPECT_EQ(ecosystem_from_id("Pypi"), std::nullopt);
}

// Fixes the key order of a bundle and how each evidence kind is written. A timestamp keeps its
// fraction only when it is nonzero: .5 here, none in the next test. Unset optionals print as null,
// and 0.75f prints as 0.75 rather than as a widened double.
TEST(BundleJson, LookalikeGolden) {
  VerdictBundle b{"expresss",
                  Ecosystem::Npm,
                  Verdict::Lookalike,
                  Action::Warn,
                  0.75f,
                  "2026-05-03-bootstrap",
                  {},
                  {},
                  std::nullopt,
                  5};
  DateTime now = at("2026-05-03T12:00:00.5Z");
  b.evidence.push_back(evidence::RegistryExistence{"npm", true, now});
  b.evidence.push_back(evidence::RegistryAge{"npm", 400, now});
  b.evidence.push_back(evidence::Lookalike{"popular-list", 1, "express"});
  b.fixes.push_back({"express", 0.7f});
  EXPECT_EQ(bundle_json(b), R"({
  "name": "expresss",
  "ecosystem": "npm",
  "verdict": "LOOKALIKE",
  "action": "WARN",
  "confidence": 0.75,
  "morvik_db_snapshot": "2026-05-03-bootstrap",
  "evidence": [
    {
      "signal": "registry_existence",
      "source": "npm",
      "exists": true,
      "checked_at": "2026-05-03T12:00:00.5Z"
    },
    {
      "signal": "registry_age",
      "source": "npm",
      "value_days": 400,
      "checked_at": "2026-05-03T12:00:00.5Z"
    },
    {
      "signal": "lookalike",
      "source": "popular-list",
      "edit_distance": 1,
      "compared_to": "express"
    }
  ],
  "fixes": [
    {
      "replacement": "express",
      "confidence": 0.7
    }
  ],
  "explain_url": null,
  "risk_score": 5
})");
}

// morvik_db_hit writes a missing first_observed as null and keeps the intended target text,
// brackets included.
TEST(BundleJson, MorvikGoldenWithDbHit) {
  VerdictBundle b{"huggingface-cli",
                  Ecosystem::Pypi,
                  Verdict::Morvik,
                  Action::Block,
                  0.99f,
                  "2026-05-03-bootstrap+disk:2",
                  {},
                  {},
                  std::nullopt,
                  0};
  DateTime now = at("2026-05-03T12:00:00Z");
  b.evidence.push_back(evidence::RegistryExistence{"pypi", false, now});
  b.evidence.push_back(
      evidence::MorvikDbHit{"morvik-db", "squatted", std::nullopt, "huggingface_hub[cli]", now});
  b.fixes.push_back({"huggingface_hub", 0.9f});
  EXPECT_EQ(bundle_json(b), R"({
  "name": "huggingface-cli",
  "ecosystem": "pypi",
  "verdict": "MORVIK",
  "action": "BLOCK",
  "confidence": 0.99,
  "morvik_db_snapshot": "2026-05-03-bootstrap+disk:2",
  "evidence": [
    {
      "signal": "registry_existence",
      "source": "pypi",
      "exists": false,
      "checked_at": "2026-05-03T12:00:00Z"
    },
    {
      "signal": "morvik_db_hit",
      "source": "morvik-db",
      "status": "squatted",
      "first_observed": null,
      "intended_target": "huggingface_hub[cli]",
      "checked_at": "2026-05-03T12:00:00Z"
    }
  ],
  "fixes": [
    {
      "replacement": "huggingface_hub",
      "confidence": 0.9
    }
  ],
  "explain_url": null,
  "risk_score": 0
})");
}

// A failed lookup becomes UNKNOWN/WARN with confidence 0.0, no snapshot and a single note. The
// note carries only the outermost context, so the root message connection refused does not appear.
TEST(BundleJson, FailedLookupAndEmptyLists) {
  Error e("connection refused");
  e.add_context("requesting https://pypi.org/pypi/Foo/json");
  VerdictBundle b = failed_lookup_bundle("Foo", Ecosystem::Pypi, e);
  EXPECT_EQ(bundle_json(b), R"({
  "name": "Foo",
  "ecosystem": "pypi",
  "verdict": "UNKNOWN",
  "action": "WARN",
  "confidence": 0.0,
  "morvik_db_snapshot": null,
  "evidence": [
    {
      "signal": "note",
      "source": "lookup",
      "message": "registry lookup failed: requesting https://pypi.org/pypi/Foo/json"
    }
  ],
  "fixes": [],
  "explain_url": null,
  "risk_score": 0
})");
  // With evidence cleared, both lists print as inline empty brackets, and a NaN confidence prints
  // as null because JSON has no NaN.
  b.evidence.clear();
  b.confidence = std::numeric_limits<float>::quiet_NaN();
  std::string json = bundle_json(b);
  EXPECT_NE(json.find("\"confidence\": null,"), std::string::npos);
  EXPECT_NE(json.find("\"evidence\": [],\n  \"fixes\": [],"), std::string::npos);
}

TEST(BundleJson, NestedLevelAndEscapes) {
  VerdictBundle b{"a\"b\\\x01\n\xC3\xA9",
                  Ecosystem::Go,
                  Verdict::Real,
                  Action::Allow,
                  0.9f,
                  std::nullopt,
                  {},
                  {},
                  std::nullopt,
                  0};
  // Starting at level one indents fields by four spaces and the closing brace by two, so the
  // bundle can sit inside an enclosing document.
  JsonWriter w("  ", 1);
  ASSERT_TRUE(write_bundle_json(b, w));
  std::string s = w.take();
  EXPECT_TRUE(
      s.starts_with("{\n    \"name\": \"a\\\"b\\\\\\u0001\\n\xC3\xA9\",\n    \"ecosystem\""))
      << s;
  EXPECT_EQ(s.substr(s.size() - 4), "\n  }");
}

TEST(BundleJson, YearOutOfRangeFails) {
  VerdictBundle b{"x",
                  Ecosystem::Pypi,
                  Verdict::Morvik,
                  Action::Block,
                  0.99f,
                  std::nullopt,
                  {},
                  {},
                  std::nullopt,
                  0};
  // 400'000'000'000 seconds is roughly 12,700 years past 1970. That year needs more than the four
  // digits RFC 3339 allows, so write_bundle_json returns false.
  DateTime far{400'000'000'000, 0, 0};
  b.evidence.push_back(evidence::RegistryExistence{"pypi", false, far});
  JsonWriter w;
  EXPECT_FALSE(write_bundle_json(b, w));
}

// Each value prints as the shortest decimal that reads back to the same float, with a fraction or
// exponent kept. 1.0f gives 1.0 and -0.0f keeps its sign. Very small or large values such as 1e-7f
// and 1.5e17f switch to exponent form, while 0.0001f stays plain.
TEST(Float, ShortestSinglePrecision) {
  struct Case {
    float v;
    std::string_view text;
  } cases[] = {{0.0f, "0.0"},       {-0.0f, "-0.0"},   {0.9f, "0.9"},      {0.99f, "0.99"},
               {0.75f, "0.75"},     {1.0f, "1.0"},     {0.6f, "0.6"},      {1e-7f, "1e-7"},
               {0.0001f, "0.0001"}, {123.5f, "123.5"}, {1.5e17f, "1.5e17"}};
  for (const auto& c : cases) EXPECT_EQ(shortest_f32(c.v), c.text);
}

TEST(JsonValue, WidensConfidences) {
  VerdictBundle b{"x",
                  Ecosystem::Pypi,
                  Verdict::Real,
                  Action::Allow,
                  0.9f,
                  "s",
                  {},
                  {{"y", 0.85f}},
                  std::nullopt,
                  0};
  auto v = bundle_to_json_value(b);
  ASSERT_TRUE(v);
  std::string dumped = v->dump();
  // The float confidence is widened to double, so 0.9f appears as 0.8999999761581421 once nlohmann
  // dumps it.
  EXPECT_NE(dumped.find("\"confidence\":0.8999999761581421"), std::string::npos) << dumped;
  // nlohmann orders object keys alphabetically, which is why the dump starts with action.
  EXPECT_EQ(dumped.substr(0, 10), "{\"action\":");
  nlohmann::json o = nlohmann::json::object();
  put_confidence_field(o, std::numeric_limits<float>::infinity());
  EXPECT_EQ(o.dump(), "{\"confidence\":null}");
}

// created_at is written as nine integers: year, day of the year, hour, minute, second, nanosecond,
// then the offset's hours, minutes and seconds. The thirteenth day of the second month is day 31 +
// 13 = 44. Unset optionals become null, and the name keeps its case.
TEST(PackageRecordJson, RoundTrip) {
  PackageRecord r{"Requests", Ecosystem::Pypi,         true,         at("2024-02-13T10:30:00Z"),
                  12,         "https://example.org/r", std::nullopt, true};
  std::string json = encode_package_record(r);
  EXPECT_EQ(json,
            "{\"name\":\"Requests\",\"ecosystem\":\"pypi\",\"exists\":true,\"created_at\":[2024,44,"
            "10,30,0,0,0,0,0],\"downloads_30d\":12,\"repository_url\":\"https://example.org/"
            "r\",\"starjacked\":null,\"provenance_verified\":true}");
  auto back = decode_package_record(json);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);

  // The last day of a leap year is day 366. The single nanosecond and the negative offset, split
  // as -5 hours and -30 minutes, both survive the round trip.
  PackageRecord offset{"x", Ecosystem::Go, false, at("2020-12-31T23:59:59.000000001-05:30")};
  auto again = decode_package_record(encode_package_record(offset));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, offset);
  EXPECT_NE(encode_package_record(offset).find("[2020,366,23,59,59,1,-5,-30,0]"),
            std::string::npos);
}

TEST(PackageRecordJson, DecodeRulesAndErrors) {
  // Field order does not matter, unknown keys such as zz are skipped, and created_at may be
  // absent.
  auto minimal = decode_package_record(R"({"exists":false,"name":"x","ecosystem":"npm","zz":[1]})");
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->created_at);

  // Each error names the problem and the position where the parser noticed it. The missing name is
  // found at the closing brace, column 33, and the duplicate name at column 18, just after the
  // second key. Ecosystem names here must be exact lower case, unlike parse_ecosystem, and exists
  // must be a real boolean.
  struct Case {
    std::string_view json;
    std::string_view error;
  } cases[] = {
      {R"({"ecosystem":"npm","exists":true})", "missing field `name` at line 1 column 33"},
      {R"({"name":"a","name":"b","ecosystem":"npm","exists":true})",
       "duplicate field `name` at line 1 column 18"},
      {R"("x")", "invalid type: string \"x\", expected struct PackageRecord at line 1 column 3"},
      {R"([1])", "invalid type: sequence, expected struct PackageRecord at line 1 column 3"},
      {R"({"name":"a","ecosystem":"Npm","exists":true})",
       "unknown variant `Npm`, expected one of `pypi`, `npm`, `cargo`, `go`, `maven` at line 1 "
       "column 29"},
      {R"({"name":"a","ecosystem":"npm","exists":1})",
       "invalid type: integer `1`, expected a boolean at line 1 column 40"},
  };
  for (const auto& c : cases) {
    auto r = decode_package_record(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().text(), c.error);
  }
  // A creation time written as RFC 3339 text, or with an impossible day, does not decode.
  EXPECT_FALSE(decode_package_record(
      R"({"name":"a","ecosystem":"npm","exists":true,"created_at":"2024-02-13T10:30:00Z"})"));
  // Day 366 does not exist in 2023, which is not a leap year.
  EXPECT_FALSE(decode_package_record(
      R"({"name":"a","ecosystem":"npm","exists":true,"created_at":[2023,366,0,0,0,0,0,0,0]})"));
  // Eight elements instead of nine are rejected.
  EXPECT_FALSE(decode_package_record(
      R"({"name":"a","ecosystem":"npm","exists":true,"created_at":[2023,1,0,0,0,0,0,0]})"));
}

}  // namespace
}  // namespace tarnwick
