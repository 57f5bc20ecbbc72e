// Drives many concurrent GET requests through the transport (sign, retry loop, runtime, body
// read) against one URL for a fixed time and prints the requests per second.
//   http_transport_bench URL THREADS SECONDS
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/runtime.h"
#include "http/send.h"

// Each of THREADS workers loops over send followed by `read_all` against the one URL until the
// main thread clears `running`. A request counts as completed only when both the send and the full
// body read succeed.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s URL THREADS SECONDS\n", argv[0]);
    return 2;
  }
  const std::string url = argv[1];
  const int threads = std::atoi(argv[2]);
  const auto duration = std::chrono::seconds(std::atoi(argv[3]));
  std::string error;
  auto runtime = bcc::runtime::Runtime::create(error);
  auto config = bcc::http::default_http_config();
  // Both the runtime and the default config must exist before any worker starts; if either fails,
  // the program exits with status 1.
  if (!runtime || !config) {
    std::fprintf(stderr, "set-up failed: %s\n", error.c_str());
    return 1;
  }
  std::atomic<bool> running{true};
  std::atomic<long> completed{0}, failed{0};
  std::vector<std::thread> workers;
  const auto start = std::chrono::steady_clock::now();
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      while (running.load(std::memory_order_relaxed)) {
        auto reply = bcc::http::send(*runtime, config.value().request("GET", url));
        if (reply && reply.value().read_all()) {
          completed.fetch_add(1, std::memory_order_relaxed);
        } else {
          failed.fetch_add(1, std::memory_order_relaxed);
        }
      }
    });
  std::this_thread::sleep_for(duration);
  // Workers check `running` only between requests, so each finishes its current request before the
  // join returns. The elapsed time is taken after the joins, so it covers those trailing requests.
  running = false;
  for (auto& worker : workers) worker.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Prints only the rate; for example, 120 000 completions in 10.0 s print 12000.
  std::printf("%.0f\n", static_cast<double>(completed.load()) / seconds);
  if (failed.load()) std::fprintf(stderr, "%ld requests failed\n", failed.load());
  // Any failed request gives exit status 1, even though the rate has already been printed.
  return failed.load() ? 1 : 0;
}
