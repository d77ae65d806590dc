/*
 * Runs HTTP GET transfers through the libcurl functions reached by api(), each request an easy
 * handle added to one multi handle that HttpSession::Impl owns. start() builds and configures a
 * Transfer; its header callback follows status lines and Location headers so it can end a transfer
 * once the headers that count are in and the body is not wanted. drive() runs the multi handle
 * until transfers complete, and finish() turns each libcurl result into an HttpResult. TLS peers
 * are checked against a root store built once from embedded PEM certificates and installed into
 * every SSL context. Completions that perform() receives for other transfers wait in a queue that
 * the next wait() returns first.
 */
#include "core/util/http.hpp"

#include <algorithm>
#include <charconv>
#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/util/curl_library.hpp"
#include "core/util/root_certificates.hpp"

namespace tarnwick {
namespace {

// The loaded libraries; only called once curl_library() has succeeded.
const CurlLibrary& api() {
  return **curl_library();
}

struct Reason {
  int status;
  std::string_view phrase;
};

// Searched linearly by status_text(); a code missing from the table gets a placeholder phrase.
constexpr Reason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// Reads only the first certificate of each PEM string. A buffer that cannot be made or a
// certificate that fails to parse is skipped, so the store can hold fewer certificates than the
// bundle. It returns null only when the store itself cannot be created.
X509_STORE* load_root_store() {
  X509_STORE* store = api().X509_STORE_new();
  if (store == nullptr) return nullptr;
  for (std::string_view pem : embedded_root_certificates()) {
    BIO* bio = api().BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) continue;
    if (X509* cert = api().PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      api().X509_STORE_add_cert(store, cert);
      api().X509_free(cert);
    }
    api().BIO_free(bio);
  }
  return store;
}

// Parsing the bundle costs milliseconds, so it happens once per process, on the first TLS
// connection, and every connection shares the result. Kept until the process ends.
X509_STORE* root_store() {
  // A function-local static is initialised once, even under concurrent first calls. A null result
  // is cached too, so a failed creation is never retried.
  static X509_STORE* const store = load_root_store();
  return store;
}

// libcurl calls this with each new SSL context. set1 adds a reference, so the one shared store
// outlives every context. With no store, returning an error fails the connection instead of
// connecting without any trusted roots.
CURLcode install_root_store(CURL*, void* ssl_ctx, void*) {
  X509_STORE* store = root_store();
  if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
  api().SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
  return CURLE_OK;
}

// Owned through unique_ptr in Impl::transfers so its address never moves: libcurl holds &t as
// private data, header data and write data, and holds `error` as its error buffer.
struct Transfer {
  HttpSession::TransferId id = 0;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  BodyRead policy = BodyRead::OnSuccess;
  std::string body;
  int status = 0;              // of the latest status line
  bool location = false;       // the latest answer carries a Location header
  bool final_headers = false;  // the headers of the answer that counts are complete
  bool stopped = false;        // ended on purpose once those headers were in
  char error[CURL_ERROR_SIZE] = {};

  Transfer() = default;
  // A copy would clean up the same easy handle and header list twice.
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (easy != nullptr) api().curl_easy_cleanup(easy);
    api().curl_slist_free_all(headers);
  }
};

// Parses the three characters after the first space, so "HTTP/1.1 200 OK" gives 200 and "HTTP/2
// 404" gives 404. With no space, or fewer than three characters after it, or no leading digit, it
// returns 0.
int parse_status_line(std::string_view line) {
  // "HTTP/1.1 200 OK"
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  int status = 0;
  const char* first = line.data() + space + 1;
  std::from_chars(first, first + 3, status);
  return status;
}

// Only `text` is folded to lower case, so `prefix` must already be lower case.
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

// True only under OnSuccess with a 2xx status; under any other policy the header callback ends the
// transfer right after the final headers.
bool wants_body(const Transfer& t) {
  return t.policy == BodyRead::OnSuccess && t.status >= 200 && t.status < 300;
}

