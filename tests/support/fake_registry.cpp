/*
 * Runs an httplib server on a loopback port that answers each request from a table keyed by the
 * raw request target, falling back to a default answer. Every request passes through one
 * pre-routing handler. It records the request and counts it as in flight under the shared mutex,
 * waits the answer's delay, writes the status, headers and body, and then leaves flight. The test
 * thread reads those records through locked accessors. The destructor sets stopping and notifies
 * the condition variable so pending delays and mid-body stalls end early, then stops the server
 * and joins its thread.
 */
#include "support/fake_registry.hpp"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <sys/socket.h>

#include <nlohmann/json.hpp>

namespace tarnwick::testing {
namespace {

std::string gzip(const std::string& text) {
  z_stream zs{};
  // A window of 15 + 16 makes zlib write a gzip header and trailer instead of a zlib wrapper.
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound is an upper bound on the output size, so one Z_FINISH call fits the whole stream,
  // and the resize trims it to total_out.
  std::string out(deflateBound(&zs, text.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string lower(std::string s) {
  // The unsigned char cast keeps std::tolower defined for bytes above 0x7F.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

FakeAnswer json_answer(std::string body) {
  FakeAnswer a;
  a.body = std::move(body);
  return a;
}

FakeAnswer status_answer(int status) {
  FakeAnswer a;
  a.status = status;
  return a;
}

FakeAnswer redirect_answer(int status, std::string location) {
  FakeAnswer a;
  a.status = status;
  a.headers.emplace_back("Location", std::move(location));
  return a;
}

std::string SeenRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

struct FakeRegistry::Impl {
  httplib::Server server;
  std::thread thread;
  std::string base_url;

  // Guards every field below; it is mutable because the const accessors lock it too.
  mutable std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::map<std::string, FakeAnswer> answers;
  FakeAnswer others = status_answer(404);
  std::chrono::milliseconds delay{0};
  std::vector<SeenRequest> seen;
  std::size_t in_flight = 0;
  std::size_t max_in_flight = 0;

  // Sleeps, but wakes early when the server stops.
  void pause(std::chrono::milliseconds d) {
    // Zero or negative durations return at once without taking the lock.
    if (d.count() <= 0) return;
    std::unique_lock lock(mutex);
    // The predicate ends the wait early when stopping is set, and it also covers spurious
    // wake-ups.
    wake.wait_for(lock, d, [&] { return stopping; });
  }

  FakeAnswer begin(const httplib::Request& req) {
    SeenRequest s;
    s.target = req.target;
    s.path = req.path;
    s.remote_port = req.remote_port;
    // Header names are lower-cased before the lock is taken, which is why SeenRequest::header
    // needs lower-case names.
    for (const auto& [k, v] : req.headers) s.headers.emplace(lower(k), v);
    std::lock_guard lock(mutex);
    seen.push_back(std::move(s));
    ++in_flight;
    max_in_flight = std::max(max_in_flight, in_flight);
    auto it = answers.find(req.target);
    // The answer is copied, so later answer() calls from the test cannot change one already being
    // sent.
    FakeAnswer a = it != answers.end() ? it->second : others;
    // The global delay adds to the answer's own delay: 100 ms plus set_delay(50 ms) waits 150 ms.
    a.delay += delay;
    return a;
  }

  void end() {
    std::lock_guard lock(mutex);
    --in_flight;
  }

  void respond(const FakeAnswer& a, httplib::Response& res) {
    res.status = a.status;
    for (const auto& [k, v] : a.headers) res.set_header(k, v);
    // With an empty body, only the status and headers go out and no content provider is set.
    if (a.body.empty()) return;
    auto body = std::make_shared<std::string>(a.gzip ? gzip(a.body) : a.body);
    if (a.gzip) res.set_header("Content-Encoding", "gzip");
    // The body is split at half: for 10 bytes, the first call writes bytes 0 to 4, and the call at
    // offset 5 stalls and then writes the rest. For a 1-byte body, half is 0, so the stall comes
    // before any body byte.
    const std::size_t half = body->size() / 2;
    const auto stall = a.stall;
    // A sized provider: httplib neither compresses nor chunks it, and a pause inside it
    // holds the body back after the headers are out.
    res.set_content_provider(
        body->size(), "application/json",
        [this, body, half, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset < half) return sink.write(body->data() + offset, half - offset);
          if (offset == half) pause(stall);
          return sink.write(body->data() + offset, body->size() - offset);
        });
  }
};

FakeRegistry::FakeRegistry() : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  // The default pool is a handful of threads; look-up batches keep 16 and more open.
  impl.server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  impl.server.set_keep_alive_max_count(100000);
  impl.server.set_keep_alive_timeout(2);
  // Headers and body go out in separate writes; without this, delayed ACKs add 40 ms.
  impl.server.set_tcp_nodelay(true);
  // impl lives behind a unique_ptr, so the reference captured here stays valid for the server's
  // lifetime.
  impl.server.set_pre_routing_handler([&impl](const httplib::Request& req, httplib::Response& res) {
    FakeAnswer a = impl.begin(req);
    impl.pause(a.delay);
    impl.respond(a, res);
    impl.end();
    return httplib::Server::HandlerResponse::Handled;
  });
  int listener = -1;
  // Records the socket httplib creates during bind, so it can be listened on again below.
  impl.server.set_socket_options([&listener](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    listener = sock;
  });
  const int port = impl.server.bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("fake registry: cannot bind 127.0.0.1");
  // httplib listens with a backlog of 5: a burst of 16 connections would lose SYNs and wait
  // a second for the retry. Listening again only raises the backlog.
  ::listen(listener, 512);
  impl.base_url = "http://127.0.0.1:" + std::to_string(port);
  impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
  // stop() is a no-op until the accept loop runs, so the destructor must not race it.
  while (!impl.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stopping is set under the lock before notify_all, so a handler about to wait cannot miss it.
FakeRegistry::~FakeRegistry() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

const std::string& FakeRegistry::base_url() const {
  return impl_->base_url;
}

// All four registries point at this one server; the request targets alone tell them apart.
RegistryBaseUrls FakeRegistry::registries() const {
  const std::string_view url = impl_->base_url;
  return RegistryBaseUrls{url, url, url, url};
}

void FakeRegistry::answer(std::string target, FakeAnswer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->answers[std::move(target)] = std::move(answer);
}

void FakeRegistry::answer_others(FakeAnswer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->others = std::move(answer);
}

void FakeRegistry::set_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mutex);
  impl_->delay = delay;
}

std::vector<SeenRequest> FakeRegistry::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

std::size_t FakeRegistry::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen.size();
}

std::size_t FakeRegistry::max_in_flight() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->max_in_flight;
}

void FakeRegistry::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->seen.clear();
  // The maximum restarts at the current in-flight count, not zero, so requests still running count
  // toward the next maximum.
  impl_->max_in_flight = impl_->in_flight;
}

Lookup fake_lookup(const FakeRegistry& registry, std::shared_ptr<Cache> cache,
                   std::chrono::milliseconds timeout) {
  auto built = build_lookup(std::move(cache), LookupOptions{registry.registries(), timeout});
  // A failed build becomes an exception carrying the error text.
  if (!built) throw std::runtime_error(built.error().text());
  return std::move(*built);
}

std::string pypi_document(const std::string& uploaded, const std::string& source_url) {
  // home_page is JSON null, and the single release "1.0.0" has one file entry with its upload
  // time.
  nlohmann::json doc = {
      {"info", {{"home_page", nullptr}, {"project_urls", {{"Source", source_url}}}}},
      {"releases", {{"1.0.0", {{{"upload_time_iso_8601", uploaded}}}}}},
  };
  return doc.dump();
}

std::string npm_document(const std::string& created, const std::string& repository) {
  nlohmann::json doc = {{"time", {{"created", created}}}, {"repository", repository}};
  return doc.dump();
}

std::string crates_document(const std::string& created, std::uint64_t recent_downloads,
                            const std::string& repository) {
  // recent_downloads is written as a JSON number inside the "crate" object.
  nlohmann::json doc = {{"crate",
                         {{"created_at", created},
                          {"recent_downloads", recent_downloads},
                          {"repository", repository}}}};
  return doc.dump();
}

}  // namespace tarnwick::testing
