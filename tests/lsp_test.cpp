// The LSP server's framing, replies and dispatch, fed as bytes.
#include "core/lsp.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/fake_registry.hpp"
#include "support/lsp_frames.hpp"

namespace tarnwick {
namespace {

using testing::lsp_frame;
using testing::StringSink;
using testing::StringSource;

// Each case checks parse_content_length on the value alone. Decimal digits with at most one
// leading plus are accepted, leading zeros included, up to the full 64-bit maximum. One past that
// maximum, a lone or doubled plus, any minus, inner spaces, hex and empty text all give nullopt
// rather than a partial or clamped number.
TEST(LspFraming, ContentLengthValues) {
  // A nullopt length means the value is rejected.
  struct Case {
    std::string_view value;
    std::optional<std::uint64_t> length;
  };
  const Case cases[] = {
      {"17", 17},
      {"+17", 17},
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::nullopt},
      {"17x", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"1 7", std::nullopt},
      {"0x1", std::nullopt},
  };
  // Streaming the value after the check names the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(parse_content_length(c.value), c.length) << c.value;
}

// apply_header_line updates an optional it is handed rather than returning one, so each case seeds
// it with "before" and checks "after". The name must be exactly "Content-Length" or all lowercase,
// with no space before the colon. Other headers and blank lines leave the value alone, and a bad
// Content-Length value clears an earlier good one to nullopt.
TEST(LspFraming, HeaderLines) {
  struct Case {
    std::string_view line;
    std::optional<std::uint64_t> before;
    std::optional<std::uint64_t> after;
  };
  const Case cases[] = {
      {"Content-Length: 5", std::nullopt, 5},
      {"content-length: 5", std::nullopt, 5},
      {"Content-Length:5", std::nullopt, 5},
      {"Content-Length: \t+17 ", std::nullopt, 17},
      {"Content-Length:\u00a05\u3000", std::nullopt, 5},  // Unicode white space is trimmed
      {"CONTENT-LENGTH: 5", std::nullopt, std::nullopt},
      {"Content-Length : 5", std::nullopt, std::nullopt},
      {"Content-length: 5", 3, 3},
      {"Content-Type: application/vscode-jsonrpc; charset=utf-8", 3, 3},
      {"   ", 3, 3},
      {"Content-Length: 9", 3, 9},  // a later line replaces the value
      {"Content-Length: 17x", 3, std::nullopt},
      {"Content-Length:", 3, std::nullopt},
  };
  for (const Case& c : cases) {
    // Seeding from the case lets one table cover both a first header and a repeated one.
    std::optional<std::uint64_t> length = c.before;
    apply_header_line(c.line, length);
    EXPECT_EQ(length, c.after) << c.line;
  }
}

// Reads every message of an input; the last entry is "<end>" or "<error: ...>".
std::vector<std::string> read_all(std::string input, std::size_t chunk,
                                  std::size_t capacity = 8192) {
  // The chunk size and buffer capacity are the settings the tests vary, so the same bytes get
  // split at different points.
  StringSource source(std::move(input), chunk);
  LspInput in(source, capacity);
  std::vector<std::string> out;
  // read_lsp_message has three outcomes: an error, an empty optional at a clean end, or a body.
  // The loop records bodies and stops at either of the other two, so every returned list ends with
  // exactly one marker.
  while (true) {
    auto body = read_lsp_message(in);
    if (!body) {
      out.push_back("<error: " + body.error().text() + ">");
      return out;
    }
    // An engaged result holding nullopt is the normal end of input, distinct from an error.
    if (!*body) {
      out.push_back("<end>");
      return out;
    }
    out.push_back(**body);
  }
}

// Every input is read with chunks of 1 byte, 7 bytes and 1 MiB, so results must not depend on
// where reads split header names, line endings or bodies.
TEST(LspFraming, ReadsMessagesUntilEndOrError) {
  using List = std::vector<std::string>;
  struct Case {
    std::string input;
    List expected;
  };
  // At 20000 bytes the body is larger than read_all's default capacity of 8192, so it must be
  // gathered across refills.
  const std::string big(20000, 'x');
  // Header lines may end in a bare LF, and a CR before CRLF is tolerated. A whitespace-only header
  // line is skipped, and a repeated Content-Length keeps the last value. A maximal length passes
  // the header check and only fails once the body runs out. A bad repeat clears an earlier valid
  // length, which is reported as a missing header, and a non-UTF-8 byte in any header line is an
  // error of its own.
  const Case cases[] = {
      {"", {"<end>"}},
      {lsp_frame("{}") + lsp_frame("[1]"), {"{}", "[1]", "<end>"}},
      {"Content-Length: 2\n\nab", {"ab", "<end>"}},
      {"Content-Length: 2\r\r\n\r\nab", {"ab", "<end>"}},
      {"Content-Type: x\r\ncontent-length: 2\r\n   \r\n\r\nab", {"ab", "<end>"}},
      {"Content-Length: 3\r\nContent-Length: 2\r\n\r\nab", {"ab", "<end>"}},
      {"Content-Length: 0\r\n\r\n", {"", "<end>"}},
      {lsp_frame(big), {big, "<end>"}},
      // End of input anywhere in a header block is a normal end.
      {"Content-Length: 5\r\n", {"<end>"}},
      {"Content-Length: 5", {"<end>"}},
      {lsp_frame("{}") + "Content-Le", {"{}", "<end>"}},
      // Inside a body it is not.
      {"Content-Length: 5\r\n\r\nab", {"<error: early eof>"}},
      {"Content-Length: 2\r\n\r", {"<error: early eof>"}},
      {"Content-Length: 18446744073709551615\r\n\r\n{}", {"<error: early eof>"}},
      {"Content-Type: x\r\n\r\n{}", {"<error: missing Content-Length header>"}},
      {"CONTENT-LENGTH: 2\r\n\r\n{}", {"<error: missing Content-Length header>"}},
      {"Content-Length: 2\r\nContent-Length: 2x\r\n\r\n{}",
       {"<error: missing Content-Length header>"}},
      {"\r\n", {"<error: missing Content-Length header>"}},
      {"X-Name: \xff\r\n\r\n", {"<error: stream did not contain valid UTF-8>"}},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      // Only the first 60 bytes are printed, so the 20000-byte case does not flood the failure
      // output.
      EXPECT_EQ(read_all(c.input, chunk), c.expected) << c.input.substr(0, 60) << " / " << chunk;
    }
  }
  // A header line and a body both longer than the buffer.
  const std::string long_header = "X-Long: " + std::string(100, 'h') + "\r\n";
  // With 3-byte chunks and a 16-byte buffer, the 108-byte header line and the 20000-byte body both
  // exceed the buffer many times over. The unknown X-Long header is skipped and the body still
  // arrives whole.
  EXPECT_EQ(read_all(long_header + lsp_frame(big), 3, 16), (List{big, "<end>"}));
}

