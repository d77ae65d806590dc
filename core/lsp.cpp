/*
 * Runs the language server's message loop. serve_lsp reads one framed body at a time through
 * LspInput. handle_lsp_message parses it into a Request, and dispatch_request acts on its method,
 * updating the document store in LspServer and writing replies and diagnostics through LspWriter.
 * Messages are handled one after another on the reading thread, so each is finished before the
 * next is read. A framing, input, output or handling error ends the loop with that error, while
 * end of input between messages or "exit" ends it successfully.
 */
#include "core/lsp.hpp"

// Framing. An LSP peer sends a block of header lines, an empty line, then exactly the number
// of body bytes its Content-Length header announced; nothing in the body marks its end. So
// the one buffer that serves header lines must also serve the first bytes of the body, and
// the body is read by count, never by delimiter. End of input is ordinary between messages
// (and inside a header block, which editors may cut short when they quit) but is an error
// inside a body, where bytes were promised. The announced length is not trusted for an
// allocation up front: the body grows as bytes arrive, so a bogus length costs only what is
// actually sent and ends in "early eof".

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <new>

#include <fmt/format.h>

#include "core/project.hpp"
#include "core/util/json_map.hpp"
#include "core/util/json_read.hpp"
#include "core/util/text.hpp"

namespace tarnwick {

namespace {

// Only these two exact spellings are recognised, so "CONTENT-LENGTH:" is ignored like any other
// header. Both spellings have the same length, which apply_header_line relies on when it cuts off
// the name.
constexpr std::string_view kUpperHeader = "Content-Length:";
constexpr std::string_view kLowerHeader = "content-length:";
// This caps the up-front reservation of a body; larger bodies grow by appending.
constexpr std::size_t kBodyChunk = 64 * 1024;

// Reads an array index token of a JSON Pointer: "0" or digits without a leading zero.
std::optional<std::size_t> pointer_index(std::string_view token) {
  // "0" and "12" are accepted, while "" and "01" are not. from_chars also refuses a value too
  // large for size_t.
  if (token.empty() || (token.size() > 1 && token.front() == '0')) return std::nullopt;
  std::size_t index = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
  if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return index;
}

// Decodes left to right: "~1" becomes "/" and "~0" becomes "~", so "a~1b" gives "a/b" and "~01"
// gives "~1", not "/". Any other tilde is kept as it is.
std::string unescape_pointer_token(std::string_view token) {
  std::string out;
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
      out += token[i + 1] == '0' ? '~' : '/';
      ++i;
    } else {
      out += token[i];
    }
  }
  return out;
}

// Resolves a JSON Pointer without throwing: nothing when any step is missing.
const nlohmann::json* resolve_pointer(const nlohmann::json& root, std::string_view pointer) {
  // An empty pointer names the whole value. A pointer of just "/" names the key "" of the root.
  if (pointer.empty()) return &root;
  if (pointer.front() != '/') return nullptr;
  const nlohmann::json* at = &root;
  std::size_t pos = 1;
  while (true) {
    // When no slash remains, substr takes the rest of the pointer, and the check after the step
    // returns the value reached.
    std::size_t slash = pointer.find('/', pos);
    std::string token = unescape_pointer_token(pointer.substr(pos, slash - pos));
    if (at->is_object()) {
      auto it = at->find(token);
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array()) {
      auto index = pointer_index(token);
      if (!index || *index >= at->size()) return nullptr;
      at = &(*at)[*index];
    } else {
      return nullptr;
    }
    if (slash == std::string_view::npos) return at;
    pos = slash + 1;
  }
}

// A missing or non-string value reads as the empty string.
std::string text_param(const nlohmann::json& params, std::string_view pointer) {
  return pointer_string(params, pointer).value_or("");
}

