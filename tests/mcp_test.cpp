// The MCP request handler and its tools, against the fake registry.
#include "core/mcp.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/mcp_tools.hpp"
#include "support/fake_registry.hpp"
#include "support/process.hpp"

namespace tarnwick {
namespace {

using testing::FakeRegistry;
using testing::json_answer;
using testing::status_answer;

// The expected morvik_db_status text for the bootstrap database, shared by the tests that call
// that tool.
constexpr std::string_view kSnapshotStatus =
    R"({"snapshot":"2026-05-03-bootstrap","server":"tarnwick","version":"1.0.1"})";

// Every registry path without a registered answer gets a 404. The McpServer holds the fake Lookup
// and the bootstrap MorvikDb, and request_count checks show which calls reach the registry.
class Mcp : public ::testing::Test {
 protected:
  Mcp() { registry_.answer_others(status_answer(404)); }

  // Registers a package document at the name's JSON path on the fake registry, so a lookup of that
  // name succeeds.
  void real_pypi(const std::string& name) {
    registry_.answer(
        "/pypi/" + name + "/json",
        json_answer(testing::pypi_document("2015-01-01T00:00:00Z", "https://example.org/" + name)));
  }

  // The response line, or "" when the request gets none.
  std::string answer(std::string_view line) {
    // An empty result means the request was a notification and gets no line. An encoding failure
    // both fails the test and returns a marker string, so the caller's comparison fails too.
    auto response = handle_mcp_request(server_, line);
    if (!response) return "";
    auto encoded = encode_mcp_response(*response);
    EXPECT_TRUE(encoded) << encoded.error().text();
    return encoded ? *encoded : "encoding failed";
  }

  // Wraps a tool name and raw arguments text into a tools/call request with id 1. The arguments
  // are spliced in unquoted, so tests can pass any JSON type. Doubled braces are fmt's escape for
  // literal braces.
  std::string call(std::string_view tool, std::string_view arguments) {
    return answer(
        fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"{}",)"
                    R"("arguments":{}}}}})",
                    tool, arguments));
  }

  FakeRegistry registry_;
  McpServer server_{std::make_shared<const Lookup>(testing::fake_lookup(registry_)),
                    std::make_shared<const MorvikDb>(bootstrap_morvik_db())};
};

// The result line that wraps a tool's text.
std::string tool_line(std::string_view text) {
  // Assigning to a json string and dumping it gives the quoted, escaped form, so tool text holding
  // newlines and quotes matches what the server writes.
  nlohmann::json escaped = std::string(text);
  return fmt::format(
      R"({{"jsonrpc":"2.0","id":1,"result":{{"content":[{{"text":{},"type":"text"}}],)"
      R"("isError":false}}}})",
      escaped.dump());
}

// id is raw JSON text such as "1" or "null" and is inserted as is, while message is escaped. The
// envelope keeps the order jsonrpc, id, error, unlike the nested objects, whose keys print sorted.
std::string error_line(std::string_view id, int code, std::string_view message) {
  nlohmann::json escaped = std::string(message);
  return fmt::format(R"({{"jsonrpc":"2.0","id":{},"error":{{"code":{},"message":{}}}}})", id, code,
                     escaped.dump());
}

// Replaces evaluation times, which change from run to run.
std::string without_times(std::string text) {
  // Matches a timestamp of date, 'T', time digits and 'Z'. After replacement, two answers produced
  // at different moments compare equal.
  static const std::regex kTime(R"(\d{4}-\d\d-\d\dT[0-9:.]+Z)");
  return std::regex_replace(text, kTime, "T");
}

