#pragma once
// The MCP server: newline-delimited JSON-RPC 2.0 requests in, one response line each out.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/lookup.hpp"
#include "core/morvik_db.hpp"
#include "core/records.hpp"
#include "core/util/error.hpp"

namespace tarnwick {

// The state every request borrows; built once per server run.
struct McpServer {
  std::shared_ptr<const Lookup> lookup;
  std::shared_ptr<const MorvikDb> db;
};

// A failed request's error member; `data` is written only when present.
struct JsonRpcError {
  std::int32_t code;
  std::string message;
  std::optional<nlohmann::json> data;
};

// The answer to one request; exactly one of `result` and `error` is set.
struct JsonRpcResponse {
  std::string jsonrpc = "2.0";
  nlohmann::json id;  // null when the request had none or could not be read
  std::optional<nlohmann::json> result;
  std::optional<JsonRpcError> error;
};

// One request read from a line.
struct JsonRpcRequest {
  std::string jsonrpc;
  std::optional<nlohmann::json> id;  // none for an absent or null id
  std::string method;
  nlohmann::json params;  // null when absent
};

// Reads a request from its object form or from an array of its four fields in order.
// Errors are the strict reader's texts.
Result<JsonRpcRequest> parse_jsonrpc_request(std::string_view line);

// Answers one trimmed request line; nothing for a notification. Never fails: every failure
// becomes an error response.
std::optional<JsonRpcResponse> handle_mcp_request(const McpServer& server, std::string_view line);

// Returns the text under `key` of an argument object, or -32602
// "missing or non-string field: {key}".
std::expected<std::string, JsonRpcError> require_string_arg(const nlohmann::json& arguments,
                                                            std::string_view key);

// Reads the "ecosystem" argument through the ecosystem parser (aliases included).
std::expected<Ecosystem, JsonRpcError> ecosystem_arg(const nlohmann::json& arguments);

// Encodes a response as one compact line (without the line feed): "jsonrpc", "id", then
// "result" or "error" with "code", "message" and "data" when present.
Result<std::string> encode_mcp_response(const JsonRpcResponse& response);

// Serves requests read from `in_fd` and answers on `out_fd` until the end of input. Errors
// carry the context "reading stdin", "encoding response" or "writing stdout".
Status serve_mcp(const McpServer& server, int in_fd, int out_fd);

// Serves requests on standard input and output until the end of input.
Status run_mcp_server(const McpServer& server);

}  // namespace tarnwick