// The source gets an error text as a third argument. After the single frame is delivered, the next
// read returns that text unchanged as the error rather than a normal end.
TEST(LspFraming, ReadErrorsEndReading) {
  StringSource source(lsp_frame("{}"), 1 << 20, "Input/output error");
  LspInput in(source);
  auto first = read_lsp_message(in);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(**first, "{}");
  auto second = read_lsp_message(in);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "Input/output error");
}

// The output must be identical whether the sink accepts 1, 5 or all bytes per write. Keys are
// sorted and whitespace removed. Content-Length counts bytes, not characters: the body has 22
// characters but é takes two bytes in UTF-8, giving 23.
TEST(LspFraming, WritesOneHeaderAndTheCompactBody) {
  for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 20}) {
    StringSink sink(chunk);
    LspWriter writer(sink);
    ASSERT_TRUE(write_lsp_message(writer, nlohmann::json::parse(R"({"b": [1, "é"], "a": null})")));
    EXPECT_EQ(sink.out, "Content-Length: 23\r\n\r\n{\"a\":null,\"b\":[1,\"é\"]}");
    // One flush per message, however many partial writes the sink needed.
    EXPECT_EQ(sink.flushes, 1);
  }
  // A sink that accepts zero bytes makes the writer fail with "write zero" instead of reporting
  // success.
  StringSink refusing(0);
  LspWriter writer(refusing);
  auto st = write_lsp_message(writer, nlohmann::json::object());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "write zero");
}