// A missing or null id makes a notification, which gets "", even for an unknown method. A wrong
// jsonrpc version is still answered with -32602, using the request's id or null when it has none.
// The largest 64-bit id comes back exactly. Both initialized names return a null result when given
// an id. initialize ignores the requested protocolVersion "x" and returns the server's own.
TEST_F(Mcp, EnvelopeAnswersAndNotifications) {
  struct Case {
    std::string_view line;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"({"jsonrpc":"2.0","id":7,"result":{}})"},
      {R"({"jsonrpc":"2.0","method":"ping"})", ""},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", ""},
      // Ids of every type come back unchanged; object keys print sorted.
      {R"({"jsonrpc":"2.0","id":"abc","method":"ping"})",
       R"({"jsonrpc":"2.0","id":"abc","result":{}})"},
      {R"({"jsonrpc":"2.0","id":3.5,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":3.5,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":-4,"method":"ping"})", R"({"jsonrpc":"2.0","id":-4,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":18446744073709551615,"result":{}})"},
      {R"({"id":{"z":[true,null],"a":"é"},"jsonrpc":"2.0","method":"ping"})",
       R"({"jsonrpc":"2.0","id":{"a":"é","z":[true,null]},"result":{}})"},
      // Other keys are ignored; "params" is not read by ping.
      {R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[1],"extra":{}})",
       R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      // The array form of the four fields; "params" may be left out.
      {R"(["2.0",4,"ping"])", R"({"jsonrpc":"2.0","id":4,"result":{}})"},
      {R"(["2.0",4,"ping",null])", R"({"jsonrpc":"2.0","id":4,"result":{}})"},
      {R"(["2.0",null,"ping"])", ""},
      {R"({"jsonrpc":"1.0","id":1,"method":"ping"})",
       error_line("1", -32602, R"(jsonrpc must be "2.0")")},
      {R"({"jsonrpc":"1.0","method":"ping"})",
       error_line("null", -32602, R"(jsonrpc must be "2.0")")},
      {R"({"jsonrpc":"2.0","id":2,"method":"Ping"})",
       error_line("2", -32601, "method not found: Ping")},
      {R"({"jsonrpc":"2.0","method":"Ping"})", ""},
      {R"({"jsonrpc":"2.0","id":1,"method":"notifications/initialized"})",
       R"({"jsonrpc":"2.0","id":1,"result":null})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"initialized"})",
       R"({"jsonrpc":"2.0","id":1,"result":null})"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"x"}})",
       R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"tools":{"listChanged":false}},)"
       R"("instructions":"Tarnwick validates every package an AI assistant suggests before it )"
       R"(reaches a manifest or install command. All tools are read-only and deterministic.",)"
       R"("protocolVersion":"2025-06-18","serverInfo":{"name":"tarnwick","version":"1.0.1"}}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.line), c.expected) << c.line;
}

