#include "http/client.h"

#include <strings.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <system_error>


namespace bcc::http {

namespace {

// A reply body buffered beyond this pauses the transfer until the reader catches up.
constexpr std::size_t kBufferLimit = 4 << 20;

// libcurl's receive buffer, which bounds a body chunk, and its upload buffer: large enough that
// big bodies move in few steps of the loop.
constexpr long kReceiveBufferSize = 64 << 10;
constexpr long kUploadBufferSize = 1 << 20;
// The data given to the callbacks every handle has: the exchange that runs on it.
constexpr CURLoption kCallbackData[] = {CURLOPT_HEADERDATA, CURLOPT_WRITEDATA, CURLOPT_READDATA, CURLOPT_SEEKDATA,
                                        CURLOPT_SOCKOPTDATA, CURLOPT_PREREQDATA};

std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The upper-case variable if set and not empty, else the lower-case one.
std::string either_case(const char* upper, const char* lower) {
  std::string value = environment_value(upper);
  return value.empty() ? environment_value(lower) : value;
}

std::optional<std::string> optional_environment(const char* name) {
  std::string value = environment_value(name);
  if (value.empty()) return std::nullopt;
  return value;
}

ClientError::Kind failure_kind(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_PROXY: return ClientError::Kind::Connect;
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL: return ClientError::Kind::Redirect;
    default: return ClientError::Kind::Request;
  }
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// One exchange: the curl transfer, the head as it arrives, and the body handed from the loop
// thread to the reader.
class Exchange final : public runtime::TransferHandler, public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(runtime::EventLoop& loop, std::shared_ptr<HttpClient> client, Request request, HeadCallback on_head)
      : loop_(loop), client_(std::move(client)), request_(std::move(request)), on_head_(std::move(on_head)) {}

  ~Exchange() override {
    if (handle_.easy) HttpClient::release_handle(*pool_, std::move(handle_), ran_to_end_);
  }