// textDocumentSync 1 is the protocol's full-text sync: each change carries the whole document,
// which is why did_change reads only the first content change. The value is built once and reused
// for every initialize.
const nlohmann::json& initialize_result() {
  static const nlohmann::json result = {
      {"capabilities",
       {{"codeActionProvider", {{"codeActionKinds", {"quickfix"}}, {"resolveProvider", false}}},
        {"textDocumentSync", 1}}},
      {"serverInfo", {{"name", "tarnwick-lsp"}, {"version", program_version}}},
  };
  return result;
}

Status did_open(LspServer& server, LspWriter& writer, const nlohmann::json& params) {
  std::string uri = pointer_uri(params).value_or("");
  store_document(server, uri, text_param(params, "/textDocument/languageId"),
                 text_param(params, "/textDocument/text"));
  return analyze_and_publish(server, writer, uri);
}

Status did_change(LspServer& server, LspWriter& writer, const nlohmann::json& params) {
  std::string uri = pointer_uri(params).value_or("");
  // A didChange carries no language id, so the one stored at open is kept. A document never opened
  // gets an empty id.
  auto stored = server.documents.source(uri);
  std::string language_id = stored ? std::move(stored->language_id) : std::string();
  store_document(server, uri, std::move(language_id), text_param(params, "/contentChanges/0/text"));
  return analyze_and_publish(server, writer, uri);
}

Result<LspFlow> continue_after(Status status) {
  if (!status) return std::unexpected(std::move(status.error()));
  return LspFlow::Continue;
}

}  // namespace

Result<std::size_t> StdinSource::read(char* buffer, std::size_t size) {
  while (true) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(os_error(errno));
  }
}

Result<std::size_t> StdoutSink::write(std::string_view bytes) {
  while (true) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(os_error(errno));
  }
}

// A capacity of at least 1 keeps read from ever being asked for 0 bytes, whose result of 0 would
// look like end of input.
LspInput::LspInput(ByteSource& source, std::size_t capacity)
    : source_(source), buffer_(std::max<std::size_t>(capacity, 1), '\0') {}

// Called only when the buffer is drained, so it replaces the held bytes rather than appending to
// them.
Result<bool> LspInput::fill() {
  auto n = source_.read(buffer_.data(), buffer_.size());
  if (!n) return std::unexpected(std::move(n.error()));
  begin_ = 0;
  end_ = *n;
  return *n > 0;
}

// Appends after whatever `line` already holds and counts only the new bytes. At end of input a
// last line without "\n" is returned as it is, and 0 comes back only when nothing was added. The
// UTF-8 check runs on the whole assembled line, because a multi-byte character can straddle two
// fills.
Result<std::size_t> LspInput::read_line(std::string& line) {
  const std::size_t start = line.size();
  while (true) {
    if (begin_ == end_) {
      auto more = fill();
      if (!more) {
        line.resize(start);
        return std::unexpected(std::move(more.error()));
      }
      if (!*more) break;
    }
    std::string_view held(buffer_.data() + begin_, end_ - begin_);
    const std::size_t newline = held.find('\n');
    const std::size_t take = newline == std::string_view::npos ? held.size() : newline + 1;
    line.append(held.substr(0, take));
    begin_ += take;
    if (newline != std::string_view::npos) break;
  }
  if (!is_valid_utf8(std::string_view(line).substr(start))) {
    line.resize(start);
    return fail("stream did not contain valid UTF-8");
  }
  return line.size() - start;
}

Status LspInput::read_exact(std::string& out, std::uint64_t size) {
  const std::uint64_t announced = size;
  try {
    // A body of 10 MB announced reserves only 64 KiB here, and the string grows through append. On
    // "early eof" the bytes read so far stay in `out`.
    out.reserve(out.size() + static_cast<std::size_t>(std::min<std::uint64_t>(size, kBodyChunk)));
    while (size > 0) {
      if (begin_ == end_) {
        auto more = fill();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return fail("early eof");
      }
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(size, end_ - begin_));
      out.append(buffer_.data() + begin_, take);
      begin_ += take;
      size -= take;
    }
  } catch (const std::bad_alloc&) {
    return fail(fmt::format("message body of {} bytes does not fit in memory", announced));
  } catch (const std::length_error&) {
    return fail(fmt::format("message body of {} bytes does not fit in memory", announced));
  }
  return {};
}