// Anything that cannot be read as a request is answered with -32602 and a null id. That covers a
// batch array, a missing field, a duplicate key, trailing text, a bare number, or an array that is
// not 3 or 4 elements long. Messages end with the line and column where reading stopped.
TEST_F(Mcp, UnreadableRequestsAnswerWithNullId) {
  struct Case {
    std::string_view line;
    std::string_view message;
  };
  const Case cases[] = {
      {"hello", "invalid JSON-RPC: expected value at line 1 column 1"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       "invalid JSON-RPC: invalid type: map, expected a string at line 1 column 41"},
      {R"({"jsonrpc":"2.0","id":1})",
       "invalid JSON-RPC: missing field `method` at line 1 column 24"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping","id":2})",
       "invalid JSON-RPC: duplicate field `id` at line 1 column 44"},
      {R"({"jsonrpc":2,"id":1,"method":"ping"})",
       "invalid JSON-RPC: invalid type: integer `2`, expected a string at line 1 column 12"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"} {})",
       "invalid JSON-RPC: trailing characters at line 1 column 42"},
      {R"(["2.0",4])",
       "invalid JSON-RPC: invalid length 2, expected struct JsonRpcRequest with 4 elements at "
       "line 1 column 9"},
      {R"(["2.0",4,"ping",null,5])",
       "invalid JSON-RPC: invalid length 5, expected struct JsonRpcRequest with 4 elements at "
       "line 1 column 23"},
      {"7",
       "invalid JSON-RPC: invalid type: integer `7`, expected struct JsonRpcRequest at line 1 "
       "column 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.line), error_line("null", -32602, c.message));
}

// All five params forms lack a string name: absent, null, an array, a numeric name, or arguments
// only. Each gets the same -32602 error.
TEST_F(Mcp, ToolsCallEnvelope) {
  const std::string missing_name = error_line("1", -32602, "tools/call: missing `name`");
  for (std::string_view params : {"", R"(,"params":null)", R"(,"params":["validate_package"])",
                                  R"(,"params":{"name":5})", R"(,"params":{"arguments":{}})"}) {
    EXPECT_EQ(answer(fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"tools/call"{}}})", params)),
              missing_name)
        << params;
  }
  // Without "arguments" the tool sees an empty object.
  EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":1,"method":"tools/call",)"
                   R"("params":{"name":"validate_package"}})"),
            error_line("1", -32602, "missing or non-string field: name"));
  // Tool names are matched case-sensitively, and an unknown name is -32601 rather than -32602.
  EXPECT_EQ(call("nope", "{}"), error_line("1", -32601, "unknown tool: nope"));
  EXPECT_EQ(call("Morvik_db_status", "{}"),
            error_line("1", -32601, "unknown tool: Morvik_db_status"));
  // Arguments of any type reach the tool, which ignores them when it takes none.
  EXPECT_EQ(call("morvik_db_status", "[1,2]"), tool_line(kSnapshotStatus));
  // None of the envelope errors, nor the status tool, touches the registry.
  EXPECT_EQ(registry_.request_count(), 0u);
}

// The call carries no id, so no line is written, yet the tool still runs, as the single registry
// request shows.
TEST_F(Mcp, NotificationStillRunsTheTool) {
  real_pypi("flask");
  EXPECT_EQ(answer(R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"validate_package",)"
                   R"("arguments":{"name":"flask","ecosystem":"pypi"}}})"),
            "");
  EXPECT_EQ(registry_.request_count(), 1u);
}

// The whole list is compared as one string, so any change to a tool or schema text changes it.
// Tools appear in a fixed order, and object keys print sorted.
TEST_F(Mcp, ToolList) {
  EXPECT_EQ(
      answer(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"),
      R"({"jsonrpc":"2.0","id":1,"result":{"tools":[)"
      R"({"description":"Validate a single package name against the registry and Morvik-DB. )"
      R"(Returns an evidence-backed verdict.","inputSchema":{"properties":{"ecosystem":)"
      R"({"description":"Registry ecosystem","enum":["pypi","npm","cargo","go","maven"],)"
      R"("type":"string"},"name":{"description":"Package name (e.g. `requests`, )"
      R"j(`@anthropic-ai/sdk`, `forge.example/somedev/cobra`)","type":"string"}},)j"
      R"("required":["name","ecosystem"],"type":"object"},"name":"validate_package"},)"
      R"({"description":"Extract package imports from source code and validate each one. )"
      R"(Returns one verdict per resolved package.","inputSchema":{"properties":{"code":)"
      R"({"description":"Source code as a string","type":"string"},"language":)"
      R"({"description":"Source language","enum":["python","javascript","typescript"],)"
      R"("type":"string"}},"required":["code","language"],"type":"object"},)"
      R"("name":"validate_imports"},)"
      R"({"description":"Given a name Tarnwick flagged as MORVIK/SQUATTED/LOOKALIKE, suggest )"
      R"(plausible real packages.","inputSchema":{"properties":{"ecosystem":)"
      R"({"enum":["pypi","npm","cargo","go","maven"],"type":"string"},"name":)"
      R"({"type":"string"}},"required":["name","ecosystem"],"type":"object"},)"
      R"("name":"suggest_real_alternative"},)"
      R"({"description":"Return the loaded Morvik-DB snapshot identifier and entry count.",)"
      R"("inputSchema":{"properties":{},"type":"object"},"name":"morvik_db_status"}]}})");
}