// parse_request keeps the id as a JSON value, which dumps with sorted keys, and keeps params as
// raw JSON. It ignores unknown members such as "x".
TEST(LspFraming, RequestsReadAsStrictRecords) {
  auto full =
      parse_request(R"({"jsonrpc":"2.0","id":{"z":1,"a":[true]},"method":"m","params":[1],"x":0})");
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(full->jsonrpc, "2.0");
  EXPECT_EQ(full->id->dump(), R"({"a":[true],"z":1})");
  EXPECT_EQ(full->method, "m");
  EXPECT_EQ(full->params.dump(), "[1]");

  // A null id becomes an empty optional, and absent params become JSON null, so later code can
  // tell notifications apart by the id alone.
  auto bare = parse_request(R"({"jsonrpc":"2.0","id":null,"method":"m"})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->id);
  EXPECT_TRUE(bare->params.is_null());
}

// pointer_string follows JSON Pointer syntax and returns a value only when the target exists and
// is a string. "~1" stands for "/" and "~0" for "~". A number, an out-of-range index or an index
// with a leading zero all give nullopt.
TEST(LspJson, PointersGiveStringsOnly) {
  const auto params = nlohmann::json::parse(
      R"({"textDocument":{"uri":"file:///a","n":1},"contentChanges":[{"text":"new"}],"a/b":{"~":"t"}})");
  EXPECT_EQ(pointer_uri(params), "file:///a");
  EXPECT_EQ(pointer_string(params, "/contentChanges/0/text"), "new");
  EXPECT_EQ(pointer_string(params, "/a~1b/~0"), "t");
  EXPECT_EQ(pointer_string(params, "/textDocument/n"), std::nullopt);
  EXPECT_EQ(pointer_string(params, "/contentChanges/1/text"), std::nullopt);
  EXPECT_EQ(pointer_string(params, "/contentChanges/00/text"), std::nullopt);
  EXPECT_EQ(pointer_string(params, "/missing"), std::nullopt);
  // pointer_uri reads the document uri and gives nullopt when the input is null or textDocument is
  // not an object.
  EXPECT_EQ(pointer_uri(nlohmann::json(nullptr)), std::nullopt);
  EXPECT_EQ(pointer_uri(nlohmann::json::parse(R"({"textDocument":"x"})")), std::nullopt);
}

// Every registry path without a registered answer gets a 404. Tests check the fake's request count
// to prove which messages reached the registry.
class LspDispatch : public ::testing::Test {
 protected:
  LspDispatch() { registry_.answer_others(testing::status_answer(404)); }

  // Serves the framed bodies and returns what the server wrote, or "<error: ...>" after it.
  std::string serve(const std::vector<std::string>& bodies, std::string tail = "") {
    // The bodies are framed, followed by an optional raw tail for malformed framing, and read with
    // chunk size 5. serve_lsp's error text is appended after whatever the server already wrote, so
    // replies and their order relative to the error are checked in one string.
    std::string input;
    for (const std::string& b : bodies) input += lsp_frame(b);
    StringSource source(input + tail, 5);
    StringSink sink;
    auto st = serve_lsp(server_, source, sink);
    return st ? sink.out : sink.out + "<error: " + st.error().text() + ">";
  }

  // Expected replies are framed the same way as input, so tests can state them as plain JSON
  // bodies.
  static std::string replies(const std::vector<std::string>& bodies) {
    std::string out;
    for (const std::string& b : bodies) out += lsp_frame(b);
    return out;
  }

  testing::FakeRegistry registry_;
  LspServer server_{std::make_shared<Lookup>(testing::fake_lookup(registry_)),
                    std::make_shared<const MorvikDb>(bootstrap_morvik_db())};
};

// All cases share one server_, so a shutdown in one case does not silence later ones. Replies list
// members in sorted order. No reply is written for a missing or null id, or for a jsonrpc value
// other than exactly "2.0". Unknown methods get -32601 only when they carry an id, and method
// names are case-sensitive. codeAction on an unknown uri returns an empty list, while didClose and
// didSave on a uri never opened produce nothing.
TEST_F(LspDispatch, RepliesByteForByte) {
  struct Case {
    std::string body;
    std::string reply;  // "" for none
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"codeActionProvider":{"codeActionKinds":["quickfix"],"resolveProvider":false},"textDocumentSync":1},"serverInfo":{"name":"tarnwick-lsp","version":"1.0.1"}}})"},
      {R"({"jsonrpc":"2.0","method":"initialize"})", ""},
      {R"({"jsonrpc":"2.0","id":1,"method":"initialized","params":{}})", ""},
      {R"({"jsonrpc":"2.0","id":7,"method":"shutdown"})",
       R"({"id":7,"jsonrpc":"2.0","result":null})"},
      {R"({"jsonrpc":"2.0","method":"shutdown"})", ""},
      {R"({"jsonrpc":"2.0","id":null,"method":"shutdown"})", ""},
      {R"({"method":"shutdown","id":{"z":[1.5,-2],"a":"\u00e9"},"jsonrpc":"2.0"})",
       R"({"id":{"a":"é","z":[1.5,-2]},"jsonrpc":"2.0","result":null})"},
      {R"({"jsonrpc":"1.0","id":1,"method":"shutdown"})", ""},
      {R"({"jsonrpc":"2.0 ","id":1,"method":"foo"})", ""},
      {R"({"jsonrpc":"2.0","id":"a","method":"foo"})",
       R"({"error":{"code":-32601,"message":"method not found: foo"},"id":"a","jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","method":"foo"})", ""},
      {R"({"jsonrpc":"2.0","id":2,"method":"Shutdown"})",
       R"({"error":{"code":-32601,"message":"method not found: Shutdown"},"id":2,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"textDocument/codeAction","params":{"textDocument":{"uri":"file:///none"}}})",
       R"({"id":3,"jsonrpc":"2.0","result":[]})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"textDocument/didClose","params":{"textDocument":{"uri":"x"}}})",
       ""},
      {R"({"jsonrpc":"2.0","id":3,"method":"textDocument/didSave","params":{"textDocument":{"uri":"x"}}})",
       ""},
      // Unparsable messages are answered although they carry no usable id.
      {"",
       R"({"error":{"code":-32700,"message":"parse error: EOF while parsing a value at line 1 column 0"},"id":null,"jsonrpc":"2.0"})"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"shutdown"}])",
       R"({"error":{"code":-32700,"message":"parse error: invalid type: sequence, expected struct Request at line 1 column 46"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":1})",
       R"({"error":{"code":-32700,"message":"parse error: missing field `method` at line 1 column 24"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"shutdown"})",
       R"({"error":{"code":-32700,"message":"parse error: missing field `jsonrpc` at line 1 column 28"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":1,"id":2,"method":"shutdown"})",
       R"({"error":{"code":-32700,"message":"parse error: duplicate field `id` at line 1 column 28"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":2,"id":1,"method":"shutdown"})",
       R"({"error":{"code":-32700,"message":"parse error: invalid type: integer `2`, expected a string at line 1 column 12"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"shutdown"} x)",
       R"({"error":{"code":-32700,"message":"parse error: trailing characters at line 1 column 46"},"id":null,"jsonrpc":"2.0"})"},
  };
  for (const Case& c : cases) {
    // An empty expected reply means the server must write nothing at all, not even a header.
    EXPECT_EQ(serve({c.body}), c.reply.empty() ? "" : lsp_frame(c.reply)) << c.body;
  }
}

