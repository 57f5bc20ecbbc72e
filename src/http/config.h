// The transport handle every client holds: signer, HTTP client, HTTP service and retry limits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/debug/debug_text.h"
#include "core/runtime/runtime.h"
#include "http/client.h"
#include "http/duration.h"
#include "http/errors.h"
#include "http/request.h"
#include "core/expected.h"

namespace bcc::http {

struct BackoffConfig {
  Duration init_backoff = std::chrono::milliseconds(100);
  Duration max_backoff = std::chrono::seconds(15);
  double base = 2.0;

  void debug_text(debug::Writer& writer) const;
};

struct RetryConfig {
  BackoffConfig backoff;
  std::uint64_t max_retries = 10;
  Duration retry_timeout = std::chrono::seconds(180);

  void debug_text(debug::Writer& writer) const;
};

// Adds credentials to a request before it is sent.
class RequestSigner {
 public:
  virtual ~RequestSigner() = default;
  virtual void debug_text(debug::Writer& writer) const = 0;
  virtual Expected<RequestBuilder, HttpError> sign(RequestBuilder builder) const = 0;
};

class NoopSigner final : public RequestSigner {
 public:
  void debug_text(debug::Writer& writer) const override { writer.raw("NoopSigner"); }
  Expected<RequestBuilder, HttpError> sign(RequestBuilder builder) const override { return builder; }
};

// Sets "authorization" to "Bearer " followed by the token. A token that cannot be part of a
// header value fails every request with InvalidHeader before anything is sent.
class BearerTokenSigner final : public RequestSigner {
 public:
  explicit BearerTokenSigner(std::string token) : token_(std::move(token)) {}
  void debug_text(debug::Writer& writer) const override;
  Expected<RequestBuilder, HttpError> sign(RequestBuilder builder) const override;

 private:
  std::string token_;
};

using ReplyCallback = std::function<void(Expected<Response, HttpError>)>;

// Performs one HTTP exchange per call.
class HttpService {
 public:
  virtual ~HttpService() = default;
  virtual void debug_text(debug::Writer& writer) const = 0;
  // On `loop`'s thread: `done` gets the reply once its head arrived, or the failure.
  virtual void call(runtime::EventLoop& loop, Request request, ReplyCallback done) const = 0;
};

class HttpClientService final : public HttpService {
 public:
  explicit HttpClientService(std::shared_ptr<HttpClient> client) : client_(std::move(client)) {}
  void debug_text(debug::Writer& writer) const override;
  void call(runtime::EventLoop& loop, Request request, ReplyCallback done) const override;

 private:
  std::shared_ptr<HttpClient> client_;
};

struct HttpRequestBuilder;

// Cheap to copy: copies share the signer, the HTTP client (and its connection pool) and the
// service. All requests of one handle go through one runtime.
struct HttpConfig {
  std::shared_ptr<const RequestSigner> signer;
  std::shared_ptr<HttpClient> client;
  std::shared_ptr<const HttpService> service;
  RetryConfig retry;

  // Starts a request for `method` and an absolute URL; nothing is sent yet.
  HttpRequestBuilder request(std::string method, std::string url) const;
  // The same, for a URL whose check was made before.
  HttpRequestBuilder request(std::string method, std::string url, const UrlCheck& check) const;
  void debug_text(debug::Writer& writer) const;
};

// A request started from a transport handle, with a copy of that handle.
struct HttpRequestBuilder {
  RequestBuilder builder;
  HttpConfig config;

  HttpRequestBuilder& header(std::string name, std::string value) {
    builder.header(std::move(name), std::move(value));
    return *this;
  }
  HttpRequestBuilder& body(std::string bytes) {
    builder.body(std::move(bytes));
    return *this;
  }
  HttpRequestBuilder& lent_body(std::shared_ptr<LentBody> body) {
    builder.lent_body(std::move(body));
    return *this;
  }
};

// The same handle on a new HTTP client of its own (with its own connection pool), or the HTTP
// client's build error: what a forked child uses in place of connections its parent opened.
Expected<HttpConfig, ClientError> with_new_client(HttpConfig config);

// A handle with a new HTTP client and no credentials, or the HTTP client's build error.
Expected<HttpConfig, HttpError> default_http_config();
// The same, with requests signed by the bearer `token`.
Expected<HttpConfig, HttpError> bearer_http_config(std::string token);

}  // namespace bcc::http
