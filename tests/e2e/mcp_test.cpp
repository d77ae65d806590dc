// The mcp command: request lines piped through the built binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace {

using tarnwick::testing::ProcessResult;

// Runs `argv` in a scratch home with every registry unreachable.
ProcessResult run(const std::vector<std::string>& argv, const std::string& input) {
  // Unlike the LSP runner, only the upper-case HTTPS_PROXY is set, and the lower-case and
  // ALL_PROXY spellings are unset, so no other proxy setting is inherited.
  const std::string home = tarnwick::testing::make_temp_dir();
  ProcessResult r = tarnwick::testing::run_process(
      argv,
      {.env = {{"HOME", home},
               {"XDG_CACHE_HOME", home + "/cache"},
               {"HTTPS_PROXY", "http://127.0.0.1:1"}},
       .unset = {"TARNWICK_DB", "https_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"},
       .input = input,
       .cwd = home});
  // This check runs inside every call, including the shell-wrapped one below: with --no-cache, no
  // cache directory may appear in the scratch home.
  EXPECT_FALSE(std::filesystem::exists(home + "/cache"));
  std::filesystem::remove_all(home);
  return r;
}

ProcessResult run_mcp(const std::string& input) {
  return run({TARNWICK_BINARY, "--no-cache", "mcp"}, input);
}

// The input mixes a blank line, leading spaces, a CRLF ending and a last line with no newline, yet
// each request is answered in order and the notification without an id gets nothing. The failed
// look-up becomes a JSON-RPC internal error (-32603) for that request alone, so the server keeps
// going and exits 0.
TEST(McpCommand, AnswersEachRequestLine) {
  const std::string input =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{}}\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "\n"
      "  {\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\r\n"
      "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":"
      "\"validate_package\",\"arguments\":{\"name\":\"requests\",\"ecosystem\":\"pypi\"}}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"tools/call\",\"params\":{\"name\":"
      "\"morvik_db_status\"}}";
  ProcessResult r = run_mcp(input);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(
      r.out,
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"capabilities\":{\"tools\":{\"listChanged\":"
      "false}},\"instructions\":\"Tarnwick validates every package an AI assistant suggests "
      "before it reaches a manifest or install command. All tools are read-only and "
      "deterministic.\",\"protocolVersion\":\"2025-06-18\",\"serverInfo\":{\"name\":"
      "\"tarnwick\",\"version\":\"1.0.1\"}}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":3,\"error\":{\"code\":-32603,\"message\":\"registry lookup "
      "failed: requesting https://pypi.org/pypi/requests/json\"}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":4,\"result\":{\"content\":[{\"text\":\"{\\\"snapshot\\\":"
      "\\\"2026-05-03-bootstrap\\\",\\\"server\\\":\\\"tarnwick\\\",\\\"version\\\":"
      "\\\"1.0.1\\\"}\",\"type\":\"text\"}],\"isError\":false}}\n");
}

TEST(McpCommand, EmptyInputEndsCleanly) {
  ProcessResult r = run_mcp("");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);
}

TEST(McpCommand, InputThatIsNotUtf8Fails) {
  // The ping before the bad byte is answered before the read fails, so lines are handled one at a
  // time rather than after all of stdin is read.
  ProcessResult r = run_mcp("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n\xff\n");
  EXPECT_EQ(r.out, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n");
  EXPECT_EQ(r.err,
            "tarnwick: running MCP server: reading stdin: stream did not contain valid "
            "UTF-8\n");
  EXPECT_EQ(r.code, 3);
}

TEST(McpCommand, ClosedStdoutFailsTheNextAnswer) {
  // The shell gets the binary as $0 and execs it with stdout closed. The first line has no id, so
  // nothing is written and nothing fails. The second line needs a reply, that write fails with
  // EBADF, and the exit code is 3.
  ProcessResult r = run({"/bin/sh", "-c", "exec \"$0\" --no-cache mcp >&-", TARNWICK_BINARY},
                        "{\"jsonrpc\":\"2.0\",\"method\":\"ping\"}\n"
                        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
  EXPECT_EQ(r.err, "tarnwick: running MCP server: writing stdout: Bad file descriptor\n");
  EXPECT_EQ(r.code, 3);
}

}  // namespace
