/*
 * Sends a request in three stages: signing, building the request and running the retry loop on
 * this thread's event loop. A failure at either of the first two stages is tagged Prepare, and one
 * from the loop is tagged Retry. send keeps the same path and flattens the failure into an
 * HttpError.
 */
#include "http/send.h"

#include "http/retry.h"

namespace bcc::http {

HttpError SendFailure::into_http_error() && {
  // A prepare failure is already an HttpError and passes through unchanged; only a retry failure
  // is mapped.
  if (auto* error = std::get_if<HttpError>(&state_)) return std::move(*error);
  return error_from_retry(std::get<RetryError>(std::move(state_)));
}

Expected<Response, SendFailure> send_raw(runtime::Runtime& runtime, HttpRequestBuilder request) {
  auto signed_builder = request.config.signer->sign(std::move(request.builder));
  if (!signed_builder) return unexpected(SendFailure::prepare(std::move(signed_builder).error()));
  auto prepared = retry_setup(std::move(signed_builder).value());
  if (!prepared) return unexpected(SendFailure::prepare(std::move(prepared).error()));
  auto outcome = run_retry_loop(runtime.loop_for_this_thread(), std::move(prepared).value(), request.config.retry, request.config.service);
  if (!outcome) return unexpected(SendFailure::retry(std::move(outcome).error()));
  return std::move(outcome).value();
}

Expected<Response, HttpError> send(runtime::Runtime& runtime, HttpRequestBuilder request) {
  auto outcome = send_raw(runtime, std::move(request));
  if (!outcome) return unexpected(std::move(outcome).error().into_http_error());
  return std::move(outcome).value();
}

}  // namespace bcc::http
