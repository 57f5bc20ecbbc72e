// What the transport tests share: one runtime, fast retry settings, captured diagnostics.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/runtime/runtime.h"
#include "http/config.h"
#include "http/diagnostics.h"

namespace bcc::test {

// Built on the first call and shared by every test until the process exits; if creation fails, the
// error is thrown and the next call tries again.
inline runtime::Runtime& test_runtime() {
  static std::unique_ptr<runtime::Runtime> runtime = [] {
    std::string error;
    auto built = runtime::Runtime::create(error);
    if (!built) throw std::runtime_error(error);
    return built;
  }();
  return *runtime;
}

// Retry limits of the product, with delays short enough for tests.
inline http::RetryConfig fast_retry() {
  http::RetryConfig retry;
  retry.backoff.init_backoff = std::chrono::milliseconds(1);
  retry.backoff.max_backoff = std::chrono::milliseconds(5);
  return retry;
}

inline http::HttpConfig fast_config(std::optional<std::string> token = std::nullopt) {
  // With a token, the bearer-token config is used; either way only the retry settings are
  // replaced.
  auto config = token ? http::bearer_http_config(*token) : http::default_http_config();
  EXPECT_TRUE(config.has_value());
  config.value().retry = fast_retry();
  return config.value();
}

struct CapturedEvent {
  http::Level level;
  std::string target;
  std::string message;
};

// Captures the diagnostic events emitted while it lives.
class DiagnosticCapture {
 public:
  // Events from earlier captures are dropped before this one's sink is installed.
  DiagnosticCapture() {
    events().clear();
    http::set_diagnostic_sink(&record);
  }
  ~DiagnosticCapture() { http::set_diagnostic_sink(nullptr); }

  // Returns a copy taken under the lock, since the sink may still be appending from another
  // thread.
  std::vector<CapturedEvent> captured() const {
    std::lock_guard lock(mutex());
    return events();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex instance;
    return instance;
  }
  static std::vector<CapturedEvent>& events() {
    static std::vector<CapturedEvent> instance;
    return instance;
  }
  static void record(const http::DiagnosticEvent& event) {
    std::lock_guard lock(mutex());
    // Target and message are copied into strings of their own so that they outlive this call.
    events().push_back({event.level, std::string(event.target), std::string(event.message)});
  }
};

}  // namespace bcc::test