// require_string_arg accepts only a string member of a JSON object, the empty string included. A
// number, a null, a missing key, or an input that is a string or array rather than an object all
// fail the same way, with -32602 and a message naming the key.
TEST(McpArgs, RequireStringArg) {
  const nlohmann::json args = {{"name", "x"}, {"empty", ""}, {"num", 5}, {"nul", nullptr}};
  EXPECT_EQ(require_string_arg(args, "name"), "x");
  EXPECT_EQ(require_string_arg(args, "empty"), "");
  for (const auto& [value, key] : {std::pair{args, "num"},
                                   {args, "nul"},
                                   {args, "absent"},
                                   {nlohmann::json("x"), "name"},
                                   {nlohmann::json::array({"name"}), "name"}}) {
    auto r = require_string_arg(value, key);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().code, -32602);
    EXPECT_EQ(r.error().message, fmt::format("missing or non-string field: {}", key));
  }
}

// ecosystem_arg lowercases the text before matching and accepts aliases such as "golang" and
// "pip". The unknown-ecosystem message carries the lowercased text, so "PERL" is reported as
// "perl".
TEST(McpArgs, EcosystemArg) {
  auto eco = [](nlohmann::json value) { return ecosystem_arg({{"ecosystem", std::move(value)}}); };
  EXPECT_EQ(eco("golang"), Ecosystem::Go);
  EXPECT_EQ(eco("PyPI"), Ecosystem::Pypi);
  EXPECT_EQ(eco("pip"), Ecosystem::Pypi);
  EXPECT_EQ(eco(5).error().message, "missing or non-string field: ecosystem");
  EXPECT_EQ(eco("perl").error().message, "unknown ecosystem: perl");
  EXPECT_EQ(eco("PERL").error().message, "unknown ecosystem: perl");
  EXPECT_EQ(eco("PERL").error().code, -32602);
}

// Calling the tool function directly returns JSON pretty-printed with two-space indents, with
// name, ecosystem and verdict first. "PyPI" is normalised to "pypi", and the extra "x" argument is
// ignored.
TEST_F(Mcp, ValidatePackage) {
  real_pypi("requests");
  auto text = validate_package_tool(*server_.lookup, *server_.db,
                                    {{"name", "requests"}, {"ecosystem", "PyPI"}, {"x", 1}});
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_TRUE(
      text->starts_with("{\n  \"name\": \"requests\",\n  \"ecosystem\": \"pypi\",\n  "
                        "\"verdict\": \"REAL\",\n"))
      << *text;
  EXPECT_TRUE(text->ends_with("\n}")) << *text;

  // The whole answer line carries the same text, escaped.
  const std::string line = call("validate_package", R"({"name":"requests","ecosystem":"PyPI"})");
  // Both sides pass through without_times because the direct call and the tools/call run evaluate
  // at different moments.
  EXPECT_EQ(without_times(line), without_times(tool_line(*text)));
}

// A 500 from the registry for a single package turns the whole call into a -32603 error. Argument
// checks fail before any lookup, and name is checked before ecosystem, so only the first call
// reaches the registry.
TEST_F(Mcp, ValidatePackageErrors) {
  registry_.answer("/pypi/broken/json", status_answer(500));
  EXPECT_EQ(call("validate_package", R"({"name":"broken","ecosystem":"pypi"})"),
            error_line("1", -32603,
                       "registry lookup failed: PyPI returned unexpected status 500 Internal "
                       "Server Error for broken"));
  EXPECT_EQ(call("validate_package", R"({"name":"x","ecosystem":"perl"})"),
            error_line("1", -32602, "unknown ecosystem: perl"));
  EXPECT_EQ(call("validate_package", R"({"name":"x"})"),
            error_line("1", -32602, "missing or non-string field: ecosystem"));
  // The name is read first.
  EXPECT_EQ(call("validate_package", R"({"name":1,"ecosystem":"perl"})"),
            error_line("1", -32602, "missing or non-string field: name"));
  EXPECT_EQ(registry_.request_count(), 1u);
}

