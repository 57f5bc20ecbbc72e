/*
 * Wraps the three ways a Connect exchange can fail (reading the request body, building the
 * request, sending it) in one error type, and sends requests through `send`. `display_text` adds a
 * prefix for body and build failures and shows HTTP failures unchanged. `source` skips the
 * `HttpError` wrapper so the cause chain starts at that error's own source.
 */
#include "http/connect_transport.h"

#include "http/send.h"

namespace bcc::http {

namespace {

constexpr const char* kKindNames[] = {"Body", "Build", "Http"};

}  // namespace

std::string ConnectTransportError::display_text() const {
  switch (kind_) {
    case Kind::Body: return "failed to read request body: " + payload_->display_text();
    case Kind::Build: return "failed to build request: " + payload_->display_text();
    case Kind::Http: return payload_->display_text();
  }
  return {};
}

void ConnectTransportError::debug_text(debug::Writer& writer) const {
  writer.tuple(kKindNames[static_cast<int>(kind_)]).item([&](debug::Writer& w) { payload_->debug_text(w); }).finish();
}

const DynError* ConnectTransportError::source() const {
  // For `Http` the chain skips the wrapped `HttpError` and continues at its source; for `Body` and
  // `Build` the payload itself is the cause.
  return kind_ == Kind::Http ? payload_->source() : payload_.get();
}

Expected<Response, ConnectTransportError> connect_transport_send(runtime::Runtime& runtime,
                                                               HttpRequestBuilder request) {
  // A URL that failed to parse is reported as a build error. Building the builder yields that
  // stored parse error as its `ClientError` rather than sending anything.
  if (request.builder.url_unparsable()) {
    return unexpected(ConnectTransportError::build(std::move(request.builder).build().error()));
  }
  auto reply = send(runtime, std::move(request));
  if (!reply) return unexpected(ConnectTransportError::http(std::move(reply).error()));
  return std::move(reply).value();
}

}  // namespace bcc::http
