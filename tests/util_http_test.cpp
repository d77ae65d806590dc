/*
 * Checks the HTTP transport against an in-process fake registry. The tests cover status phrases,
 * the headers sent, redirect chains and loops, gzip decoding, and timeouts told apart by stage.
 * They also cover bodies that are skipped, connection reuse, concurrent transfers finishing out of
 * order, malformed URLs, a proxy taken from the environment, and TLS verification. Each fixture
 * test gets its own registry, client and session. The TLS test runs its own self-signed server on
 * a background thread.
 */
#include "core/util/http.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <thread>

#include "support/fake_registry.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using testing::FakeAnswer;
using testing::FakeRegistry;

// Codes with a standard reason phrase get it, and any other code gets "<unknown status code>"
// after the number.
TEST(HttpStatusText, StandardPhraseOrUnknown) {
  const std::pair<int, const char*> cases[] = {
      {500, "500 Internal Server Error"},
      {404, "404 Not Found"},
      {410, "410 Gone"},
      {429, "429 Too Many Requests"},
      {503, "503 Service Unavailable"},
      {302, "302 Found"},
      {299, "299 <unknown status code>"},
      {999, "999 <unknown status code>"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(status_text(status), text);
}

class HttpTransport : public ::testing::Test {
 protected:
  // Each request targets the fake registry's base URL and asks for JSON.
  HttpResult get(const std::string& target, BodyRead body = BodyRead::OnSuccess) {
    HttpRequest request{registry.base_url() + target, {"accept: application/json"}, body};
    return session->perform(client, request);
  }

  FakeRegistry registry;
  HttpClient client{"tarnwick-test/1", 5000ms};
  std::unique_ptr<HttpSession> session = std::make_unique<HttpSession>();
};

TEST_F(HttpTransport, SendsUserAgentAcceptAndEncodings) {
  registry.answer("/x", testing::json_answer("{}"));
  auto r = get("/x");
  ASSERT_TRUE(r.has_value()) << r.error().error.text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{}");
  const auto seen = registry.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("user-agent"), "tarnwick-test/1");
  EXPECT_EQ(seen[0].header("accept"), "application/json");
  EXPECT_NE(seen[0].header("accept-encoding").find("gzip"), std::string::npos);
}

// Two redirect hops end in a 200 whose body is returned.
TEST_F(HttpTransport, FollowsRedirectsAndReportsTheFinalStatus) {
  registry.answer("/old", testing::redirect_answer(301, "/mid"));
  registry.answer("/mid", testing::redirect_answer(302, "/new"));
  registry.answer("/new", testing::json_answer("moved"));
  auto r = get("/old");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "moved");

  // A self-redirect fails at the Request stage with a message naming the limit of 10.
  registry.answer("/loop", testing::redirect_answer(302, "/loop"));
  auto loop = get("/loop");
  ASSERT_FALSE(loop.has_value());
  EXPECT_EQ(loop.error().stage, HttpStage::Request);
  EXPECT_NE(loop.error().error.text().find("10"), std::string::npos) << loop.error().error.text();
  // Three requests for the chain plus eleven for the loop: the first request and ten followed
  // redirects.
  EXPECT_EQ(registry.request_count(), 3u + 11u);
}

TEST_F(HttpTransport, DecodesGzipBodies) {
  FakeAnswer a = testing::json_answer(std::string(2000, 'z'));
  a.gzip = true;
  registry.answer("/z", a);
  auto r = get("/z");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->body, std::string(2000, 'z'));
}

// A delay holds back the headers, while a stall holds back the body after the headers. With a 300
// ms timeout, the first fails at the Request stage and the second at the Body stage.
TEST_F(HttpTransport, DeadlineBeforeHeadersAndInsideBodyAreToldApart) {
  client.timeout = 300ms;
  FakeAnswer late = testing::json_answer("{\"late\":true}");
  late.delay = 3000ms;
  registry.answer("/late", late);
  FakeAnswer stalled = testing::json_answer("{\"stalled\":true}");
  stalled.stall = 3000ms;
  registry.answer("/stall", stalled);

  auto r = get("/late");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().stage, HttpStage::Request);
  EXPECT_NE(r.error().error.text().find("timed out"), std::string::npos) << r.error().error.text();

  auto b = get("/stall");
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error().stage, HttpStage::Body);
  EXPECT_NE(b.error().error.text().find("timed out"), std::string::npos) << b.error().error.text();
}