// "import yaml" resolves to the pypi package pyyaml, while "import os" yields no entry, so the
// array holds one verdict.
TEST_F(Mcp, ValidateImports) {
  real_pypi("pyyaml");
  auto text = validate_imports_tool(*server_.lookup, *server_.db,
                                    {{"code", "import yaml\nimport os\n"}, {"language", "python"}});
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_TRUE(
      text->starts_with("[\n  {\n    \"name\": \"pyyaml\",\n    \"ecosystem\": \"pypi\",\n"
                        "    \"verdict\": \"REAL\","))
      << *text;
  EXPECT_TRUE(text->ends_with("\n  }\n]")) << *text;
  EXPECT_EQ(nlohmann::json::parse(*text).size(), 1u);

  // A failed look-up inside the batch is that package's verdict, not an error.
  registry_.answer("/broken", status_answer(500));
  auto js =
      validate_imports_tool(*server_.lookup, *server_.db,
                            {{"code", "import a from 'broken';\nconst b = require('reqeusts');\n"},
                             {"language", "typescript"}});
  ASSERT_TRUE(js) << js.error().message;
  const nlohmann::json verdicts = nlohmann::json::parse(*js);
  ASSERT_EQ(verdicts.size(), 2u);
  for (const nlohmann::json& v : verdicts) {
    EXPECT_EQ(v["ecosystem"], "npm");
    if (v["name"] == "broken") {
      EXPECT_EQ(v["verdict"], "UNKNOWN");
      EXPECT_EQ(v["evidence"][0]["message"],
                "registry lookup failed: npm registry returned unexpected status 500 Internal "
                "Server Error "
                "for broken");
    } else {
      EXPECT_EQ(v["name"], "reqeusts");
      EXPECT_EQ(v["verdict"], "MORVIK");
    }
  }
}

// Code without imports gives an empty array. Language names are case-sensitive here, unlike
// ecosystems. A missing code or a non-string language is reported before any lookup, so the
// registry sees nothing.
TEST_F(Mcp, ValidateImportsEdges) {
  EXPECT_EQ(call("validate_imports", R"({"code":"let x = 1;","language":"javascript"})"),
            tool_line("[]"));
  EXPECT_EQ(call("validate_imports", R"({"code":"import yaml","language":"Python"})"),
            error_line("1", -32602, "unsupported language: Python"));
  EXPECT_EQ(call("validate_imports", R"({"language":"python"})"),
            error_line("1", -32602, "missing or non-string field: code"));
  EXPECT_EQ(call("validate_imports", R"({"code":"import yaml","language":["python"]})"),
            error_line("1", -32602, "missing or non-string field: language"));
  EXPECT_EQ(registry_.request_count(), 0u);
}