// Called once per header line, including each status line and the blank line that ends a header
// block. Returning fewer bytes than given makes libcurl abort with CURLE_WRITE_ERROR, which
// finish() reads as success when `stopped` is set. For 301 with Location and then 200, the first
// blank line counts as followed, so only the second block sets final_headers.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  // Each status line starts a new answer, so flags from an earlier answer are cleared.
  if (line.starts_with("HTTP/")) {
    t.status = parse_status_line(line);
    t.location = false;
    t.final_headers = false;
  } else if (line == "\r\n" || line == "\n") {
    // libcurl follows any 3xx answer that names a Location; informational answers precede
    // the real one. Everything else is the answer that counts.
    const bool followed = t.location && t.status >= 300 && t.status < 400;
    if (t.status >= 200 && !followed) {
      t.final_headers = true;
      if (!wants_body(t)) {
        t.stopped = true;
        return 0;  // ends the transfer without reading the body
      }
    }
  } else if (starts_with_ascii_ci(line, "location:")) {
    t.location = true;
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.body.append(data, size * count);
  return size * count;
}

// A stopped transfer reports the status from its own status line and an empty body. A failure is
// marked as a Body failure once the final headers were complete, else as a Request failure.
HttpResult finish(Transfer& t, CURLcode code) {
  if (code == CURLE_OK || (t.stopped && code == CURLE_WRITE_ERROR)) {
    long status = t.status;
    if (!t.stopped) api().curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse{static_cast<int>(status), std::move(t.body)};
  }
  // The error buffer holds libcurl's detailed text; the generic text for the code is only a
  // fallback.
  std::string message = t.error[0] != '\0' ? std::string(t.error) : api().curl_easy_strerror(code);
  const HttpStage stage = t.final_headers ? HttpStage::Body : HttpStage::Request;
  return std::unexpected(HttpFailure{stage, Error(std::move(message))});
}

// `t.headers` must already be complete, and it must live as long as the transfer, because libcurl
// keeps the list pointer. CURLOPT_PRIVATE lets collect() find the Transfer from a finished easy
// handle.
void configure(Transfer& t, const HttpClient& client, const HttpRequest& request) {
  CURL* e = t.easy;
  const CurlLibrary& c = api();
  c.curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  c.curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  c.curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  c.curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  c.curl_easy_setopt(e, CURLOPT_USERAGENT, client.user_agent.c_str());
  c.curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
  // A limit on the whole transfer, redirects included.
  c.curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(client.timeout.count()));
  c.curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  c.curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  // An empty string lets libcurl offer every encoding it supports and decode the body itself.
  c.curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  c.curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // A proxy's CONNECT answer must not pass for the registry's headers.
  c.curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // No CA file or directory: the compiled-in store is installed per TLS connection.
  c.curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
  c.curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  c.curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, install_root_store);
  c.curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
  c.curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  c.curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  c.curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  c.curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
}

}  // namespace

// status_text(404) gives "404 Not Found"; status_text(299) gives "299 <unknown status code>".
std::string status_text(int status) {
  std::string text = std::to_string(status);
  text += ' ';
  const auto* it = std::find_if(std::begin(kReasons), std::end(kReasons),
                                [&](const Reason& r) { return r.status == status; });
  text += it != std::end(kReasons) ? it->phrase : std::string_view("<unknown status code>");
  return text;
}

std::size_t root_certificate_count() {
  // api() may only be used once the library loaded. The call that follows builds the store if no
  // TLS connection has done so yet.
  if (!curl_library()) return 0;
  X509_STORE* store = root_store();
  if (store == nullptr) return 0;
  const auto* objects = api().X509_STORE_get0_objects(store);
  return static_cast<std::size_t>(
      api().OPENSSL_sk_num(reinterpret_cast<const OPENSSL_STACK*>(objects)));
}

// `pending` holds completions that perform() got for transfers other than its own.
struct HttpSession::Impl {
  CURLM* multi = nullptr;
  TransferId next_id = 1;
  std::unordered_map<TransferId, std::unique_ptr<Transfer>> transfers;
  std::deque<Completion> pending;

  ~Impl() {
    // Easy handles leave the multi handle before the Transfer destructors clean them up, and the
    // multi handle goes last.
    for (auto& [id, t] : transfers) api().curl_multi_remove_handle(multi, t->easy);
    transfers.clear();
    if (multi != nullptr) api().curl_multi_cleanup(multi);
  }

