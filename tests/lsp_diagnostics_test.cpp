// Diagnostics and quick fixes: locating names, the diagnostic and action objects, and whole
// document sessions against the fake registry.
#include "core/lsp_diagnostics.hpp"

#include <gtest/gtest.h>

#include "core/lsp.hpp"
#include "support/fake_registry.hpp"
#include "support/lsp_frames.hpp"

namespace tarnwick {
namespace {

using testing::lsp_frame;

// Builds a PyPI VerdictBundle with summary "s" and the trailing fields empty or zero; tests set
// ecosystem or explain_url on the result when they need them.
VerdictBundle bundle(std::string name, Verdict verdict, Action action, float confidence,
                     std::vector<Fix> fixes = {}) {
  return {std::move(name),  Ecosystem::Pypi, verdict, action, confidence, "s", {},
          std::move(fixes), std::nullopt,    0};
}

// lookup_ignore_case takes the span by reference and advances it past the matching row, so a
// repeated search starts after the match. Rows match on the distribution name only, ignoring ASCII
// case, and a prefix is not a match. Each later search resets the span to the full table first.
TEST(LspDiagnostics, AliasRowsMatchDistributionsIgnoringAsciiCase) {
  std::span<const PythonImportAlias> rows(python_import_aliases);
  EXPECT_EQ(lookup_ignore_case(rows, "PyYAML"), "yaml");
  EXPECT_EQ(rows.size(), python_import_aliases.size() - 1);  // advanced past the first row
  EXPECT_EQ(lookup_ignore_case(rows, "PyYAML"), std::nullopt);
  // A search that finds nothing consumes the rest of the span.
  EXPECT_TRUE(rows.empty());

  rows = python_import_aliases;
  EXPECT_EQ(lookup_ignore_case(rows, "speechrecognition"), "speech_recognition");
  rows = python_import_aliases;
  EXPECT_EQ(lookup_ignore_case(rows, "yaml"), std::nullopt);  // import names are not matched
  rows = python_import_aliases;
  EXPECT_EQ(lookup_ignore_case(rows, "pyyam"), std::nullopt);
}

// locate_package returns the zero-based range of the package name's first occurrence. With
// alias_search, the alias table's import name is tried when the name itself is absent, and the
// distribution name is matched ignoring case (PyYAML finds yaml). Otherwise the text is matched
// case-sensitively.
TEST(LspDiagnostics, LocatesTheFirstCandidateThatOccurs) {
  struct Case {
    std::string_view text;
    std::string_view name;
    bool alias_search;
    std::optional<Range> range;
  };
  const Case cases[] = {
      {"reqeusts", "reqeusts", true, Range{{0, 0}, {0, 8}}},
      {"import os\nimport yaml\n", "pyyaml", true, Range{{1, 7}, {1, 11}}},
      {"import os\nimport yaml\n", "pyyaml", false, std::nullopt},
      {"import os\nimport yaml\n", "PyYAML", true, Range{{1, 7}, {1, 11}}},
      // The name wins wherever it stands, even after an alias that occurs earlier.
      {"# needs pyyaml\nimport yaml\n", "pyyaml", true, Range{{0, 8}, {0, 14}}},
      {"import yaml\n# pyyaml\n", "pyyaml", true, Range{{1, 2}, {1, 8}}},
      {"import speech_recognition as sr\n", "SpeechRecognition", true, Range{{0, 7}, {0, 25}}},
      {"// lodash helpers\nimport _ from 'lodash';\n", "lodash", false, Range{{0, 3}, {0, 9}}},
      // Characters count in UTF-16 code units: two above U+FFFF, one for "é" and "\r".
      {"x\n\U0001F600 import reqeusts", "reqeusts", false, Range{{1, 10}, {1, 18}}},
      {"\u00e9\r import caf\u00e9", "caf\u00e9", false, Range{{0, 10}, {0, 14}}},
      {"x = 1\n", "reqeusts", true, std::nullopt},
      {"import Requests\n", "requests", false, std::nullopt},  // case-sensitive
  };
  for (const Case& c : cases) {
    EXPECT_EQ(locate_package(c.text, c.name, c.alias_search), c.range) << c.text;
  }
}

TEST(LspDiagnostics, DiagnosticObjects) {
  // The wording follows the editor's examples: two decimals, the first fix only.
  VerdictBundle lookalike =
      bundle("reqests", Verdict::Lookalike, Action::Warn, 0.75f, {{"requests", 0.7f}, {"x", 0.1f}});
  // Here the Warn bundle gets severity 2 and the Block bundle severity 1. The keys come out sorted
  // because dump() writes nlohmann's default ordered objects.
  EXPECT_EQ(
      diagnostic_value(lookalike, {{2, 7}, {2, 14}}).dump(),
      R"({"code":"lookalike","message":"Tarnwick: `reqests` (pypi): Lookalike (action Warn, )"
      R"(confidence 0.75). Did you mean `requests`?","range":{"end":{"character":14,"line":2},)"
      R"("start":{"character":7,"line":2}},"severity":2,"source":"tarnwick"})");

  VerdictBundle blocked = bundle("evil", Verdict::KnownMalicious, Action::Block, 0.98f);
  blocked.ecosystem = Ecosystem::Npm;
  blocked.explain_url = "https://example.org/evil";
  // codeDescription appears only when explain_url is set; with no fixes, the message ends after
  // the confidence.
  EXPECT_EQ(
      diagnostic_value(blocked, {{0, 0}, {0, 4}}).dump(),
      R"({"code":"known-malicious","codeDescription":{"href":"https://example.org/evil"},)"
      R"j("message":"Tarnwick: `evil` (npm): KnownMalicious (action Block, confidence 0.98)",)j"
      R"("range":{"end":{"character":4,"line":0},"start":{"character":0,"line":0}},)"
      R"("severity":1,"source":"tarnwick"})");

  // A zero confidence still prints as 0.00, and even a Real verdict gets a full message.
  EXPECT_EQ(diagnostic_message(bundle("u", Verdict::Unknown, Action::Warn, 0.0f)),
            "Tarnwick: `u` (pypi): Unknown (action Warn, confidence 0.00)");
  EXPECT_EQ(diagnostic_message(bundle("r", Verdict::Real, Action::Warn, 0.9f)),
            "Tarnwick: `r` (pypi): Real (action Warn, confidence 0.90)");

  // Every verdict has its own code, lowercase with hyphens between words.
  const std::pair<Verdict, std::string_view> codes[] = {
      {Verdict::Morvik, "morvik"},
      {Verdict::KnownMalicious, "known-malicious"},
      {Verdict::Squatted, "squatted"},
      {Verdict::InternalCollision, "internal-collision"},
      {Verdict::ApiMismatch, "api-mismatch"},
      {Verdict::Lookalike, "lookalike"},
      {Verdict::Real, "real"},
      {Verdict::Unknown, "unknown"},
  };
  for (const auto& [verdict, code] : codes) EXPECT_EQ(diagnostic_code(verdict), code);
}

// Only the four exact JavaScript and TypeScript ids map to npm without alias search, and only
// 'python' maps to PyPI with it. Case changes, trailing spaces, short forms and the empty id are
// rejected.
TEST(LspDiagnostics, LanguagesByExactId) {
  for (std::string_view id : {"javascript", "typescript", "javascriptreact", "typescriptreact"}) {
    auto language = document_language(id);
    ASSERT_TRUE(language) << id;
    EXPECT_EQ(language->ecosystem, Ecosystem::Npm);
    EXPECT_FALSE(language->alias_search);
  }
  auto python = document_language("python");
  ASSERT_TRUE(python);
  EXPECT_EQ(python->ecosystem, Ecosystem::Pypi);
  EXPECT_TRUE(python->alias_search);
  for (std::string_view id : {"Python", "tsx", "", "javascript "}) {
    EXPECT_FALSE(document_language(id)) << id;
  }
}

// Findings follow the verdict list. A bundle with an Allow action is skipped, and a name not found
// in the text is dropped. The findings and diagnostics stay index-aligned, so diagnostics[1]
// belongs to aa.
TEST(LspDiagnostics, AnalysisKeepsVerdictOrderAndSkipsAllowAndUnlocated) {
  DocumentAnalysis analysis =
      analyze_verdicts("import zz, aa, ok\n", false,
                       {bundle("zz", Verdict::Morvik, Action::Block, 0.99f),
                        bundle("ok", Verdict::Real, Action::Allow, 0.9f),
                        bundle("gone", Verdict::Morvik, Action::Block, 0.99f),
                        bundle("aa", Verdict::Unknown, Action::Warn, 0.0f)});
  ASSERT_EQ(analysis.findings.size(), 2u);
  ASSERT_EQ(analysis.diagnostics.size(), 2u);
  EXPECT_EQ(analysis.findings[0].name, "zz");
  EXPECT_EQ(analysis.findings[0].range, (Range{{0, 7}, {0, 9}}));
  EXPECT_EQ(analysis.findings[1].name, "aa");
  EXPECT_EQ(analysis.diagnostics[1]["code"], "unknown");
}

// Each fix of each finding becomes one quickfix, in finding order and then fix order, and a
// finding without fixes adds none. Each action replaces the finding's range in the given URI with
// the fix name.
TEST(LspDiagnostics, OneQuickFixPerFixGroupedByFinding) {
  const std::vector<Fix> fixes = {{"f1", 0.9f}, {"f2", 0.9f}, {"f3", 0.9f}};
  const std::vector<DocumentFinding> findings = {
      {"a", bundle("a", Verdict::Morvik, Action::Block, 0.99f, fixes), {{0, 7}, {0, 8}}},
      {"b", bundle("b", Verdict::Morvik, Action::Block, 0.99f, fixes), {{1, 7}, {1, 8}}},
      {"c", bundle("c", Verdict::Unknown, Action::Warn, 0.0f), {{2, 7}, {2, 8}}},
  };
  nlohmann::json actions = code_actions_for(findings, "file:///p.py");
  ASSERT_EQ(actions.size(), 6u);
  const std::string titles[] = {"a` with `f1", "a` with `f2", "a` with `f3",
                                "b` with `f1", "b` with `f2", "b` with `f3"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(actions[i]["title"], "Tarnwick: replace `" + titles[i] + "`");
  }
  EXPECT_EQ(actions[4].dump(),
            R"({"edit":{"changes":{"file:///p.py":[{"newText":"f2","range":{"end":{"character":8,)"
            R"("line":1},"start":{"character":7,"line":1}}}]}},"kind":"quickfix",)"
            R"("title":"Tarnwick: replace `b` with `f2`"})");
  EXPECT_EQ(code_actions_for({}, "u").dump(), "[]");
}

// Whole sessions: didOpen and friends, then the code actions, against the fake registry.
class LspSession : public ::testing::Test {
 protected:
  LspSession() {
    // Every unscripted target answers 404, so names nobody scripted resolve as not found.
    registry_.answer_others(testing::status_answer(404));
    // A known-bad entry with three replacements, so one finding gives three actions.
    MorvikDb db = bootstrap_morvik_db();
    morvik_db_insert(db, {"tripl",
                          Ecosystem::Pypi,
                          MorvikStatus::Morvik,
                          std::nullopt,
                          std::nullopt,
                          {"one", "two", "three"},
                          std::nullopt});
    // The server's look-up has no cache, so each analysis asks the fake registry afresh.
    server_ = std::make_unique<LspServer>(std::make_shared<Lookup>(testing::fake_lookup(registry_)),
                                          std::make_shared<const MorvikDb>(std::move(db)));
  }