  // Loop thread: configures the transfer and hands it to the loop.
  void begin() {
    pool_ = client_->pool(loop_.index());
    if (pool_) handle_ = client_->acquire_handle(*pool_);
    if (!handle_.easy) return fail_head(ClientError::transfer(ClientError::Kind::Request, request_.url,
                                                              CURLE_OUT_OF_MEMORY, 0,
                                                              curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    configure();
    if (!loop_.add_transfer(handle_.easy, shared_from_this()))
      fail_head(ClientError::transfer(ClientError::Kind::Request, request_.url, 0, 0, "libcurl refused the transfer"));
  }

  void transfer_done(CURLcode code) override {
    ran_to_end_ = code == CURLE_OK;
    std::optional<ClientError> failure;
    if (lost_connection_) {
      failure = std::move(lost_connection_);
    } else if (code != CURLE_OK) {
      failure = transfer_failure(code, error_buffer_);
    }
    if (head_state_ == HeadState::Waiting) {
      if (failure) return fail_head(*failure);
      deliver_head();
    }
    finish_body(std::move(failure));
  }

  // Reply accessors (the head is complete and immutable once delivered).
  std::uint16_t status() const { return status_; }
  HttpVersion version() const { return version_; }
  const std::string& url() const { return url_; }
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }

  Expected<std::optional<std::string>, ClientError> next_chunk() {
    loop_.wait(mutex_, changed_, [this] { return !chunks_.empty() || finished_; });
    std::unique_lock lock(mutex_);
    if (!chunks_.empty()) {
      std::string chunk = std::move(chunks_.front());
      chunks_.pop_front();
      buffered_ -= chunk.size();
      resume_if_drained(lock);
      return std::optional<std::string>(std::move(chunk));
    }
    if (failure_) return unexpected(*failure_);
    return std::optional<std::string>();
  }

  void collect(std::function<void(Expected<std::string, ClientError>)> done) {
    std::unique_lock lock(mutex_);
    for (auto& chunk : chunks_) collected_ += chunk;
    chunks_.clear();
    buffered_ = 0;
    if (finished_) {
      lock.unlock();
      if (failure_) return done(unexpected(*failure_));
      return done(std::move(collected_));
    }
    on_collected_ = std::move(done);
    resume_if_drained(lock);
  }

  // Any thread: stop the transfer if it still runs.
  void abandon() {
    {
      std::lock_guard lock(mutex_);
      if (finished_) return;
    }
    loop_.post([self = shared_from_this()] {
      std::lock_guard lock(self->mutex_);
      if (self->finished_) return;
      self->finished_ = true;
      self->loop_.remove_transfer(self->handle_.easy);
    });
  }

 private:
  // The head is recorded inside libcurl's callbacks and handed out at the end of the loop's
  // turn, so nothing calls back into the transfer from inside them.
  enum class HeadState { Waiting, Delivered };

  // What changes from one exchange to the next; the handle has the rest (`HttpClient::new_handle`).
  void configure() {
    curl_easy_setopt(handle_.easy, CURLOPT_URL, request_.url.c_str());
    if (client_->proxy_by_scheme_) {
      const auto& env = client_->environment_;
      const bool https = request_.url.starts_with("https:");
      curl_easy_setopt(handle_.easy, CURLOPT_PROXY, (https ? env.https_proxy : env.http_proxy).c_str());
    }
    curl_easy_setopt(handle_.easy, CURLOPT_ERRORBUFFER, error_buffer_);
    configure_method_and_body();
    configure_headers();
    for (CURLoption option : kCallbackData)
      curl_easy_setopt(handle_.easy, option, this);
  }

  void configure_method_and_body() {
    const std::string& method = request_.method;
    const bool has_body = request_.body || request_.lent_body;
    if (method == "GET" && !has_body) {
      curl_easy_setopt(handle_.easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD" && !has_body) {
      curl_easy_setopt(handle_.easy, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
      curl_easy_setopt(handle_.easy, CURLOPT_POST, 1L);
    } else {
      curl_easy_setopt(handle_.easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (request_.lent_body) {
      // Read as it is sent (`on_body_read`); libcurl rewinds it (`on_body_seek`) to send it again
      // after a redirect.
      curl_easy_setopt(handle_.easy, CURLOPT_POST, 1L);
      curl_easy_setopt(handle_.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.lent_body->size()));
    } else if (request_.body || method == "POST") {
      static const std::string kEmpty;
      const std::string& body = request_.body ? *request_.body : kEmpty;
      curl_easy_setopt(handle_.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(handle_.easy, CURLOPT_POSTFIELDS, body.data());
    }
  }

  // The handle's list of its last exchange serves again when the headers are the same.
  void configure_headers() {
    if (handle_.header_list == nullptr || handle_.listed != request_.headers) {
      curl_slist_free_all(std::exchange(handle_.header_list, nullptr));
      handle_.listed = request_.headers;
      bool has_content_type = false;
      for (const auto& header : request_.headers) {
        has_content_type |= equals_ignoring_case(header.name, "content-type");
        // libcurl drops a header given as "name:" with nothing behind it; "name;" sends it empty.
        const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        handle_.header_list = curl_slist_append(handle_.header_list, line.c_str());
      }
      // No content type unless the caller gave one, and no "Expect: 100-continue" round trip.
      if (!has_content_type) handle_.header_list = curl_slist_append(handle_.header_list, "Content-Type:");
      handle_.header_list = curl_slist_append(handle_.header_list, "Expect:");
    }
    curl_easy_setopt(handle_.easy, CURLOPT_HTTPHEADER, handle_.header_list);
  }

  // The failure `code`, with the system's error number of the transfer and libcurl's `message`.
  ClientError transfer_failure(CURLcode code, std::string_view message) const {
    long os_errno = 0;
    curl_easy_getinfo(handle_.easy, CURLINFO_OS_ERRNO, &os_errno);
    std::string detail = curl_easy_strerror(code);
    if (!message.empty()) detail.append(": ").append(message);
    const auto kind = head_state_ == HeadState::Waiting ? failure_kind(code) : ClientError::Kind::Body;
    return ClientError::transfer(kind, final_url(), code, static_cast<int>(os_errno), std::move(detail));
  }

  std::string final_url() const {
    char* url = nullptr;
    curl_easy_getinfo(handle_.easy, CURLINFO_EFFECTIVE_URL, &url);
    return url ? url : request_.url;
  }

  // libcurl's callbacks, which the client sets on every handle it makes; the data they are given
  // is the exchange.
  friend class HttpClient;

  static std::size_t on_body_read(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto& exchange = *static_cast<Exchange*>(self);
    const auto read = exchange.request_.lent_body->read(exchange.body_offset_, {buffer, size * count});
    if (!read) return CURL_READFUNC_ABORT;
    exchange.body_offset_ += *read;
    return *read;
  }

  static int on_body_seek(void* self, curl_off_t offset, int origin) {
    if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
    static_cast<Exchange*>(self)->body_offset_ = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
  }

  // libcurl sends a request again by itself, on a new connection, when a reused connection died
  // before any byte of the reply came; that attempt would escape the retry loop's count and wait.
  // So a transfer may connect and send only for its first request and one per redirect followed:
  // anything else stops it before it connects, or before it sends where another kept-alive
  // connection serves, and the exchange fails as the lost connection did.
  static int on_socket_open(void* self, curl_socket_t, curlsocktype) {
    return static_cast<Exchange*>(self)->resending() ? CURL_SOCKOPT_ERROR : CURL_SOCKOPT_OK;
  }

  static int on_request_start(void* self, char*, char*, int, int) {
    auto& exchange = *static_cast<Exchange*>(self);
    if (exchange.resending()) return CURL_PREREQFUNC_ABORT;
    ++exchange.requests_started_;
    return CURL_PREREQFUNC_OK;
  }

  // Whether libcurl is sending the request again; if so, the failure to report is noted.
  bool resending() {
    long redirects = 0;
    curl_easy_getinfo(handle_.easy, CURLINFO_REDIRECT_COUNT, &redirects);
    if (requests_started_ == redirects) return false;
    if (!lost_connection_) lost_connection_ = lost_connection_failure();
    return true;
  }

  // What libcurl reports for the same loss on a connection that was not reused: a failure to send
  // or to receive, or a close without a word. Older libcurl keeps its message of the loss; newer
  // ones keep only the system's error number, which then is a failure to receive the reply.
  ClientError lost_connection_failure() const {
    if (error_buffer_[0]) {
      const bool sending = std::string_view(error_buffer_).starts_with("Send failure");
      return transfer_failure(sending ? CURLE_SEND_ERROR : CURLE_RECV_ERROR, error_buffer_);
    }
    long os_errno = 0;
    curl_easy_getinfo(handle_.easy, CURLINFO_OS_ERRNO, &os_errno);
    if (os_errno == 0) return transfer_failure(CURLE_GOT_NOTHING, "Empty reply from server");
    return transfer_failure(CURLE_RECV_ERROR,
                            "Recv failure: " + std::generic_category().message(static_cast<int>(os_errno)));
  }

  static std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* self) {
    static_cast<Exchange*>(self)->header_line(std::string_view(data, size * count));
    return size * count;
  }

  void header_line(std::string_view line) {
    if (head_state_ != HeadState::Waiting) return;  // trailers
    if (line.starts_with("HTTP/")) {
      headers_.clear();
      return;
    }
    if (!trimmed(line).empty()) {
      const auto colon = line.find(':');
      if (colon != std::string_view::npos)
        headers_.emplace_back(std::string(line.substr(0, colon)), std::string(trimmed(line.substr(colon + 1))));
      return;
    }
    long status = 0;
    curl_easy_getinfo(handle_.easy, CURLINFO_RESPONSE_CODE, &status);
    const bool interim = status >= 100 && status < 200;
    // A redirect with a location is followed by libcurl (or fails as too many redirects).
    const bool followed = status >= 300 && status < 400 && has_header("location");
    if (interim || followed) return;
    deliver_head();
  }

  bool has_header(std::string_view name) const {
    for (const auto& header : headers_)
      if (equals_ignoring_case(header.first, name)) return true;
    return false;
  }

  static std::size_t on_body_data(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Exchange*>(self)->body_data(std::string_view(data, size * count));
  }

  std::size_t body_data(std::string_view data) {
    if (head_state_ == HeadState::Waiting) deliver_head();
    std::unique_lock lock(mutex_);
    if (on_collected_) {
      collected_ += data;
      return data.size();
    }
    if (buffered_ >= kBufferLimit) {
      paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    buffered_ += data.size();
    chunks_.emplace_back(data);
    lock.unlock();
    changed_.notify_all();
    return data.size();
  }

  void resume_if_drained(std::unique_lock<std::mutex>& lock) {
    if (!paused_ || buffered_ >= kBufferLimit) return;
    paused_ = false;
    lock.unlock();
    loop_.post([self = shared_from_this()] {
      bool finished;
      {
        std::lock_guard guard(self->mutex_);
        finished = self->finished_;
      }
      if (!finished) curl_easy_pause(self->handle_.easy, CURLPAUSE_CONT);
    });
  }

  void deliver_head() {
    head_state_ = HeadState::Delivered;
    long status = 0;
    long version = 0;
    curl_easy_getinfo(handle_.easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(handle_.easy, CURLINFO_HTTP_VERSION, &version);
    status_ = static_cast<std::uint16_t>(status);
    version_ = version == CURL_HTTP_VERSION_2_0  ? HttpVersion::Http2
               : version == CURL_HTTP_VERSION_3  ? HttpVersion::Http3
               : version == CURL_HTTP_VERSION_1_0 ? HttpVersion::Http10
                                                  : HttpVersion::Http11;
    url_ = final_url();
    // Handed over at the end of the loop's turn, with whatever of the body the turn brought.
    loop_.defer([self = shared_from_this()] {
      auto on_head = std::move(self->on_head_);
      on_head(Response(self));
    });
  }

  void fail_head(ClientError error) {
    head_state_ = HeadState::Delivered;
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    auto on_head = std::move(on_head_);
    on_head(unexpected(std::move(error)));
  }

  void finish_body(std::optional<ClientError> failure) {
    std::unique_lock lock(mutex_);
    if (finished_) return;
    finished_ = true;
    failure_ = std::move(failure);
    auto on_collected = std::move(on_collected_);
    lock.unlock();
    changed_.notify_all();
    if (!on_collected) return;
    if (failure_) return on_collected(unexpected(*failure_));
    on_collected(std::move(collected_));
  }

  runtime::EventLoop& loop_;
  std::shared_ptr<HttpClient> client_;
  Request request_;
  HeadCallback on_head_;
  HttpClient::LoopPool* pool_ = nullptr;  // kept alive by `client_`
  HttpClient::PooledHandle handle_;
  bool ran_to_end_ = false;  // the transfer ended without an error
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::uint64_t body_offset_ = 0;  // of the next byte of a lent body to send
  long requests_started_ = 0;      // requests of the transfer let go to the server
  std::optional<ClientError> lost_connection_;  // set when libcurl's own re-send was refused

  // The head: written on the loop thread before delivery, read-only afterwards.
  HeadState head_state_ = HeadState::Waiting;
  std::uint16_t status_ = 0;
  HttpVersion version_ = HttpVersion::Http11;
  std::string url_;
  std::vector<std::pair<std::string, std::string>> headers_;

  // The body, shared between the loop thread and the reader.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> chunks_;
  std::size_t buffered_ = 0;
  bool paused_ = false;
  bool finished_ = false;
  std::optional<ClientError> failure_;
  std::function<void(Expected<std::string, ClientError>)> on_collected_;
  std::string collected_;
};

// Response

Response::Response(std::shared_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}

Response& Response::operator=(Response&& other) noexcept {
  if (this != &other) {
    abandon();
    exchange_ = std::move(other.exchange_);
  }
  return *this;
}

Response::~Response() { abandon(); }

void Response::abandon() {
  if (exchange_) exchange_->abandon();
}

std::uint16_t Response::status() const { return exchange_->status(); }
HttpVersion Response::version() const { return exchange_->version(); }
const std::string& Response::url() const { return exchange_->url(); }
const std::vector<std::pair<std::string, std::string>>& Response::headers() const { return exchange_->headers(); }

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& header : headers())
    if (equals_ignoring_case(header.first, name)) return header.second;
  return std::nullopt;
}

Expected<std::string, ClientError> Response::read_all() {
  std::string body;
  for (;;) {
    auto chunk = exchange_->next_chunk();
    if (!chunk) return unexpected(std::move(chunk).error());
    if (!chunk.value()) return body;
    if (body.empty()) {
      body = std::move(*chunk.value());
    } else {
      body += *chunk.value();
    }
  }
}

Expected<std::optional<std::string>, ClientError> Response::next_chunk() { return exchange_->next_chunk(); }

void Response::collect(std::function<void(Expected<std::string, ClientError>)> done) {
  exchange_->collect(std::move(done));
}

// ClientEnvironment

ClientEnvironment ClientEnvironment::from_process() {
  ClientEnvironment environment;
  const std::string all = either_case("ALL_PROXY", "all_proxy");
  // Under CGI, HTTP_PROXY can be set by a request header ("Proxy:"), so only the lower-case
  // variable is trusted there.
  const bool cgi = std::getenv("REQUEST_METHOD") != nullptr;
  environment.http_proxy = cgi ? environment_value("http_proxy") : either_case("HTTP_PROXY", "http_proxy");
  if (environment.http_proxy.empty()) environment.http_proxy = all;
  environment.https_proxy = either_case("HTTPS_PROXY", "https_proxy");
  if (environment.https_proxy.empty()) environment.https_proxy = all;
  environment.no_proxy = either_case("NO_PROXY", "no_proxy");
  environment.ca_file = optional_environment("SSL_CERT_FILE");
  environment.ca_dir = optional_environment("SSL_CERT_DIR");
  return environment;
}

// HttpClient

Expected<std::shared_ptr<HttpClient>, ClientError> HttpClient::create() {
  if (!runtime::init_curl()) return unexpected(ClientError::builder("libcurl could not be initialised"));
  return std::shared_ptr<HttpClient>(new HttpClient(ClientEnvironment::from_process()));
}

void HttpClient::PooledHandle::free() {
  curl_easy_cleanup(easy);
  curl_slist_free_all(header_list);
}

HttpClient::LoopPool::~LoopPool() {
  for (PooledHandle& handle : idle_handles) handle.free();
  curl_share_cleanup(share);
}

HttpClient::~HttpClient() {
  for (auto& pool : pools_) delete pool.load(std::memory_order_relaxed);
}

HttpClient::LoopPool* HttpClient::pool(std::size_t index) {
  if (LoopPool* made = pools_[index].load(std::memory_order_acquire)) return made;
  std::lock_guard lock(pools_mutex_);
  if (LoopPool* made = pools_[index].load(std::memory_order_relaxed)) return made;
  CURLSH* share = curl_share_init();
  if (!share) return nullptr;
  auto pool = std::make_unique<LoopPool>();
  pool->share = share;
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &HttpClient::lock);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &HttpClient::unlock);
  curl_share_setopt(share, CURLSHOPT_USERDATA, pool.get());
  for (auto data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION})
    curl_share_setopt(share, CURLSHOPT_SHARE, data);
  pools_[index].store(pool.get(), std::memory_order_release);
  return pool.release();
}

HttpClient::PooledHandle HttpClient::acquire_handle(LoopPool& pool) const {
  {
    std::lock_guard lock(pool.idle_mutex);
    if (!pool.idle_handles.empty()) {
      PooledHandle handle = std::move(pool.idle_handles.back());
      pool.idle_handles.pop_back();
      return handle;
    }
  }
  return PooledHandle{.easy = new_handle(pool), .header_list = nullptr, .listed = {}};
}

CURL* HttpClient::new_handle(LoopPool& pool) const {
  CURL* easy = curl_easy_init();
  if (!easy) return nullptr;
  curl_easy_setopt(easy, CURLOPT_SHARE, pool.share);
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kRedirectLimit);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
  if (!proxy_by_scheme_) curl_easy_setopt(easy, CURLOPT_PROXY, environment_.http_proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, environment_.no_proxy.c_str());
  if (environment_.ca_file || environment_.ca_dir) {
    for (auto option : {CURLOPT_CAINFO, CURLOPT_PROXY_CAINFO})
      curl_easy_setopt(easy, option, environment_.ca_file ? environment_.ca_file->c_str() : nullptr);
    for (auto option : {CURLOPT_CAPATH, CURLOPT_PROXY_CAPATH})
      curl_easy_setopt(easy, option, environment_.ca_dir ? environment_.ca_dir->c_str() : nullptr);
  }
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Exchange::on_header_line);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Exchange::on_body_data);
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Exchange::on_body_read);
  curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Exchange::on_body_seek);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &Exchange::on_socket_open);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Exchange::on_request_start);
  return easy;
}