// Both answers stall their body for 3 s against a 500 ms timeout. BodyRead::Never returns 200 with
// an empty body, and OnSuccess on a 404 returns without reading the body, so neither times out.
TEST_F(HttpTransport, UnwantedBodiesAreNotWaitedFor) {
  client.timeout = 500ms;
  FakeAnswer ok = testing::json_answer("v1.0.0\nv1.1.0\n");
  ok.stall = 3000ms;
  registry.answer("/list", ok);
  FakeAnswer missing = ok;
  missing.status = 404;
  registry.answer("/gone", missing);

  auto never = get("/list", BodyRead::Never);
  ASSERT_TRUE(never.has_value()) << never.error().error.text();
  EXPECT_EQ(never->status, 200);
  EXPECT_EQ(never->body, "");
  auto absent = get("/gone");
  ASSERT_TRUE(absent.has_value()) << absent.error().error.text();
  EXPECT_EQ(absent->status, 404);
}

// The same client port on all three requests shows that one connection was reused.
TEST_F(HttpTransport, KeepsConnectionsForReuse) {
  registry.answer("/a", testing::json_answer("{}"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(get("/a").has_value());
  const auto seen = registry.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].remote_port, seen[1].remote_port);
  EXPECT_EQ(seen[1].remote_port, seen[2].remote_port);
}

// start only queues transfers, and wait returns the ones that have finished. The fast one, though
// started second, completes first.
TEST_F(HttpTransport, TransfersCompleteInTheirOwnOrder) {
  FakeAnswer slow = testing::json_answer("slow");
  slow.delay = 300ms;
  registry.answer("/slow", slow);
  registry.answer("/fast", testing::json_answer("fast"));
  auto first = session->start(client, {registry.base_url() + "/slow", {}, BodyRead::OnSuccess});
  auto second = session->start(client, {registry.base_url() + "/fast", {}, BodyRead::OnSuccess});
  ASSERT_TRUE(first && second);
  std::vector<HttpSession::TransferId> order;
  while (session->active() > 0) {
    for (auto& c : session->wait()) order.push_back(c.id);
  }
  EXPECT_EQ(order, (std::vector{*second, *first}));
}

// The unclosed IPv6 bracket makes the request fail at the Request stage.
TEST_F(HttpTransport, MalformedUrlFailsWhenSent) {
  auto r = session->perform(client, {"http://[::1", {}, BodyRead::OnSuccess});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().stage, HttpStage::Request);
  EXPECT_FALSE(r.error().error.text().empty());
}

// The variable is removed before any assertion runs, so a failing check cannot leave it set for
// later tests.
TEST(HttpProxy, TakenFromTheEnvironment) {
  // Nothing listens on port 1 and ".invalid" never resolves: the error says which was tried.
  ASSERT_EQ(setenv("HTTPS_PROXY", "http://127.0.0.1:1", 1), 0);
  HttpSession session;
  auto r =
      session.perform({"agent", 5000ms}, {"https://registry.invalid/x", {}, BodyRead::OnSuccess});
  unsetenv("HTTPS_PROXY");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().stage, HttpStage::Request);
  EXPECT_NE(r.error().error.text().find("127.0.0.1"), std::string::npos) << r.error().error.text();
}

// A TLS server whose certificate no compiled-in root vouches for.
struct UntrustedTlsServer {
  // A fresh P-256 key signs its own certificate, which is valid for one hour and has an issuer
  // equal to its subject.
  UntrustedTlsServer() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    server = std::make_unique<httplib::SSLServer>(cert, key);
    server->Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{}", "application/json");
    });
    // The server binds to a free port and listens on its own thread. The loop below waits until it
    // is running so the client does not connect too early.
    port = server->bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server->listen_after_bind(); });
    while (!server->is_running()) std::this_thread::sleep_for(1ms);
  }
  // stop must come before join, since the listening thread runs until the server stops. The server
  // is destroyed before the certificate and key passed to it are freed.
  ~UntrustedTlsServer() {
    server->stop();
    thread.join();
    server.reset();
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::unique_ptr<httplib::SSLServer> server;
  int port = 0;
  std::thread thread;
};

// Over 100 roots are compiled in, yet the self-signed peer is rejected at the Request stage with
// an error mentioning the certificate.
TEST(HttpTls, VerifiesPeersAgainstTheCompiledInRoots) {
  EXPECT_GT(root_certificate_count(), 100u);
  UntrustedTlsServer tls;
  auto session = std::make_unique<HttpSession>();
  HttpClient client{"tarnwick-test/1", 5000ms};
  auto r = session->perform(
      client, {"https://127.0.0.1:" + std::to_string(tls.port) + "/", {}, BodyRead::OnSuccess});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().stage, HttpStage::Request);
  EXPECT_NE(r.error().error.text().find("certificate"), std::string::npos)
      << r.error().error.text();
}

}  // namespace
}  // namespace tarnwick