// db is a local copy of the bootstrap data with one extra npm entry for "vte" listing vite and
// vitest as alternatives. suggest_alternatives reads that copy directly, matches names
// case-insensitively and accepts "js" for npm. The cargo case gives nothing because the extra
// entry is npm-only.
TEST_F(Mcp, SuggestAlternatives) {
  MorvikDb db = bootstrap_morvik_db();
  morvik_db_insert(db, {"vte", Ecosystem::Npm, MorvikStatus::Morvik, {}, {}, {"vite", "vitest"}});
  struct Case {
    std::string_view name;
    std::string_view ecosystem;
    std::string_view expected;
  };
  const Case cases[] = {
      {"Reqests", "pypi", "[\n  \"requests\"\n]"},
      // Distance 0 is the name itself.
      {"Requests", "pypi", "[]"},
      {"vue", "js", "[\n  \"vite\"\n]"},
      // Morvik-DB names first, in stored order; a popular name among them is not repeated.
      {"VTE", "npm", "[\n  \"vite\",\n  \"vitest\",\n  \"vue\"\n]"},
      {"vte", "cargo", "[]"},
      {"huggingface-cli", "pypi", "[\n  \"huggingface_hub\",\n  \"huggingface-hub\"\n]"},
  };
  for (const Case& c : cases) {
    auto text = suggest_alternatives(db, {{"name", c.name}, {"ecosystem", c.ecosystem}});
    ASSERT_TRUE(text) << c.name;
    EXPECT_EQ(*text, c.expected) << c.name << " " << c.ecosystem;
  }
  EXPECT_EQ(suggest_alternatives(db, {{"name", "x"}, {"ecosystem", "perl"}}).error().message,
            "unknown ecosystem: perl");
  EXPECT_EQ(suggest_alternatives(db, {{"ecosystem", "pypi"}}).error().message,
            "missing or non-string field: name");
  // Through the server, the tool named suggest_real_alternative uses server_.db, the bootstrap
  // data without the local vte entry.
  EXPECT_EQ(call("suggest_real_alternative", R"({"name":"Reqests","ecosystem":"pypi"})"),
            tool_line("[\n  \"requests\"\n]"));
}

TEST_F(Mcp, MorvikDbStatus) {
  EXPECT_EQ(call("morvik_db_status", "{}"), tool_line(kSnapshotStatus));
  // An empty MorvikDb reports its snapshot as "none".
  EXPECT_EQ(morvik_db_status_text(MorvikDb{}),
            R"({"snapshot":"none","server":"tarnwick","version":"1.0.1"})");

  const std::string root = testing::make_temp_dir();
  for (std::string_view name : {"one", "two", "three"}) {
    // load_morvik_db reads entries laid out as root/ecosystem/name/entry.json. The snapshot name
    // then gains a suffix counting the three entries loaded from disk.
    testing::write_file(
        fmt::format("{}/pypi/{}/entry.json", root, name),
        fmt::format(R"({{"name":"{}","ecosystem":"pypi","status":"morvik"}})", name));
  }
  auto db = load_morvik_db(root);
  // The directory is removed before the assertion, because a failing ASSERT returns early and
  // would leave it behind.
  std::filesystem::remove_all(root);
  ASSERT_TRUE(db) << db.error().text();
  EXPECT_EQ(morvik_db_status_text(*db),
            R"({"snapshot":"2026-05-03-bootstrap+disk:3","server":"tarnwick","version":"1.0.1"})");
}

// Runs the line loop over a file holding `input`; returns its outcome and what it wrote.
struct Served {
  // serve_mcp's outcome, kept next to everything it wrote so a failure can be checked against the
  // lines already answered.
  Status status;
  std::string out;
};