// After shutdown, requests are still answered and an empty body gets a parse error. Only exit
// stops reading: the shutdown after it and the headerless garbage tail are never read, so no
// framing error appears.
TEST_F(LspDispatch, ServesOnAfterShutdownAndParseErrorsUntilExit) {
  const std::string shutdown = R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})";
  const std::string exit = R"({"jsonrpc":"2.0","method":"exit"})";
  EXPECT_EQ(
      serve({shutdown, "", shutdown, exit, shutdown}, "garbage without a header\r\n\r\n"),
      replies(
          {R"({"id":1,"jsonrpc":"2.0","result":null})",
           R"({"error":{"code":-32700,"message":"parse error: EOF while parsing a value at line 1 column 0"},"id":null,"jsonrpc":"2.0"})",
           R"({"id":1,"jsonrpc":"2.0","result":null})"}));
  // "exit" ends the server even with an id and without a prior shutdown.
  EXPECT_EQ(serve({R"({"jsonrpc":"2.0","id":9,"method":"exit"})", shutdown}), "");
}

// A framing error ends serve_lsp with that error, and replies already written stay in the sink. A
// header block cut off by end of input is a normal end, matching read_lsp_message.
TEST_F(LspDispatch, FramingErrorsEndTheServerAfterEarlierReplies) {
  const std::string shutdown = R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})";
  const std::string reply = lsp_frame(R"({"id":1,"jsonrpc":"2.0","result":null})");
  EXPECT_EQ(serve({shutdown}, "Content-Length: 10\r\n\r\n{\"a\""), reply + "<error: early eof>");
  EXPECT_EQ(serve({shutdown}, "Content-Type: x\r\n\r\n"),
            reply + "<error: missing Content-Length header>");
  EXPECT_EQ(serve({shutdown}, "Content-Length: 10\r\n"), reply);
}

