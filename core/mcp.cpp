/*
 * Serves the Model Context Protocol over file descriptors as newline-delimited JSON-RPC. serve_mcp
 * reads one line at a time, rejects the stream on invalid UTF-8, skips blank lines and hands the
 * rest to handle_mcp_request. That function parses the line, checks the version and dispatches by
 * method, and tools/call is routed by tool name to the validation tools using the server's lookup
 * and db. Replies are encoded by encode_mcp_response and written with a trailing line feed.
 * Requests without an id get no reply unless they fail to parse or carry the wrong version.
 */
#include "core/mcp.hpp"

#include <unistd.h>

#include <expected>
#include <functional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/mcp_tools.hpp"
#include "core/project.hpp"
#include "core/util/fd_io.hpp"
#include "core/util/json_map.hpp"
#include "core/util/json_read.hpp"
#include "core/util/json_write.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

namespace {

// These are the JSON-RPC standard codes for method not found and invalid params; an unknown tool
// also gets the method-not-found code.
constexpr std::int32_t kMethodNotFound = -32601;
constexpr std::int32_t kInvalidParams = -32602;

// Sent back as protocolVersion in the initialize result.
constexpr std::string_view kProtocolVersion = "2025-06-18";
constexpr std::string_view kInstructions =
    "Tarnwick validates every package an AI assistant suggests before it reaches a manifest or "
    "install command. All tools are read-only and deterministic.";

using MethodResult = std::expected<nlohmann::json, JsonRpcError>;

std::unexpected<JsonRpcError> rpc_error(std::int32_t code, std::string message) {
  return std::unexpected(JsonRpcError{code, std::move(message), std::nullopt});
}

JsonRpcResponse error_response(nlohmann::json id, std::int32_t code, std::string message) {
  JsonRpcResponse r;
  r.id = std::move(id);
  r.error = JsonRpcError{code, std::move(message), std::nullopt};
  return r;
}

// listChanged false tells clients the tool list will not change during the session.
nlohmann::json initialize_result() {
  nlohmann::json tools = {{"listChanged", false}};
  nlohmann::json server_info = {{"name", "tarnwick"}, {"version", program_version}};
  return {{"capabilities", {{"tools", std::move(tools)}}},
          {"instructions", kInstructions},
          {"protocolVersion", kProtocolVersion},
          {"serverInfo", std::move(server_info)}};
}

// Wraps tool output as one text content item; tool failures go out as JSON-RPC errors instead, so
// isError is always false here.
nlohmann::json tool_result(std::string text) {
  nlohmann::json item = nlohmann::json::object();
  item["text"] = std::move(text);
  item["type"] = "text";
  nlohmann::json content = nlohmann::json::array();
  content.push_back(std::move(item));
  nlohmann::json result = nlohmann::json::object();
  result["content"] = std::move(content);
  result["isError"] = false;
  return result;
}

// params must be an object with a string name; absent arguments become an empty object, while
// present ones pass to the tool unchecked.
MethodResult call_tool(const McpServer& server, const nlohmann::json& params) {
  const auto name_it = params.is_object() ? params.find("name") : params.end();
  if (!params.is_object() || name_it == params.end() || !name_it->is_string()) {
    return rpc_error(kInvalidParams, "tools/call: missing `name`");
  }
  const std::string& name = name_it->get_ref<const std::string&>();
  const auto args_it = params.find("arguments");
  const nlohmann::json arguments = args_it != params.end() ? *args_it : nlohmann::json::object();
  ToolResult text;
  if (name == "validate_package") {
    text = validate_package_tool(*server.lookup, *server.db, arguments);
  } else if (name == "validate_imports") {
    text = validate_imports_tool(*server.lookup, *server.db, arguments);
  } else if (name == "suggest_real_alternative") {
    text = suggest_alternatives(*server.db, arguments);
  } else if (name == "morvik_db_status") {
    text = morvik_db_status_text(*server.db);
  } else {
    return rpc_error(kMethodNotFound, fmt::format("unknown tool: {}", name));
  }
  // A tool's error becomes the response error unchanged.
  if (!text) return std::unexpected(std::move(text.error()));
  return tool_result(std::move(*text));
}

MethodResult run_method(const McpServer& server, const JsonRpcRequest& request) {
  const std::string& method = request.method;
  if (method == "ping") return nlohmann::json::object();
  if (method == "initialize") return initialize_result();
  // The initialized notification yields JSON null; it normally has no id, so nothing is written.
  if (method == "notifications/initialized" || method == "initialized") {
    return nlohmann::json(nullptr);
  }
  if (method == "tools/list") return mcp_tool_list();
  if (method == "tools/call") return call_tool(server, request.params);
  return rpc_error(kMethodNotFound, fmt::format("method not found: {}", method));
}

// nlohmann's dump throws on strings that are not valid UTF-8; the exception is turned into a
// failed Result so that encoding can report it.
Result<std::string> dump_value(const nlohmann::json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

// Accepts either an object with named fields or an array of the same fields by position. A null id
// is left unset, so such a request is treated as a notification.
Result<JsonRpcRequest> parse_jsonrpc_request(std::string_view line) {
  auto root = json::parse(line);
  if (!root) return std::unexpected(std::move(root.error()));
  JsonRpcRequest request;
  const auto read_jsonrpc = [&](const json::Node& n) {
    return json::read_string(n, request.jsonrpc);
  };
  const auto read_id = [&](const json::Node& n) -> Status {
    if (n.kind != json::Kind::Null) request.id = json::to_json_value(n);
    return {};
  };
  const auto read_method = [&](const json::Node& n) {
    return json::read_string(n, request.method);
  };
  const auto read_params = [&](const json::Node& n) -> Status {
    request.params = json::to_json_value(n);
    return {};
  };
  if (root->kind != json::Kind::Array) {
    const json::Field fields[] = {{"jsonrpc", true, read_jsonrpc},
                                  {"id", false, read_id},
                                  {"method", true, read_method},
                                  {"params", false, read_params}};
    if (auto st = json::read_object(*root, "struct JsonRpcRequest", fields); !st) {
      return std::unexpected(std::move(st.error()));
    }
    return request;
  }
  // The array form: the fields in order; only "params" may be left out.
  const std::vector<json::Node>& items = root->items;
  // The readers run before the length check, so a reader's error is reported ahead of a wrong
  // length. Example: ["2.0", 1, "ping"] sets id 1 and method ping and keeps the default params.
  const std::function<Status(const json::Node&)> readers[] = {read_jsonrpc, read_id, read_method,
                                                              read_params};
  for (std::size_t i = 0; i < items.size() && i < std::size(readers); ++i) {
    if (auto st = readers[i](items[i]); !st) return std::unexpected(std::move(st.error()));
  }
  if (items.size() < 3 || items.size() > 4) {
    return std::unexpected(json::error_at(
        fmt::format("invalid length {}, expected struct JsonRpcRequest with 4 elements",
                    items.size()),
        root->end));
  }
  return request;
}

// Non-object arguments, a missing key and a non-string value all give the same invalid-params
// error naming the key.
std::expected<std::string, JsonRpcError> require_string_arg(const nlohmann::json& arguments,
                                                            std::string_view key) {
  if (arguments.is_object()) {
    const auto it = arguments.find(std::string(key));
    if (it != arguments.end() && it->is_string()) return it->get<std::string>();
  }
  return rpc_error(kInvalidParams, fmt::format("missing or non-string field: {}", key));
}

std::expected<Ecosystem, JsonRpcError> ecosystem_arg(const nlohmann::json& arguments) {
  auto text = require_string_arg(arguments, "ecosystem");
  if (!text) return std::unexpected(std::move(text.error()));
  auto ecosystem = parse_ecosystem(*text);
  if (!ecosystem) return rpc_error(kInvalidParams, ecosystem.error().outermost_message());
  return *ecosystem;
}

// A parse failure is answered with a null id, even when the line was meant as a notification.
std::optional<JsonRpcResponse> handle_mcp_request(const McpServer& server, std::string_view line) {
  auto request = parse_jsonrpc_request(line);
  if (!request) {
    return error_response(nullptr, kInvalidParams,
                          fmt::format("invalid JSON-RPC: {}", request.error().outermost_message()));
  }
  nlohmann::json id = request->id.value_or(nullptr);
  if (request->jsonrpc != "2.0") {
    // Answered even without an id: the peer would otherwise never learn of the mismatch.
    return error_response(std::move(id), kInvalidParams, R"(jsonrpc must be "2.0")");
  }
  // The method runs before the id check, so a notification is still executed and only its reply is
  // dropped.
  MethodResult outcome = run_method(server, *request);
  if (!request->id) return std::nullopt;
  JsonRpcResponse response;
  response.id = std::move(id);
  if (outcome) {
    response.result = std::move(*outcome);
  } else {
    response.error = std::move(outcome.error());
  }
  return response;
}

// The id is always written, as null when unset; result and error are each written only when
// present. Values are dumped first, so a dump failure aborts before any partial output is
// returned.
Result<std::string> encode_mcp_response(const JsonRpcResponse& response) {
  auto id = dump_value(response.id);
  if (!id) return std::unexpected(std::move(id.error()));
  JsonWriter w("");
  w.begin_object();
  w.key("jsonrpc");
  w.string(response.jsonrpc);
  w.key("id");
  w.raw(*id);
  if (response.result) {
    auto result = dump_value(*response.result);
    if (!result) return std::unexpected(std::move(result.error()));
    w.key("result");
    w.raw(*result);
  }
  if (response.error) {
    const JsonRpcError& e = *response.error;
    w.key("error");
    w.begin_object();
    w.key("code");
    w.i64(e.code);
    w.key("message");
    w.string(e.message);
    if (e.data) {
      auto data = dump_value(*e.data);
      if (!data) return std::unexpected(std::move(data.error()));
      w.key("data");
      w.raw(*data);
    }
    w.end_object();
  }
  w.end_object();
  return w.take();
}

// Ends cleanly at end of input; a read error, an invalid UTF-8 line, an encoding failure or a
// write failure ends the loop with an error instead of a reply.
Status serve_mcp(const McpServer& server, int in_fd, int out_fd) {
  FdLineReader reader(in_fd);
  std::string line;
  while (true) {
    line.clear();
    auto read = reader.read_line(line);
    if (!read) return fail(std::move(read.error()).add_context("reading stdin"));
    if (*read == 0) return {};
    if (!is_valid_utf8(line)) {
      return fail(Error("stream did not contain valid UTF-8").add_context("reading stdin"));
    }
    const std::string_view trimmed = trim_white_space(line);
    if (trimmed.empty()) continue;
    auto response = handle_mcp_request(server, trimmed);
    // Requests without an id produce no response, so nothing is written for them.
    if (!response) continue;
    auto encoded = encode_mcp_response(*response);
    if (!encoded) return fail(std::move(encoded.error()).add_context("encoding response"));
    // The line feed delimits each message for the peer.
    encoded->push_back('\n');
    // Written straight to the descriptor, so there is nothing left to flush.
    if (auto st = write_all_fd(out_fd, *encoded); !st) {
      return fail(std::move(st.error()).add_context("writing stdout"));
    }
  }
}

Status run_mcp_server(const McpServer& server) {
  return serve_mcp(server, STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace tarnwick