  void complete(Transfer& t, HttpResult result, std::vector<Completion>& done) {
    // Removed before erase() destroys the Transfer and its easy handle; the id is copied because
    // `t` dies with the erase.
    api().curl_multi_remove_handle(multi, t.easy);
    const TransferId id = t.id;
    done.push_back(Completion{id, std::move(result)});
    transfers.erase(id);
  }

  void collect(std::vector<Completion>& done) {
    int left = 0;
    // Drains every queued message; the count of those left is not needed.
    while (CURLMsg* msg = api().curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      api().curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
      if (t == nullptr) continue;
      HttpResult result = finish(*t, msg->data.result);
      complete(*t, std::move(result), done);
    }
  }

  // When a multi call fails, every transfer in flight completes with that message, so drive()
  // never keeps looping on a broken handle.
  void fail_all(const char* message, std::vector<Completion>& done) {
    while (!transfers.empty()) {
      Transfer& t = *transfers.begin()->second;
      const HttpStage stage = t.final_headers ? HttpStage::Body : HttpStage::Request;
      complete(t, std::unexpected(HttpFailure{stage, Error(message)}), done);
    }
  }

  // Runs the transfers until at least one completes.
  std::vector<Completion> drive() {
    std::vector<Completion> done;
    // Returns empty only when no transfer is left to run.
    while (done.empty() && !transfers.empty()) {
      int running = 0;
      CURLMcode mc = api().curl_multi_perform(multi, &running);
      if (mc == CURLM_OK) collect(done);
      if (mc == CURLM_OK && done.empty())
        mc = api().curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      if (mc != CURLM_OK) fail_all(api().curl_multi_strerror(mc), done);
    }
    return done;
  }
};

HttpSession::HttpSession() : impl_(std::make_unique<Impl>()) {}
HttpSession::~HttpSession() = default;

Result<HttpSession::TransferId> HttpSession::start(const HttpClient& client,
                                                   const HttpRequest& request) {
  // Set up on first use, so a look-up answered from the cache never loads libcurl's state.
  if (impl_->multi == nullptr) {
    if (auto lib = curl_library(); !lib) return fail(lib.error());
    impl_->multi = api().curl_multi_init();
    if (impl_->multi == nullptr) return fail("creating a libcurl multi handle");
  }
  auto t = std::make_unique<Transfer>();
  t->easy = api().curl_easy_init();
  if (t->easy == nullptr) return fail("creating a libcurl transfer");
  for (const std::string& header : request.headers) {
    curl_slist* grown = api().curl_slist_append(t->headers, header.c_str());
    if (grown == nullptr) return fail("out of memory");
    t->headers = grown;
  }
  // Ids only grow and are assigned only after the handle and headers exist.
  t->id = impl_->next_id++;
  t->policy = request.body;
  configure(*t, client, request);
  if (CURLMcode mc = api().curl_multi_add_handle(impl_->multi, t->easy); mc != CURLM_OK) {
    return fail(api().curl_multi_strerror(mc));
  }
  const TransferId id = t->id;
  impl_->transfers.emplace(id, std::move(t));
  return id;
}

std::vector<HttpSession::Completion> HttpSession::wait() {
  // Queued completions are returned first without running any transfer, so the result can hold
  // transfers from before an earlier perform(). With nothing queued and nothing active, the result
  // is empty.
  if (!impl_->pending.empty()) {
    std::vector<Completion> done(std::make_move_iterator(impl_->pending.begin()),
                                 std::make_move_iterator(impl_->pending.end()));
    impl_->pending.clear();
    return done;
  }
  return impl_->drive();
}

std::size_t HttpSession::active() const {
  return impl_->transfers.size();
}

// Blocks until its own transfer completes. Each drive() call returns at least one completion while
// that transfer is active, and fail_all() includes it, so the loop always ends. Other completions
// are queued for wait().
HttpResult HttpSession::perform(const HttpClient& client, const HttpRequest& request) {
  auto id = start(client, request);
  if (!id) return std::unexpected(HttpFailure{HttpStage::Request, std::move(id.error())});
  for (;;) {
    std::optional<HttpResult> mine;
    for (Completion& c : impl_->drive()) {
      if (c.id == *id) {
        mine = std::move(c.result);
      } else {
        impl_->pending.push_back(std::move(c));
      }
    }
    if (mine) return std::move(*mine);
  }
}

}  // namespace tarnwick
