// Client-streaming calls: the request messages go out as a body of envelopes, and the reply is
// one message envelope followed by the end-of-stream envelope.
#pragma once

#include <span>

#include "file_service/client/connect.h"

namespace bcc::file_service::connect {

// Sends the body of envelopes and reads the reply body whole (within the receive limit);
// returns the payload of its one message envelope.
Expected<std::string, RpcError> client_stream_reply_payload(runtime::Runtime& runtime,
                                                            const http::HttpConfig& transport,
                                                            const RpcClientSettings& settings,
                                                            const MethodTarget& target, RequestBody body);

// The payload of the one message envelope of a client-streaming reply body, or the error that
// the body holds or is.
Expected<std::string_view, RpcError> single_message(std::string_view body, std::optional<std::string_view> encoding,
                                                    uint64_t receive_limit);

// Sends the encoded `body` and decodes the reply message.
template <class Reply, const RpcMethod& method>
Expected<Reply, RpcError> client_stream_call(runtime::Runtime& runtime, const http::HttpConfig& transport,
                                             const RpcClientSettings& settings, const MethodTargets& targets,
                                             RequestBody body) {
  static_assert(method.kind == RpcKind::ClientStreaming);
  auto payload = client_stream_reply_payload(runtime, transport, settings, targets[method], std::move(body));
  if (!payload) return unexpected(std::move(payload).error());
  return decode_reply<Reply>(*payload, settings);
}

template <class Reply, const RpcMethod& method, class Request>
Expected<Reply, RpcError> client_stream_call(runtime::Runtime& runtime, const http::HttpConfig& transport,
                                             const RpcClientSettings& settings, const MethodTargets& targets,
                                             std::span<const Request> requests) {
  auto body = encode_envelopes(requests);
  if (!body) return unexpected(std::move(body).error());
  return client_stream_call<Reply, method>(runtime, transport, settings, targets, std::move(*body));
}

}  // namespace bcc::file_service::connect