void HttpClient::release_handle(LoopPool& pool, PooledHandle handle, bool ran_to_end) {
  // libcurl never clears the errno it keeps of a failed socket call, also when it recovered and
  // the transfer succeeded; a handle holding one would lend it to the next failure on it.
  long os_errno = 0;
  curl_easy_getinfo(handle.easy, CURLINFO_OS_ERRNO, &os_errno);
  if (!ran_to_end || os_errno != 0) return handle.free();
  // Back to the defaults of the options an exchange sets (the method and body first, as setting
  // the body makes the method POST), and nothing left that points into the exchange.
  CURL* easy = handle.easy;
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  for (CURLoption option : kCallbackData)
    curl_easy_setopt(easy, option, nullptr);
  std::lock_guard lock(pool.idle_mutex);
  pool.idle_handles.push_back(std::move(handle));
}

void HttpClient::lock(CURL*, curl_lock_data data, curl_lock_access, void* pool) {
  static_cast<LoopPool*>(pool)->locks[data].lock();
}

void HttpClient::unlock(CURL*, curl_lock_data data, void* pool) {
  static_cast<LoopPool*>(pool)->locks[data].unlock();
}

void HttpClient::debug_text(debug::Writer& writer) const {
  const bool proxy = !environment_.http_proxy.empty() || !environment_.https_proxy.empty();
  writer.record("Client")
      .field("accepts", [](debug::Writer& w) { w.quoted("*/*"); })
      .field("redirect_limit", [](debug::Writer& w) { w.integer(kRedirectLimit); })
      .field("proxy", [&](debug::Writer& w) { w.boolean(proxy); })
      .finish();
}

void HttpClient::execute(runtime::EventLoop& loop, Request request, HeadCallback on_head) {
  std::make_shared<Exchange>(loop, shared_from_this(), std::move(request), std::move(on_head))->begin();
}

}  // namespace bcc::http