// The min guards against a sink reporting more bytes than it was given.
Status LspWriter::write_whole(std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = sink_.write(bytes);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) return fail("write zero");
    bytes.remove_prefix(std::min(*n, bytes.size()));
  }
  return {};
}

// The count is in bytes: a 17-byte body gives "Content-Length: 17\r\n\r\n". The lock spans header,
// body and flush, so frames from different threads never interleave.
Status LspWriter::write_frame(std::string_view body) {
  const std::string header = fmt::format("Content-Length: {}\r\n\r\n", body.size());
  std::lock_guard lock(mutex_);
  if (auto st = write_whole(header); !st) return st;
  if (auto st = write_whole(body); !st) return st;
  return sink_.flush();
}

// nlohmann's dump throws on strings that are not valid UTF-8; that exception becomes an error here
// instead of escaping.
Status write_lsp_message(LspWriter& writer, const nlohmann::json& message) {
  std::string body;
  try {
    body = message.dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  return writer.write_frame(body);
}

// For example, "+12" gives 12, "-1", "" and "+" give none, and "++5" leaves "+5", which fails the
// digit check. A value above the uint64 range fails in from_chars.
std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  // from_chars alone would also take a sign, so every byte is checked to be a digit first.
  if (!std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

// When a block has several Content-Length lines, the last one decides, and an unparsable one
// clears an earlier value so that the block ends in the missing-length error.
void apply_header_line(std::string_view line, std::optional<std::uint64_t>& length) {
  if (line.size() < kUpperHeader.size()) return;
  if (!line.starts_with(kUpperHeader) && !line.starts_with(kLowerHeader)) return;
  length = parse_content_length(trim_white_space(line.substr(kUpperHeader.size())));
}

Error missing_content_length_error() {
  return Error("missing Content-Length header");
}

// Any mix of trailing "\r" and "\n" is stripped, so a bare "\n" line ends the header block too.
// Headers other than Content-Length are ignored. The body is then read from the same buffer that
// held the headers.
Result<std::optional<std::string>> read_lsp_message(LspInput& input) {
  std::optional<std::uint64_t> length;
  std::string line;
  while (true) {
    line.clear();
    auto n = input.read_line(line);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) return std::nullopt;
    std::string_view content = line;
    while (content.ends_with('\r') || content.ends_with('\n')) content.remove_suffix(1);
    if (content.empty()) break;
    apply_header_line(content, length);
  }
  // This error ends serve_lsp, since the framing can no longer be trusted.
  if (!length) return std::unexpected(missing_content_length_error());
  std::string body;
  if (auto st = input.read_exact(body, *length); !st) return std::unexpected(std::move(st.error()));
  return body;
}

// "jsonrpc" and "method" are required strings. An "id" of null stays unset, so the message is
// handled as a notification and gets no reply.
Result<Request> parse_request(std::string_view body) {
  auto root = json::parse(body);
  if (!root) return std::unexpected(std::move(root.error()));
  Request request;
  const json::Field fields[] = {
      {"jsonrpc", true, [&](const json::Node& n) { return json::read_string(n, request.jsonrpc); }},
      {"id", false,
       [&](const json::Node& n) -> Status {
         if (n.kind != json::Kind::Null) request.id = json::to_json_value(n);
         return {};
       }},
      {"method", true, [&](const json::Node& n) { return json::read_string(n, request.method); }},
      {"params", false,
       [&](const json::Node& n) -> Status {
         request.params = json::to_json_value(n);
         return {};
       }},
  };
  if (auto st = json::read_object(*root, "struct Request", fields); !st)
    return std::unexpected(std::move(st.error()));
  return request;
}

nlohmann::json response_to_value(const LspResponse& response) {
  nlohmann::json value = {{"jsonrpc", response.jsonrpc}, {"id", response.id}};
  if (response.result) value["result"] = *response.result;
  if (response.error) {
    value["error"] = {{"code", response.error->code}, {"message", response.error->message}};
  }
  return value;
}

// Without an id nothing is written, so notifications get no reply even for an unknown method.
Status send_response(LspWriter& writer, const std::optional<nlohmann::json>& id,
                     std::optional<nlohmann::json> result, std::optional<LspError> error) {
  if (!id) return {};
  LspResponse response;
  response.id = *id;
  response.result = std::move(result);
  response.error = std::move(error);
  return write_lsp_message(writer, response_to_value(response));
}

std::optional<std::string> pointer_string(const nlohmann::json& params, std::string_view pointer) {
  const nlohmann::json* at = resolve_pointer(params, pointer);
  if (at == nullptr || !at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

std::optional<std::string> pointer_uri(const nlohmann::json& params) {
  return pointer_string(params, "/textDocument/uri");
}

// Methods are matched by exact string. "exit" ends serving whether or not "shutdown" came first.
// didSave analyses the stored text again, and a message without a uri works on the empty uri.
// Unknown methods get -32601 only when they carry an id.
Result<LspFlow> dispatch_request(LspServer& server, LspWriter& writer, const Request& request) {
  const std::string& method = request.method;
  const nlohmann::json& params = request.params;
  if (method == "initialize") {
    return continue_after(send_response(writer, request.id, initialize_result()));
  }
  if (method == "initialized") return LspFlow::Continue;
  if (method == "shutdown") {
    return continue_after(send_response(writer, request.id, nlohmann::json(nullptr)));
  }
  if (method == "exit") return LspFlow::Exit;
  if (method == "textDocument/didOpen") return continue_after(did_open(server, writer, params));
  if (method == "textDocument/didChange") {
    return continue_after(did_change(server, writer, params));
  }
  if (method == "textDocument/didSave") {
    return continue_after(analyze_and_publish(server, writer, pointer_uri(params).value_or("")));
  }
  if (method == "textDocument/didClose") {
    server.documents.remove(pointer_uri(params).value_or(""));
    return LspFlow::Continue;
  }
  if (method == "textDocument/codeAction") {
    nlohmann::json actions = server.documents.code_actions(pointer_uri(params).value_or(""));
    return continue_after(send_response(writer, request.id, std::move(actions)));
  }
  return continue_after(
      send_response(writer, request.id, std::nullopt,
                    LspError{-32601, fmt::format("method not found: {}", method)}));
}

// A parse failure is answered with the id null, because the id could not be read. A wrong
// "jsonrpc" version is dropped without any reply.
Result<LspFlow> handle_lsp_message(LspServer& server, LspWriter& writer, std::string_view body) {
  auto request = parse_request(body);
  if (!request) {
    LspResponse response;
    response.error = LspError{-32700, fmt::format("parse error: {}", request.error().text())};
    return continue_after(write_lsp_message(writer, response_to_value(response)));
  }
  if (request->jsonrpc != "2.0") return LspFlow::Continue;
  return dispatch_request(server, writer, *request);
}

// Any error returned by a handler, including a failed write, ends serving with that error.
Status serve_lsp(LspServer& server, ByteSource& source, ByteSink& sink) {
  LspInput input(source);
  LspWriter writer(sink);
  while (true) {
    auto body = read_lsp_message(input);
    if (!body) return std::unexpected(std::move(body.error()));
    if (!*body) return {};
    auto flow = handle_lsp_message(server, writer, **body);
    if (!flow) return std::unexpected(std::move(flow.error()));
    if (*flow == LspFlow::Exit) return {};
  }
}

Status run_lsp_server(LspServer& server) {
  StdinSource source;
  StdoutSink sink;
  return serve_lsp(server, source, sink);
}

}  // namespace tarnwick
