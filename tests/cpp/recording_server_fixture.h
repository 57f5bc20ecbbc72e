// A recording fake of tests/servers run as a child process, with its control paths: the
// recorded requests, scripted replies and clearing.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json/value.h"
#include "http/send.h"
#include "server_process.h"
#include "transport_fixture.h"

namespace bcc::test {

class RecordingServerProcess {
 public:
  // Runs `main` of the module servers.<module> with its resources below `base_path`.
  RecordingServerProcess(const std::string& module, const std::string& base_path)
      : process_({python(), "-c",
                  "import sys; sys.path.insert(0, '" + servers_dir() + "/..'); from servers." + module +
                      " import main; main()",
                  "--stop-on-eof", "--base-path", base_path}) {
    port_ = std::stoi(process_.first_line().substr(5));
  }

  // The URL of `path` on the server.
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Forgets the recorded requests and the scripts not yet used.
  void clear() const { control("POST", "clear", "{}"); }

  // Answers the next matching request with the reply that `spec` describes (JSON: "method",
  // "path" relative to the base path, "times", "status", "headers", "body" or "json").
  void script(const std::string& spec) const { control("POST", "script", spec); }

  // Answers the next `method` request of `path` with a 200 reply whose body is `body` exactly.
  void script_body(const std::string& method, const std::string& path, const std::string& body) const {
    std::string quoted;
    for (char c : body) {
      if (c == '"' || c == '\\') quoted += '\\';
      if (static_cast<unsigned char>(c) < 0x20) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        quoted += escape;
      } else {
        quoted += c;
      }
    }
    script(R"({"method":")" + method + R"(","path":")" + path + R"(","body":")" + quoted + "\"}");
  }

  std::vector<RecordedRequest> requests() const {
    auto parsed = json::parse_value(control("GET", "requests", ""));
    std::vector<RecordedRequest> requests;
    for (const auto& item : parsed.value().array) {
      RecordedRequest request;
      request.method = item.find("method")->string;
      request.target = item.find("target")->string;
      request.body = hex_decode("=" + item.find("body_hex")->string);
      for (const auto& header : item.find("headers")->array) {
        request.headers.emplace_back(header.array[0].string, header.array[1].string);
      }
      requests.push_back(std::move(request));
    }
    return requests;
  }

 protected:
  std::string control(const std::string& method, const std::string& name, std::string body) const {
    auto request = fast_config().request(method, url("/__control/" + name));
    if (!body.empty()) request.body(std::move(body)).header("content-type", "application/json");
    auto reply = http::send(test_runtime(), std::move(request));
    if (!reply) throw std::runtime_error("control request failed: " + reply.error().display_text());
    return reply.value().read_all().value();
  }


 private:
  ServerProcess process_;
  int port_ = 0;
};

}  // namespace bcc::test
