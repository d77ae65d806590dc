// The `lsp` command as an editor runs it: framed messages on standard input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/lsp_frames.hpp"
#include "support/process.hpp"

namespace {

using tarnwick::testing::lsp_frame;
using tarnwick::testing::ProcessResult;

// Runs `tarnwick --no-cache lsp` with a scratch home and every look-up failing at a dead proxy.
ProcessResult run_lsp(const std::string& input) {
  // A fresh directory per run serves as HOME, cache root and working directory, so the cases in
  // the loop below share no state.
  const std::string home = tarnwick::testing::make_temp_dir();
  // Both spellings of the proxy variable point at the refusing address and the no-proxy lists are
  // unset, so every look-up fails the same way and the expected output stays fixed.
  ProcessResult r = tarnwick::testing::run_process(
      {TARNWICK_BINARY, "--no-cache", "lsp"}, {.env = {{"HOME", home},
                                                       {"XDG_CACHE_HOME", home + "/cache"},
                                                       {"HTTPS_PROXY", "http://127.0.0.1:1"},
                                                       {"https_proxy", "http://127.0.0.1:1"}},
                                               .unset = {"TARNWICK_DB", "NO_PROXY", "no_proxy"},
                                               .input = input,
                                               .cwd = home});
  std::filesystem::remove_all(home);
  return r;
}

TEST(LspCommand, ServesASessionUntilExit) {
  const std::string input =
      lsp_frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})") +
      lsp_frame(R"({"jsonrpc":"2.0","method":"initialized","params":{}})") +
      lsp_frame(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":)"
                R"({"uri":"file:///w/app.py","languageId":"python","version":1,)"
                R"("text":"import os\nimport requests\n"}}})") +
      lsp_frame(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})") +
      lsp_frame(R"({"jsonrpc":"2.0","method":"exit"})") +
      lsp_frame(R"({"jsonrpc":"2.0","id":3,"method":"shutdown"})");
  ProcessResult r = run_lsp(input);
  // The initialized notification gets no reply, and the replies list id before jsonrpc, unlike the
  // order the requests use.
  EXPECT_EQ(
      r.out,
      lsp_frame(
          R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"codeActionProvider":)"
          R"({"codeActionKinds":["quickfix"],"resolveProvider":false},)"
          R"("textDocumentSync":1},"serverInfo":{"name":"tarnwick-lsp","version":"1.0.1"}}})") +
          lsp_frame(R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":)"
                    R"({"diagnostics":[{"code":"unknown","message":"Tarnwick: `requests` )"
                    R"j((pypi): Unknown (action Warn, confidence 0.00)","range":{"end":)j"
                    R"({"character":15,"line":1},"start":{"character":7,"line":1}},)"
                    R"("severity":2,"source":"tarnwick"}],"uri":"file:///w/app.py"}})") +
          lsp_frame(R"({"id":2,"jsonrpc":"2.0","result":null})"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);
}

// Every non-empty case expects the shutdown reply on stdout, even when the bad frame after it
// makes the server fail.
TEST(LspCommand, HowInputEndsSetsTheExitCode) {
  struct Case {
    std::string input;
    std::string out;
    std::string err;
    int code;
  };
  const std::string shutdown = lsp_frame(R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})");
  const std::string reply = lsp_frame(R"({"id":1,"jsonrpc":"2.0","result":null})");
  // Input that ends cleanly, or ends inside an unfinished header block, exits 0. A frame
  // announcing 40 body bytes with only 2 present exits 3, and so do headers without
  // Content-Length, each with one line on stderr.
  const Case cases[] = {
      {"", "", "", 0},
      {shutdown, reply, "", 0},
      {shutdown + "Content-Length: 4\r\n", reply, "", 0},
      {shutdown + "Content-Length: 40\r\n\r\n{}", reply,
       "tarnwick: running LSP server: early eof\n", 3},
      {shutdown + "Content-Type: text/plain\r\n\r\n{}", reply,
       "tarnwick: running LSP server: missing Content-Length header\n", 3},
  };
  for (const Case& c : cases) {
    ProcessResult r = run_lsp(c.input);
    // The input is streamed into each failure message so the cases can be told apart.
    EXPECT_EQ(r.out, c.out) << c.input;
    EXPECT_EQ(r.err, c.err) << c.input;
    EXPECT_EQ(r.code, c.code) << c.input;
  }
}

}  // namespace
