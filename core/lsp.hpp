#pragma once
// The LSP server's outer layer: Content-Length framing over standard input and output, the
// JSON-RPC request record, replies, and dispatch by method.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/lookup.hpp"
#include "core/lsp_diagnostics.hpp"
#include "core/morvik_db.hpp"
#include "core/util/error.hpp"

namespace tarnwick {

// Supplies input bytes: standard input in the server, a string in tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes into `buffer`; returns how many, 0 at the end of input.
  virtual Result<std::size_t> read(char* buffer, std::size_t size) = 0;
};

// Takes output bytes: standard output in the server, a string in tests.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes some of `bytes`; returns how many were accepted.
  virtual Result<std::size_t> write(std::string_view bytes) = 0;
  // Pushes out whatever the sink holds back.
  virtual Status flush() = 0;
};

// Reads standard input (file descriptor 0), retrying interrupted reads.
class StdinSource final : public ByteSource {
 public:
  Result<std::size_t> read(char* buffer, std::size_t size) override;
};

// Writes standard output (file descriptor 1) unbuffered, retrying interrupted writes.
class StdoutSink final : public ByteSink {
 public:
  Result<std::size_t> write(std::string_view bytes) override;
  Status flush() override { return {}; }
};

// Buffers a source so that header lines and bodies come out of one buffer.
class LspInput {
 public:
  // Wraps a source with a buffer of `capacity` bytes (8 KiB in the server).
  explicit LspInput(ByteSource& source, std::size_t capacity = 8192);

  // Appends one line, up to and including "\n", to `line`; returns the number of bytes read,
  // 0 at the end of input. A line that is not UTF-8 fails and appends nothing.
  Result<std::size_t> read_line(std::string& line);
  // Appends exactly `size` bytes to `out`; fails with "early eof" when input ends first.
  Status read_exact(std::string& out, std::uint64_t size);

 private:
  Result<bool> fill();  // false at the end of input

  ByteSource& source_;
  std::string buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Standard output behind a mutex: every message is written whole while holding it.
class LspWriter {
 public:
  // Writes to `sink`, which must outlive the writer.
  explicit LspWriter(ByteSink& sink) : sink_(sink) {}

  // Writes the header and the body completely, then flushes; a sink that accepts no bytes
  // fails with "write zero".
  Status write_frame(std::string_view body);

 private:
  Status write_whole(std::string_view bytes);

  ByteSink& sink_;
  std::mutex mutex_;
};

// Frames and writes one message as compact JSON.
Status write_lsp_message(LspWriter& writer, const nlohmann::json& message);

// Parses a Content-Length value: an optional "+" and ASCII digits, no overflow.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// Applies one header line (its line end removed) to the length being read: a Content-Length
// line sets it or, when unparsable, unsets it; other lines leave it alone.
void apply_header_line(std::string_view line, std::optional<std::uint64_t>& length);

// Reads one framed message and returns its body; nothing when input ends before or inside
// a header block.
Result<std::optional<std::string>> read_lsp_message(LspInput& input);

// Returns the error of a header block without a usable Content-Length.
Error missing_content_length_error();

// One incoming JSON-RPC message.
struct Request {
  std::string jsonrpc;
  std::optional<nlohmann::json> id;  // none when absent or null
  std::string method;
  nlohmann::json params;  // null when absent
};

// Reads a message body as a Request; errors are the strict reader's texts.
Result<Request> parse_request(std::string_view body);

// The error member of a reply.
struct LspError {
  std::int32_t code;
  std::string message;
};

// One reply before it is turned into a JSON value.
struct LspResponse {
  std::string jsonrpc = "2.0";
  nlohmann::json id;  // null for the reply to an unparsable message
  std::optional<nlohmann::json> result;
  std::optional<LspError> error;
};

// Converts a reply to its JSON object; "result" and "error" appear only when set.
nlohmann::json response_to_value(const LspResponse& response);

// Writes a reply to a request with an id; without an id writes nothing and succeeds.
Status send_response(LspWriter& writer, const std::optional<nlohmann::json>& id,
                     std::optional<nlohmann::json> result, std::optional<LspError> error = {});

// Returns the string at "/textDocument/uri" of the params, if there is one.
std::optional<std::string> pointer_uri(const nlohmann::json& params);

// Returns the string at a JSON Pointer of the params, if there is one.
std::optional<std::string> pointer_string(const nlohmann::json& params, std::string_view pointer);

// The state the whole server shares.
struct LspServer {
  // Takes the look-up context and the Morvik-DB; the store starts empty.
  LspServer(std::shared_ptr<Lookup> lookup_in, std::shared_ptr<const MorvikDb> db_in)
      : lookup(std::move(lookup_in)), db(std::move(db_in)) {}

  std::shared_ptr<Lookup> lookup;
  std::shared_ptr<const MorvikDb> db;
  DocumentStore documents;
};

// Whether the server reads on after a message.
enum class LspFlow : std::uint8_t { Continue, Exit };

// Handles one request: replies, document updates and their diagnostics.
Result<LspFlow> dispatch_request(LspServer& server, LspWriter& writer, const Request& request);

// Handles one message body: a parse failure gets a -32700 reply with the id null, a
// "jsonrpc" other than "2.0" is dropped, anything else is dispatched.
Result<LspFlow> handle_lsp_message(LspServer& server, LspWriter& writer, std::string_view body);

// Serves messages from `source` until input ends between messages or "exit" arrives (both
// success), or until a framing, input or output error.
Status serve_lsp(LspServer& server, ByteSource& source, ByteSink& sink);

// Serves the server on standard input and output.
Status run_lsp_server(LspServer& server);

}  // namespace tarnwick
