/*
 * Builds transport handles from a new HttpClient and a signer, and implements the signers, the
 * client-backed service and the debug text of the retry settings. A handle's client and service
 * wrap the same HttpClient, so each builder makes one client and hands it to a new
 * HttpClientService. Requests started from a handle carry a copy of it. Client build failures
 * become HttpError here, except in with_new_client, which returns the ClientError as it is.
 */
#include "http/config.h"


namespace bcc::http {

namespace {

// Shared by default_http_config and bearer_http_config. Retry starts from RetryConfig's defaults:
// 100 ms first backoff, 15 s cap, base 2, 10 retries and a 180 s timeout.
Expected<HttpConfig, HttpError> http_config(std::shared_ptr<const RequestSigner> signer) {
  auto client = HttpClient::create();
  if (!client) return unexpected(HttpError::client_error(std::move(client).error()));
  // client.value() copies the shared_ptr, so the service and the config share one client; the move
  // on the next line comes only after this copy.
  auto service = std::make_shared<const HttpClientService>(client.value());
  return HttpConfig{std::move(signer), std::move(client).value(), std::move(service), RetryConfig{}};
}

}  // namespace

void BackoffConfig::debug_text(debug::Writer& writer) const {
  writer.record("BackoffConfig")
      .field("init_backoff", [&](debug::Writer& w) { w.raw(duration_text(init_backoff)); })
      .field("max_backoff", [&](debug::Writer& w) { w.raw(duration_text(max_backoff)); })
      .field("base", [&](debug::Writer& w) { w.floating(base); })
      .finish();
}

void RetryConfig::debug_text(debug::Writer& writer) const {
  writer.record("RetryConfig")
      .field("backoff", [&](debug::Writer& w) { backoff.debug_text(w); })
      .field("max_retries", [&](debug::Writer& w) { w.unsigned_integer(max_retries); })
      .field("retry_timeout", [&](debug::Writer& w) { w.raw(duration_text(retry_timeout)); })
      .finish();
}

void BearerTokenSigner::debug_text(debug::Writer& writer) const {
  // The token is never written out; only a redacted mark is.
  writer.record("BearerTokenSigner").field("token", [](debug::Writer& w) { w.redacted(); }).finish();
}

Expected<RequestBuilder, HttpError> BearerTokenSigner::sign(RequestBuilder builder) const {
  // A builder already in error is returned unchanged, so its first error is kept rather than
  // replaced by a header error.
  if (builder.has_error()) return builder;
  std::string value = "Bearer " + token_;
  // The whole value is checked, prefix included, so an unfit token fails here with InvalidHeader
  // before anything is sent.
  if (!is_valid_header_value(value)) return unexpected(HttpError::invalid_header());
  builder.header("authorization", std::move(value));
  return builder;
}

void HttpClientService::debug_text(debug::Writer& writer) const {
  writer.tuple("HttpClientService").item([&](debug::Writer& w) { client_->debug_text(w); }).finish();
}

void HttpClientService::call(runtime::EventLoop& loop, Request request, ReplyCallback done) const {
  // A reply passes through unchanged; a ClientError is wrapped by HttpError::client_error before
  // it reaches `done`.
  client_->execute(loop, std::move(request), [done = std::move(done)](Expected<Response, ClientError> outcome) {
    if (outcome) return done(std::move(outcome).value());
    done(unexpected(HttpError::client_error(std::move(outcome).error())));
  });
}

HttpRequestBuilder HttpConfig::request(std::string method, std::string url) const {
  return HttpRequestBuilder{RequestBuilder(std::move(method), std::move(url)), *this};
}

HttpRequestBuilder HttpConfig::request(std::string method, std::string url, const UrlCheck& check) const {
  return HttpRequestBuilder{RequestBuilder(std::move(method), std::move(url), check), *this};
}

void HttpConfig::debug_text(debug::Writer& writer) const {
  writer.record("HttpConfig")
      .field("signer", [&](debug::Writer& w) { signer->debug_text(w); })
      .field("client", [&](debug::Writer& w) { client->debug_text(w); })
      .field("service", [&](debug::Writer& w) { service->debug_text(w); })
      .field("retry", [&](debug::Writer& w) { retry.debug_text(w); })
      .finish();
}

Expected<HttpConfig, ClientError> with_new_client(HttpConfig config) {
  auto client = HttpClient::create();
  if (!client) return unexpected(std::move(client).error());
  // The service is replaced before the client is moved out of `client`, since both need it; signer
  // and retry stay as copied.
  config.service = std::make_shared<const HttpClientService>(client.value());
  config.client = std::move(client).value();
  return config;
}

Expected<HttpConfig, HttpError> default_http_config() { return http_config(std::make_shared<const NoopSigner>()); }

Expected<HttpConfig, HttpError> bearer_http_config(std::string token) {
  return http_config(std::make_shared<const BearerTokenSigner>(std::move(token)));
}

}  // namespace bcc::http