// Document notifications are answered with a publishDiagnostics message that has no id, even when
// the request carried one. All three cases run on one server_, so the didOpen that stores an empty
// uri lets the later didSave on that uri publish.
TEST_F(LspDispatch, DocumentNotificationsPublishButNeverReply) {
  // No textDocument at all: stored under "", an unsupported language, an empty list.
  EXPECT_EQ(
      serve({R"({"jsonrpc":"2.0","id":4,"method":"textDocument/didOpen","params":{}})"}),
      lsp_frame(
          R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":""}})"));
  EXPECT_EQ(
      serve(
          {R"({"jsonrpc":"2.0","id":5,"method":"textDocument/didSave","params":{"textDocument":{"uri":""}}})"}),
      lsp_frame(
          R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":""}})"));
  // A change to an unknown document stores it without a language.
  EXPECT_EQ(
      serve(
          {R"({"jsonrpc":"2.0","id":6,"method":"textDocument/didChange","params":{"textDocument":{"uri":"u"},"contentChanges":[{"text":"import x"}]}})"}),
      lsp_frame(
          R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"u"}})"));
  // A count of zero shows that "import x" in a document without a language was never looked up.
  EXPECT_EQ(registry_.request_count(), 0u);
}

// The sink refuses the shutdown reply, and serve_lsp returns that write error instead of going on.
TEST_F(LspDispatch, WriteFailuresEndTheServer) {
  StringSource source(lsp_frame(R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})"));
  StringSink refusing(0);
  auto st = serve_lsp(server_, source, refusing);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "write zero");
}

}  // namespace
}  // namespace tarnwick
