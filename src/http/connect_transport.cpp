#include "http/connect_transport.h"

#include "http/debug_text.h"
#include "http/send.h"

namespace bcc::http {

namespace {

constexpr const char* kKindNames[] = {"Body", "Build", "Http"};

}  // namespace

std::string ConnectTransportError::display() const {
  switch (kind_) {
    case Kind::Body: return "failed to read request body: " + payload_->display();
    case Kind::Build: return "failed to build request: " + payload_->display();
    case Kind::Http: return payload_->display();
  }
  return {};
}

std::string ConnectTransportError::debug(bool alternate) const {
  return debug_tuple(kKindNames[static_cast<int>(kind_)], {payload_->debug(alternate)}, alternate);
}

const DynError* ConnectTransportError::source() const {
  return kind_ == Kind::Http ? payload_->source() : payload_.get();
}

Result<Response, ConnectTransportError> connect_transport_send(runtime::Runtime& runtime, const HttpConfig& config,
                                                               ConnectRequest request) {
  std::string body;
  while (request.next_frame) {
    auto frame = request.next_frame();
    if (!frame) return ConnectTransportError::body(std::move(frame).error());
    if (!frame.value()) break;
    body += *frame.value();
  }
  if (auto error = url_parse_error(request.uri)) return ConnectTransportError::build(std::move(*error));
  HttpRequestBuilder builder = config.request(std::move(request.method), std::move(request.uri));
  for (auto& header : request.headers) builder.header(std::move(header.name), std::move(header.value));
  builder.body(std::move(body));
  auto reply = send(runtime, std::move(builder));
  if (!reply) return ConnectTransportError::http(std::move(reply).error());
  return std::move(reply).value();
}

}  // namespace bcc::http
