// The HTTP client: a connection pool of its own, the settings read from the environment, and
// the exchange of one request on a runtime. A reply is handed out once its head has arrived;
// its body follows, read whole or chunk by chunk.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/debug/debug_text.h"
#include "core/runtime/runtime.h"
#include "http/errors.h"
#include "http/request.h"
#include "core/expected.h"

namespace bcc::http {

class Exchange;

enum class HttpVersion { Http10, Http11, Http2, Http3 };

// The reply of one exchange. Dropping it before its body was read to the end abandons the
// exchange (its connection is not reused).
class Response {
 public:
  explicit Response(std::shared_ptr<Exchange> exchange);
  Response(Response&&) noexcept = default;
  Response& operator=(Response&&) noexcept;
  ~Response();

  std::uint16_t status() const;
  HttpVersion version() const;
  // The final URL, after any redirects the client followed.
  const std::string& url() const;
  const std::vector<std::pair<std::string, std::string>>& headers() const;
  // The first value of the header `name` (case-insensitive), if present.
  std::optional<std::string_view> header(std::string_view name) const;

  // Blocking reads on the caller's thread.
  // The whole (remaining) body:
  Expected<std::string, ClientError> read_all();
  // The next chunk of the body as it arrives, or none at its end:
  Expected<std::optional<std::string>, ClientError> next_chunk();

  // On the exchange's loop thread: collects the whole body without blocking and hands it to `done`.
  void collect(std::function<void(Expected<std::string, ClientError>)> done);

 private:
  void abandon();
  std::shared_ptr<Exchange> exchange_;
};

using HeadCallback = std::function<void(Expected<Response, ClientError>)>;

// Proxy and certificate settings, read from the environment when a client is built.
struct ClientEnvironment {
  std::string http_proxy;   // for http URLs; empty: none
  std::string https_proxy;  // for https URLs; empty: none
  std::string no_proxy;     // hosts reached directly
  std::optional<std::string> ca_file;  // with ca_dir: replaces the system's roots when either is set
  std::optional<std::string> ca_dir;

  static ClientEnvironment from_process();
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  static constexpr long kRedirectLimit = 10;

  // A new client with its own connection pool (one per event loop that sends through it).
  static Expected<std::shared_ptr<HttpClient>, ClientError> create();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void debug_text(debug::Writer& writer) const;

  // On `loop`'s thread: performs one exchange of `request` over the client's connections of that
  // loop; `on_head` is called on that thread with the reply once its head arrived, or with the
  // failure.
  void execute(runtime::EventLoop& loop, Request request, HeadCallback on_head);

 private:
  friend class Exchange;
  // An easy handle, given the options every exchange of its client shares when it was made, and
  // the header list of its last exchange, kept for the next one that sends the same headers.
  struct PooledHandle {
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    std::vector<Header> listed;  // what `header_list` was made from

    void free();
  };

  // What the client keeps for the transfers of one event loop: a connection pool (with resolved
  // names and TLS sessions) and the easy handles no transfer uses at the moment.
  struct LoopPool {
    ~LoopPool();
    CURLSH* share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];
    std::mutex idle_mutex;
    std::vector<PooledHandle> idle_handles;
  };

  explicit HttpClient(ClientEnvironment environment)
      : environment_(std::move(environment)),
        proxy_by_scheme_(environment_.http_proxy != environment_.https_proxy) {}
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* pool);
  static void unlock(CURL*, curl_lock_data data, void* pool);

  // The pool of loop `index`, made on first use; null if libcurl cannot make one.
  LoopPool* pool(std::size_t index);
  // Loop thread: an easy handle for one exchange, an idle one or a new one (`easy` is null when
  // libcurl cannot make one).
  PooledHandle acquire_handle(LoopPool& pool) const;
  // Any thread: keeps a handle whose transfer ran to its end, its exchange's settings undone, for
  // the next exchange; frees any other (a transfer cut short may leave state behind).
  static void release_handle(LoopPool& pool, PooledHandle handle, bool ran_to_end);
  // A new easy handle with the options every exchange of the client shares, or null.
  CURL* new_handle(LoopPool& pool) const;

  const ClientEnvironment environment_;
  const bool proxy_by_scheme_;  // http and https URLs go through different proxies
  std::mutex pools_mutex_;  // taken to make a pool
  std::atomic<LoopPool*> pools_[runtime::Runtime::kMaxLoops] = {};  // owned
};

}  // namespace bcc::http
