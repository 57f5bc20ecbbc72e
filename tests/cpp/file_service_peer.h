// The file service of tests/servers as a real Connect peer in a child process: over HTTP/1.1,
// or over TLS with a test-made authority, where HTTP/2 is chosen by ALPN. Its control paths
// script faults and give back the requests it received.
#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.h"
#include "file_service/client/client.h"
#include "file_service_test_util.h"
#include "http/send.h"
#include "server_process.h"
#include "transport_fixture.h"

namespace bcc::file_service::test {

enum class PeerProtocol { Http1, Http2 };

struct PeerRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string http_version;

  // The header names in the order received, lower case.
  std::vector<std::string> header_names() const {
    std::vector<std::string> names;
    for (const auto& [name, value] : headers) {
      std::string lower;
      for (char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      names.push_back(lower);
    }
    return names;
  }
};

class FileServicePeer {
 public:
  explicit FileServicePeer(PeerProtocol protocol)
      : certificates_(protocol == PeerProtocol::Http2 ? std::make_unique<bcc::test::TestCertificates>() : nullptr),
        process_(arguments()) {
    // The HTTP clients built while the peer lives trust its authority.
    if (certificates_) setenv("SSL_CERT_FILE", certificates_->file("ca.pem").c_str(), 1);
    control_ = bcc::test::fast_config();
  }
  ~FileServicePeer() {
    if (certificates_) unsetenv("SSL_CERT_FILE");
  }

  std::string url(const std::string& path = "/") const {
    return std::string(certificates_ ? "https" : "http") + "://127.0.0.1:" + process_.first_line().substr(5) + path;
  }

  // A client handle on the peer, with the product's retry limits but short delays.
  FilesServiceClient client(std::optional<std::string> token = std::nullopt, const std::string& path = "/") const {
    auto base = url::Url::parse(url(path));
    auto client = token ? FilesServiceClient::with_token(*base, *token) : FilesServiceClient::create(*base);
    EXPECT_TRUE(client);
    client->transport.retry = bcc::test::fast_retry();
    return std::move(*client);
  }

  // The next call of the fault's "method" meets it (see servers/file_service.py).
  void fail(const std::string& fault_json) { control("fail", fault_json); }
  void clear() { control("clear", "{}"); }

  std::vector<PeerRequest> requests() {
    auto reply = http::send(bcc::test::test_runtime(), control_.request("GET", url("/__control/requests")));
    auto parsed = json::parse_value(reply.value().read_all().value());
    std::vector<PeerRequest> requests;
    for (const json::Value& item : parsed->array) {
      PeerRequest request{item.find("method")->string, item.find("target")->string, {},
                          unhex(item.find("body_hex")->string), item.find("http_version")->string};
      for (const json::Value& header : item.find("headers")->array) {
        request.headers.emplace_back(header.array[0].string, header.array[1].string);
      }
      requests.push_back(std::move(request));
    }
    return requests;
  }

 private:
  std::vector<std::string> arguments() const {
    setenv("PYTHONPATH", (bcc::test::servers_dir() + "/..").c_str(), 1);
    std::vector<std::string> arguments = {bcc::test::python(), "-m", "servers.file_service", "--stop-on-eof"};
    if (certificates_) {
      arguments.insert(arguments.end(), {"--certfile", certificates_->file("server.pem"), "--keyfile",
                                         certificates_->file("server.key")});
    }
    return arguments;
  }

  void control(const std::string& name, const std::string& body) {
    auto reply = http::send(bcc::test::test_runtime(),
                            control_.request("POST", url("/__control/" + name))
                                .header("content-type", "application/json")
                                .body(body));
    ASSERT_TRUE(reply) << reply.error().display_text();
    ASSERT_TRUE(reply.value().read_all());
  }

  std::unique_ptr<bcc::test::TestCertificates> certificates_;
  bcc::test::ServerProcess process_;
  http::HttpConfig control_;
};

}  // namespace bcc::file_service::test
