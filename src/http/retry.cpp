/*
 * Drives one request through repeated attempts on an event loop until a 2xx reply, a final failure
 * or the retry limits end it. run_retry_loop makes a RetryLoop and a promise, starts the loop and
 * waits on the promise. Each attempt calls the service, and its callback sorts the reply or
 * failure into done, retry or fail. Every callback holds a shared_ptr to the RetryLoop, which
 * keeps it alive across attempts and backoff delays.
 */
#include "http/retry.h"

#include <cerrno>
#include <charconv>
#include <chrono>

#include "core/unicode/utf8.h"
#include "http/backoff.h"
#include "http/diagnostics.h"

namespace bcc::http {

namespace {

using Clock = std::chrono::steady_clock;
using Outcome = Expected<Response, RetryError>;

// The delay in seconds as a 32-bit float, in the shortest decimal form that reads back to it.
std::string seconds_text(Duration delay) {
  // Whole seconds and the nanosecond remainder are converted separately, so a large count keeps
  // its fraction in the float; 1'500'000'000 gives 1.0f + 0.5f, shown as "1.5".
  const auto total = delay.count();
  const float seconds = static_cast<float>(total / 1'000'000'000) + static_cast<float>(total % 1'000'000'000) / 1e9f;
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed).ptr;
  return std::string(buffer, end);
}

enum class RetryCause { ServerError, TransportError };

void emit_retry_event(RetryCause cause, Duration delay, std::uint64_t retries, std::uint64_t max_retries,
                      const ClientError& error) {
  const DiagnosticSink sink = diagnostic_sink();
  // The message is built only when a sink is installed; `retries` is the number of this retry, as
  // in "retry 1 of 3".
  if (!sink) return;
  const std::string message =
      std::string(cause == RetryCause::ServerError ? "Encountered server error, backing off for "
                                                   : "Encountered transport error backing off for ") +
      seconds_text(delay) + " seconds, retry " + std::to_string(retries) + " of " + std::to_string(max_retries) +
      ": " + error.display_text();
  sink(DiagnosticEvent{Level::Info, kRetryTarget, message});
}

class RetryLoop : public std::enable_shared_from_this<RetryLoop> {
 public:
  RetryLoop(runtime::EventLoop& loop, Request request, const RetryConfig& config,
            std::shared_ptr<const HttpService> service, std::function<void(Outcome)> done)
      : loop_(loop),
        request_(std::move(request)),
        service_(std::move(service)),
        max_retries_(config.max_retries),
        retry_timeout_(config.retry_timeout),
        backoff_(config.backoff),
        idempotent_(is_idempotent(request_.method)),
        done_(std::move(done)) {}

  void start() {
    start_ = Clock::now();
    attempt();
  }

 private:
  void attempt() {
    // Capturing shared_from_this keeps the loop alive until the service calls back, which needs
    // the object to be owned by a shared_ptr, as run_retry_loop does.
    service_->call(loop_, request_, [self = shared_from_this()](Expected<Response, HttpError> outcome) {
      if (outcome) return self->on_reply(std::move(outcome).value());
      self->on_failure(std::move(outcome).error());
    });
  }

  // 5xx retries while the limits allow. 4xx reads the body into the error. A 3xx other than 304
  // that lacks a Location header is a bare redirect. Every remaining status, 1xx and 304 included,
  // fails as a client error with no text.
  void on_reply(Response reply) {
    const std::uint16_t status = reply.status();
    if (status >= 200 && status < 300) return done_(std::move(reply));
    if (status >= 500 && status < 600) {
      const ClientError error = ClientError::status_error(status, reply.url());
      if (retry_allowed()) return retry(RetryCause::ServerError, error);
      return request_failed(error);
    }
    if (status >= 400 && status < 500) return read_client_error(std::move(reply));
    if (status >= 300 && status < 400 && status != 304 && !reply.header("location"))
      return fail(RetryError::bare_redirect());
    fail(RetryError::client(status, std::nullopt));
  }