  // Frames one JSON-RPC message and feeds it alone to serve_lsp, returning everything written. A
  // given id makes it a request that expects a reply; without one it is a notification. Document
  // state lives in server_, so it carries over between calls.
  std::string send(const std::string& method, const std::string& params,
                   std::optional<int> id = std::nullopt) {
    nlohmann::json message = {{"jsonrpc", "2.0"}, {"method", method}};
    message["params"] = nlohmann::json::parse(params);
    if (id) message["id"] = *id;
    testing::StringSource source(lsp_frame(message.dump()));
    testing::StringSink sink;
    auto st = serve_lsp(*server_, source, sink);
    EXPECT_TRUE(st) << st.error().text();
    return sink.out;
  }

  std::string open(const std::string& uri, const std::string& language, const std::string& text) {
    nlohmann::json params = {
        {"textDocument", {{"uri", uri}, {"languageId", language}, {"text", text}}}};
    return send("textDocument/didOpen", params.dump());
  }

  // Only the URI is sent, so the reply is built from the findings stored for that document.
  std::string code_actions(const std::string& uri) {
    return send("textDocument/codeAction",
                nlohmann::json({{"textDocument", {{"uri", uri}}}}).dump(), 1);
  }

  // Builds the exact framed notification expected for a URI; diagnostics comes before uri because
  // dump() sorts keys.
  static std::string published(const std::string& uri, const std::string& diagnostics) {
    return lsp_frame(R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":)"
                     R"({"diagnostics":[)" +
                     diagnostics + R"(],"uri":")" + uri + R"("}})");
  }

