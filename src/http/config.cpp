#include "http/config.h"

#include "http/debug_text.h"

namespace bcc::http {

namespace {

Result<HttpConfig, HttpError> http_config(std::shared_ptr<const RequestSigner> signer) {
  auto client = HttpClient::create();
  if (!client) return HttpError::client_error(std::move(client).error());
  auto service = std::make_shared<const HttpClientService>(client.value());
  return HttpConfig{std::move(signer), std::move(client).value(), std::move(service), RetryConfig{}};
}

}  // namespace

std::string BackoffConfig::debug(bool alternate) const {
  std::string base_text = std::to_string(base);
  base_text.erase(base_text.find_last_not_of('0') + 1);
  if (base_text.ends_with('.')) base_text += '0';
  return debug_record("BackoffConfig",
                      {{"init_backoff", duration_text(init_backoff)},
                       {"max_backoff", duration_text(max_backoff)},
                       {"base", base_text}},
                      alternate);
}

std::string RetryConfig::debug(bool alternate) const {
  return debug_record("RetryConfig",
                      {{"backoff", backoff.debug(alternate)},
                       {"max_retries", std::to_string(max_retries)},
                       {"retry_timeout", duration_text(retry_timeout)}},
                      alternate);
}

std::string BearerTokenSigner::debug(bool alternate) const {
  return debug_record("BearerTokenSigner", {{"token", "[REDACTED]"}}, alternate);
}

Result<RequestBuilder, HttpError> BearerTokenSigner::sign(RequestBuilder builder) const {
  if (builder.has_error()) return builder;
  std::string value = "Bearer " + token_;
  if (!is_valid_header_value(value)) return HttpError::invalid_header();
  builder.header("authorization", std::move(value));
  return builder;
}

std::string HttpClientService::debug(bool alternate) const {
  return debug_tuple("HttpClientService", {client_->debug(alternate)}, alternate);
}

void HttpClientService::call(runtime::EventLoop& loop, Request request, ReplyCallback done) const {
  client_->execute(loop, std::move(request), [done = std::move(done)](Result<Response, ClientError> outcome) {
    if (outcome) return done(std::move(outcome).value());
    done(HttpError::client_error(std::move(outcome).error()));
  });
}

HttpRequestBuilder HttpConfig::request(std::string method, std::string url) const {
  return HttpRequestBuilder{RequestBuilder(std::move(method), std::move(url)), *this};
}

std::string HttpConfig::debug(bool alternate) const {
  return debug_record("HttpConfig",
                      {{"signer", signer->debug(alternate)},
                       {"client", client->debug(alternate)},
                       {"service", service->debug(alternate)},
                       {"retry", retry.debug(alternate)}},
                      alternate);
}

Result<HttpConfig, HttpError> default_http_config() { return http_config(std::make_shared<const NoopSigner>()); }

Result<HttpConfig, HttpError> bearer_http_config(std::string token) {
  return http_config(std::make_shared<const BearerTokenSigner>(std::move(token)));
}

}  // namespace bcc::http
