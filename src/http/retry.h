// The retry loop: sends a copy of the signed request per attempt, retries 5xx replies and
// transient failures with jittered exponential backoff within the limits, and ends with a 2xx
// reply (body unread) or a RetryError.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/runtime/runtime.h"
#include "http/client.h"
#include "http/config.h"
#include "http/errors.h"
#include "http/request.h"
#include "core/expected.h"

namespace bcc::http {

inline constexpr std::string_view kRetryTarget = "bramblecrest_http::retry";

// Turns a signed builder into the request the loop sends, or HttpClientError with the
// builder's error.
Expected<Request, HttpError> retry_setup(RequestBuilder builder);

// Whether a failed exchange may be tried again: connection failures, resets, closed
// connections and cut-short messages for every method; time-outs for idempotent ones only.
bool is_retryable(const ClientError& error, bool idempotent);

// GET, HEAD, OPTIONS and TRACE.
bool is_idempotent(std::string_view method);

// Runs the retry loop on the event loop `loop`, blocking the caller until it ends.
Expected<Response, RetryError> run_retry_loop(runtime::EventLoop& loop, Request request, const RetryConfig& config,
                                            std::shared_ptr<const HttpService> service);

}  // namespace bcc::http