  testing::FakeRegistry registry_;
  std::unique_ptr<LspServer> server_;
};

TEST_F(LspSession, MissingPackageGetsADiagnosticAndItsQuickFix) {
  // The name's first occurrence is in the comment, after a character of two UTF-16 units.
  const std::string diagnostics =
      open("file:///a.py", "python", "# \U0001F600 reqeusts\nimport reqeusts\n");
  EXPECT_EQ(
      diagnostics,
      published("file:///a.py",
                R"({"code":"morvik","message":"Tarnwick: `reqeusts` (pypi): Morvik )"
                R"((action Block, confidence 0.99). Did you mean `requests`?",)"
                R"("range":{"end":{"character":13,"line":0},"start":{"character":5,"line":0}},)"
                R"("severity":1,"source":"tarnwick"})"));
  EXPECT_EQ(code_actions("file:///a.py"),
            lsp_frame(R"({"id":1,"jsonrpc":"2.0","result":[{"edit":{"changes":{"file:///a.py":)"
                      R"([{"newText":"requests","range":{"end":{"character":13,"line":0},)"
                      R"("start":{"character":5,"line":0}}}]}},"kind":"quickfix",)"
                      R"("title":"Tarnwick: replace `reqeusts` with `requests`"}]})"));
  // A save analyses the stored text again; a close forgets the findings.
  EXPECT_EQ(send("textDocument/didSave", R"({"textDocument":{"uri":"file:///a.py"},"text":"x"})"),
            diagnostics);
  // Closing publishes nothing.
  EXPECT_EQ(send("textDocument/didClose", R"({"textDocument":{"uri":"file:///a.py"}})"), "");
  EXPECT_EQ(code_actions("file:///a.py"), lsp_frame(R"({"id":1,"jsonrpc":"2.0","result":[]})"));
}

// import yaml is reported under pyyaml, and the range covers characters 7 to 11, the import name.
TEST_F(LspSession, AliasesPointAtTheImportName) {
  std::string out = open("file:///y.py", "python", "import yaml\n");
  EXPECT_NE(
      out.find(R"("range":{"end":{"character":11,"line":0},"start":{"character":7,"line":0}})"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("`pyyaml` (pypi): Morvik"), std::string::npos) << out;
}

TEST_F(LspSession, ChangesReplaceTextAndFindings) {
  open("file:///t.py", "python", "import tripl\n");
  const std::string reply = code_actions("file:///t.py");
  // The framing header is skipped by finding the blank line that ends it.
  const auto actions = nlohmann::json::parse(reply.substr(reply.find("\r\n\r\n") + 4));
  EXPECT_EQ(actions["result"].size(), 3u);
  // The change keeps the languageId; a text without flagged names clears everything.
  registry_.answer("/pypi/flask/json", testing::json_answer(testing::pypi_document(
                                           "2015-01-01T00:00:00Z", "https://example.org/flask")));
  // flask is scripted as a published PyPI package, so the analysis after the change publishes an
  // empty list, and the stored findings are replaced.
  EXPECT_EQ(
      send(
          "textDocument/didChange",
          R"({"textDocument":{"uri":"file:///t.py"},"contentChanges":[{"text":"import flask\n"},{"text":"import tripl\n"}]})"),
      published("file:///t.py", ""));
  EXPECT_EQ(code_actions("file:///t.py"), lsp_frame(R"({"id":1,"jsonrpc":"2.0","result":[]})"));
}

TEST_F(LspSession, JavaScriptAndFailedLookups) {
  registry_.answer("/lodash", testing::status_answer(500));
  std::string out = open("file:///a.ts", "typescript",
                         "// lodash helpers\nimport _ from 'lodash';\nimport fs from 'node:fs';\n");
  EXPECT_EQ(
      out, published("file:///a.ts",
                     R"({"code":"unknown","message":"Tarnwick: `lodash` (npm): Unknown )"
                     R"j((action Warn, confidence 0.00)","range":{"end":{"character":9,"line":0},)j"
                     R"("start":{"character":3,"line":0}},"severity":2,"source":"tarnwick"})"));
}

// 'Python' and 'tsx' are not exact ids, so each publishes an empty list. A Python file importing
// only os and sys also makes no request.
TEST_F(LspSession, UnsupportedLanguagesAskNothing) {
  EXPECT_EQ(open("file:///a.py", "Python", "import reqeusts\n"), published("file:///a.py", ""));
  EXPECT_EQ(open("file:///a.tsx", "tsx", "import x from 'reqeusts';\n"),
            published("file:///a.tsx", ""));
  EXPECT_EQ(open("file:///b.py", "python", "import os, sys\n"), published("file:///b.py", ""));
  EXPECT_EQ(registry_.request_count(), 0u);
}

}  // namespace
}  // namespace tarnwick
