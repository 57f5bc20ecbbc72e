// The fake Unity Catalog server of tests/servers run as a child process.
#pragma once

#include <optional>
#include <string>

#include "recording_server_fixture.h"
#include "uc/client/client.h"

namespace bcc::test {

class UcServer : public RecordingServerProcess {
 public:
  static constexpr const char* kBasePath = "/api/2.1/unity-catalog/";

  UcServer() : RecordingServerProcess("uc_server", kBasePath) {}

  std::string url(const std::string& path = kBasePath) const { return RecordingServerProcess::url(path); }

  uc::UcClient client(std::optional<std::string> token = std::nullopt) const {
    return uc::UcClient(fast_config(std::move(token)), url::Url::parse(url()).value());
  }

  // The target of a request below the base path.
  static std::string target(const std::string& relative) { return kBasePath + relative; }
};

// The one fake server of the test binary, started on first use.
inline UcServer& uc_server() {
  static UcServer instance;
  return instance;
}

}  // namespace bcc::test