// serve_mcp works on file descriptors, so each test gets its own temporary directory for the input
// and output files.
class McpLoop : public Mcp {
 protected:
  void SetUp() override { dir_ = testing::make_temp_dir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Served serve(const std::string& input) {
    testing::write_file(dir_ + "/in", input);
    const int in = ::open((dir_ + "/in").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open((dir_ + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // serve_mcp reads request lines from in and writes one response line per answered request to
    // out. Both descriptors are closed here after it returns.
    Status st = serve_mcp(server_, in, out);
    ::close(in);
    ::close(out);
    return {std::move(st), testing::read_file(dir_ + "/out")};
  }

  std::string dir_;
};

constexpr std::string_view kPing1 = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
constexpr std::string_view kPong1 = R"({"jsonrpc":"2.0","id":1,"result":{}})";

TEST_F(McpLoop, LinesInAnswersOut) {
  Served empty = serve("");
  EXPECT_TRUE(empty.status);
  EXPECT_EQ(empty.out, "");

  // Lines that are empty or hold only white space, a Unicode space included, produce no output and
  // no error.
  Served blank = serve("\n   \n\t\r\n\u3000\n");
  EXPECT_TRUE(blank.status);
  EXPECT_EQ(blank.out, "");

  // Surrounding white space (Unicode included) and "\r" are trimmed; a notification gets no
  // line; the last line needs no line feed.
  Served served = serve(
      fmt::format("  {}\r\n{}\n\u00a0{}\t\n{}", kPing1, R"({"jsonrpc":"2.0","method":"ping"})",
                  R"({"jsonrpc":"2.0","id":2,"method":"Ping"})", R"(["2.0","last","ping"])"));
  EXPECT_TRUE(served.status) << served.status.error().text();
  // Every response line ends with "\n", even when its request line had none. The notification in
  // the second line leaves no gap.
  EXPECT_EQ(served.out, fmt::format("{}\n{}\n{}\n", kPong1,
                                    R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,)"
                                    R"("message":"method not found: Ping"}})",
                                    R"({"jsonrpc":"2.0","id":"last","result":{}})"));
}

// The 20000-byte id makes each request line longer than a single read, so the loop must join reads
// into whole lines before answering.
TEST_F(McpLoop, LinesLongerThanTheReadBuffer) {
  const std::string id(20000, 'x');
  const std::string request = fmt::format(R"({{"jsonrpc":"2.0","id":"{}","method":"ping"}})", id);
  Served served = serve(request + "\n" + request + "\n");
  EXPECT_TRUE(served.status);
  const std::string pong = fmt::format(R"({{"jsonrpc":"2.0","id":"{}","result":{{}}}})", id);
  EXPECT_EQ(served.out, pong + "\n" + pong + "\n");
}

TEST_F(McpLoop, ReadAndWriteErrorsEndTheLoop) {
  // Lines before the bad one are answered.
  Served bad = serve(std::string(kPing1) + "\n\"\xff\"\n" + std::string(kPing1) + "\n");
  ASSERT_FALSE(bad.status);
  // The invalid line stops the loop with a read error prefixed "reading stdin:", and the third
  // line is never answered.
  EXPECT_EQ(bad.status.error().text(), "reading stdin: stream did not contain valid UTF-8");
  EXPECT_EQ(bad.out, std::string(kPong1) + "\n");

  // Reading from a directory descriptor fails at once with the system's error text, given the same
  // prefix.
  const int dir = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Status unreadable = serve_mcp(server_, dir, dir);
  ::close(dir);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().text(), "reading stdin: Is a directory");

  // The read end is closed first, so the server's write fails. SIGPIPE is ignored during the call,
  // so the write returns an error instead of ending the test process, and the previous handler is
  // restored afterwards. The input has no trailing newline, yet its one line is still answered,
  // and that write is what fails.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  auto* previous = std::signal(SIGPIPE, SIG_IGN);
  testing::write_file(dir_ + "/in", std::string(kPing1));
  const int in = ::open((dir_ + "/in").c_str(), O_RDONLY | O_CLOEXEC);
  Status closed = serve_mcp(server_, in, fds[1]);
  std::signal(SIGPIPE, previous);
  ::close(in);
  ::close(fds[1]);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(), "writing stdout: Broken pipe");
}

TEST(McpEncode, OptionalMembersAndEncodingFailure) {
  JsonRpcResponse r;
  r.id = "a";
  r.error = JsonRpcError{-32603, "boom", nlohmann::json{{"b", 1}, {"a", 2}}};
  // Only error is set, so the output has no result member, and data follows code and message with
  // its keys sorted.
  EXPECT_EQ(encode_mcp_response(r),
            R"({"jsonrpc":"2.0","id":"a","error":{"code":-32603,"message":"boom",)"
            R"("data":{"a":2,"b":1}}})");
  // A value that is not UTF-8 cannot be written as JSON text.
  r.error.reset();
  r.result = std::string("\xff");
  EXPECT_FALSE(encode_mcp_response(r));
}

}  // namespace
}  // namespace tarnwick
