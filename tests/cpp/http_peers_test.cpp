// The transport against real peers on loopback: a TLS server with a test-made certificate
// authority, a real HTTP/2 server chosen by ALPN, and a forward proxy picked from the
// environment.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "http/send.h"
#include "server_process.h"
#include "transport_fixture.h"

namespace bcc::http {
namespace {

using test::ScriptedServer;
using test::ServerProcess;
using test::TestCertificates;
using test::test_runtime;

// Sets environment variables for its lifetime and restores the previous values after.
class ScopedEnvironment {
 public:
  using Values = std::vector<std::pair<std::string, std::string>>;
  // Each managed variable is first saved and unset, and only then are the given values set, so
  // every case starts from the same empty proxy and certificate environment whatever the shell
  // exported. Only names in kManaged are saved, so only those are put back by the destructor.
  explicit ScopedEnvironment(const Values& values) {
    for (const char* name : kManaged) {
      const char* old = std::getenv(name);
      // std::nullopt records that the variable was absent, which is different from a variable set
      // to the empty string. The destructor needs that difference to unset it again rather than
      // set it empty.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      unsetenv(name);
    }
    for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  // Both spellings of each proxy variable are listed so that a case setting one cannot see a value
  // left by another. REQUEST_METHOD and the two certificate locations are listed for the same
  // reason.
  static constexpr const char* kManaged[] = {"ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy",
                                              "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy",
                                              "REQUEST_METHOD", "SSL_CERT_FILE", "SSL_CERT_DIR"};
  std::map<std::string, std::optional<std::string>> saved_;
};

class Http2Server {
 public:
  // The server runs as a child Python process with the test authority's server certificate and
  // key. It lives exactly as long as this object.
  explicit Http2Server(const TestCertificates& certificates)
      : process_({test::python(), test::servers_dir() + "/h2_server.py", certificates.file("server.pem"),
                  certificates.file("server.key")}) {}
  std::string url(const std::string& path = "/") const {
    // The first five characters of the process's first output line are dropped, and the rest is
    // used as the port.
    return "https://127.0.0.1:" + process_.first_line().substr(5) + path;
  }

 private:
  ServerProcess process_;
};

TEST(HttpPeers, TlsWithTheTestAuthorityNegotiatesHttp2) {
  TestCertificates certificates;
  Http2Server server(certificates);
  // Pointing SSL_CERT_FILE at the test authority is what lets verification of the server's
  // certificate succeed.
  ScopedEnvironment environment(ScopedEnvironment::Values{{"SSL_CERT_FILE", certificates.file("ca.pem")}});
  const auto config = test::fast_config("tok");
  auto reply = send(test_runtime(), config.request("POST", server.url("/x")).body("12345"));
  ASSERT_TRUE(reply.has_value()) << reply.error().display_text();
  EXPECT_EQ(reply.value().version(), HttpVersion::Http2);
  // The five-byte body "12345" should come back as the protocol, the method and the body length.
  EXPECT_EQ(reply.value().read_all().value(), "HTTP/2 POST 5");
}

TEST(HttpPeers, ManyConcurrentRequestsOverHttp2) {
  TestCertificates certificates;
  Http2Server server(certificates);
  // The certificate directory points nowhere, so only the test authority in SSL_CERT_FILE can
  // verify the server.
  ScopedEnvironment environment(
      ScopedEnvironment::Values{{"SSL_CERT_DIR", "/nonexistent"}, {"SSL_CERT_FILE", certificates.file("ca.pem")}});
  const auto config = test::fast_config();
  std::vector<std::thread> threads;
  std::atomic<int> successes{0};
  // 8 threads times 5 requests gives the 40 successes expected below.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        auto reply = send(test_runtime(), config.request("GET", server.url()));
        if (reply && reply.value().read_all().value() == "HTTP/2 GET 0") ++successes;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(successes.load(), 40);
}

TEST(HttpPeers, UnknownAuthorityIsRefused) {
  TestCertificates certificates;
  Http2Server server(certificates);
  // A second TestCertificates makes a separate authority that the server's certificate does not
  // chain to.
  TestCertificates other_authority;
  ScopedEnvironment environment(ScopedEnvironment::Values{{"SSL_CERT_FILE", other_authority.file("ca.pem")}});
  auto config = test::fast_config();
  // One retry keeps the failing case short. send_raw returns the RetryError itself rather than a
  // mapped HttpError.
  config.retry.max_retries = 1;
  auto reply = send_raw(test_runtime(), config.request("GET", server.url()));
  ASSERT_FALSE(reply.has_value());
  const RetryError* retry = reply.error().retry_error();
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->kind(), RetryError::Kind::RequestFailed);
  EXPECT_TRUE(retry->display_text().find("source:error connecting") != std::string::npos) << retry->display_text();
}

TEST(HttpPeers, ProxyIsChosenFromTheEnvironment) {
  ServerProcess proxy({test::python(), test::servers_dir() + "/forward_proxy.py"});
  const std::string proxy_url = "http://127.0.0.1:" + proxy.first_line().substr(5);
  // The origin is plain http, so a proxy set only through HTTPS_PROXY must not be used ("https
  // only" expects false).
  ScriptedServer origin(R"([{"status":200,"body":"origin"}])");
  const std::string& proxy_text = proxy_url;
  struct Case {
    const char* name;
    ScopedEnvironment::Values environment;
    bool proxied;
  } cases[] = {
      {"upper case", {{"HTTP_PROXY", proxy_text}}, true},
      {"lower case", {{"http_proxy", proxy_text}}, true},
      {"all", {{"ALL_PROXY", proxy_text}}, true},
      {"all lower case", {{"all_proxy", proxy_text}}, true},
      {"https only", {{"HTTPS_PROXY", proxy_text}}, false},
      {"no proxy", {{"HTTP_PROXY", proxy_text}, {"NO_PROXY", "example.com,127.0.0.1"}}, false},
      {"no proxy lower case", {{"http_proxy", proxy_text}, {"no_proxy", "*"}}, false},
      {"cgi ignores upper case", {{"HTTP_PROXY", proxy_text}, {"REQUEST_METHOD", "GET"}}, false},
      {"cgi keeps lower case", {{"http_proxy", proxy_text}, {"REQUEST_METHOD", "GET"}}, true},
      {"none", {}, false},
  };
  for (const auto& c : cases) {
    // The environment is scoped to one loop pass, so each case is restored before the next one
    // starts.
    ScopedEnvironment environment(c.environment);
    auto reply = send(test_runtime(), test::fast_config().request("GET", origin.url("/p?q=1")));
    ASSERT_TRUE(reply.has_value()) << c.name << ": " << reply.error().display_text();
    // The forward proxy marks what it relays with x-proxied-target, holding the absolute URL it
    // was asked for. A direct reply has no such header.
    EXPECT_EQ(reply.value().header("x-proxied-target").has_value(), c.proxied) << c.name;
    if (c.proxied) {
      EXPECT_EQ(*reply.value().header("x-proxied-target"), origin.url("/p?q=1"));
    }
    EXPECT_EQ(reply.value().read_all().value(), "origin");
  }
}

}  // namespace
}  // namespace bcc::http