  void read_client_error(Response reply) {
    const std::uint16_t status = reply.status();
    // The reply moves into a shared_ptr held by the callback, so it outlives this call while its
    // body is collected.
    auto shared_reply = std::make_shared<Response>(std::move(reply));
    shared_reply->collect([self = shared_from_this(), status, shared_reply](Expected<std::string, ClientError> body) {
      if (!body) return self->request_failed(std::move(body).error());
      std::optional<std::string> text;
      // An empty body leaves the text absent rather than empty.
      if (!body.value().empty()) text = unicode::decode_lossy(body.value());
      self->fail(RetryError::client(status, std::move(text)));
    });
  }

  void on_failure(HttpError failure) {
    if (failure.kind() != HttpError::Kind::HttpClientError)
      return fail(RetryError::transport(std::make_shared<const HttpError>(std::move(failure))));
    // The kind check above is what lets the payload be read as a ClientError.
    const auto& error = static_cast<const ClientError&>(*failure.payload());
    if (is_retryable(error, idempotent_) && retry_allowed()) return retry(RetryCause::TransportError, error);
    request_failed(error);
  }

  void fail(RetryError error) { done_(unexpected(std::move(error))); }

  // With max_retries 3, retry counts 0, 1 and 2 each allow one more, so at most four attempts are
  // made. The timeout is checked only when a retry is due.
  bool retry_allowed() const { return retries_ != max_retries_ && elapsed() <= retry_timeout_; }

  Duration elapsed() const { return std::max(Duration::zero(), std::chrono::duration_cast<Duration>(Clock::now() - start_)); }

  void retry(RetryCause cause, const ClientError& error) {
    // The delay is drawn before the count rises, so the event reports the retry about to run.
    const Duration delay = backoff_.next();
    ++retries_;
    emit_retry_event(cause, delay, retries_, max_retries_, error);
    loop_.post_after(delay, [self = shared_from_this()] { self->attempt(); });
  }

  void request_failed(ClientError source) {
    fail(RetryError::request_failed(retries_, max_retries_, elapsed(), retry_timeout_,
                                     std::make_shared<const ClientError>(std::move(source))));
  }

  runtime::EventLoop& loop_;
  const Request request_;
  const std::shared_ptr<const HttpService> service_;
  const std::uint64_t max_retries_;
  const Duration retry_timeout_;
  Backoff backoff_;
  const bool idempotent_;
  std::function<void(Outcome)> done_;
  std::uint64_t retries_ = 0;
  Clock::time_point start_;
};

}  // namespace

Expected<Request, HttpError> retry_setup(RequestBuilder builder) {
  auto request = std::move(builder).build();
  if (!request) return unexpected(HttpError::client_error(std::move(request).error()));
  return std::move(request).value();
}

bool is_idempotent(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "TRACE";
}

// A Request error is retryable unless it timed out (curl timeout or ETIMEDOUT), and then only for
// idempotent methods: a timed-out POST gives false, a timed-out GET true.
bool is_retryable(const ClientError& error, bool idempotent) {
  switch (error.kind()) {
    case ClientError::Kind::Connect:
    case ClientError::Kind::Body: return true;
    case ClientError::Kind::Request: {
      const bool timed_out = error.curl_code() == CURLE_OPERATION_TIMEDOUT || error.os_errno() == ETIMEDOUT;
      return !timed_out || idempotent;
    }
    default: return false;
  }
}

Expected<Response, RetryError> run_retry_loop(runtime::EventLoop& loop, Request request, const RetryConfig& config,
                                            std::shared_ptr<const HttpService> service) {
  // The done callback sets the promise; the lambda given to take_after starts the loop and holds
  // retry_loop until the outcome is taken.
  auto outcome = std::make_shared<runtime::Promise<Outcome>>(loop);
  auto retry_loop = std::make_shared<RetryLoop>(loop, std::move(request), config, std::move(service),
                                                [outcome](Outcome result) { outcome->set(std::move(result)); });
  return outcome->take_after([retry_loop] { retry_loop->start(); });
}

}  // namespace bcc::http
