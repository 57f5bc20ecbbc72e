// Sending a request: sign it once, run it through the retry loop on a runtime, and hand back
// the 2xx reply once its head has arrived (its body is the caller's to read) or the failure.
// Both calls block the calling thread until the reply's head or the failure is there.
#pragma once

#include <variant>

#include "core/runtime/runtime.h"
#include "http/client.h"
#include "http/config.h"
#include "http/errors.h"
#include "core/expected.h"

namespace bcc::http {

// The failure of `send_raw`: the request could not be prepared (signing failed or the builder
// held an error), or the retry loop ended without a 2xx reply.
class SendFailure {
 public:
  enum class Kind { Prepare, Retry };

  static SendFailure prepare(HttpError error) { return SendFailure(std::move(error)); }
  static SendFailure retry(RetryError error) { return SendFailure(std::move(error)); }

  Kind kind() const { return state_.index() == 0 ? Kind::Prepare : Kind::Retry; }
  const HttpError* prepare_error() const { return std::get_if<HttpError>(&state_); }
  const RetryError* retry_error() const { return std::get_if<RetryError>(&state_); }
  // `send`'s form of the failure: the prepare error, or the retry error mapped by status.
  HttpError into_http_error() &&;

 private:
  explicit SendFailure(std::variant<HttpError, RetryError> state) : state_(std::move(state)) {}
  std::variant<HttpError, RetryError> state_;
};

// Failures come back unmapped.
Expected<Response, SendFailure> send_raw(runtime::Runtime& runtime, HttpRequestBuilder request);

// Failures come back as HttpError; a retry error is mapped by status (404 NotFound, ...).
Expected<Response, HttpError> send(runtime::Runtime& runtime, HttpRequestBuilder request);

}  // namespace bcc::http
