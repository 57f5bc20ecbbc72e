// Unary calls: the encoded request is the whole request body, the reply body the whole reply
// message.
#pragma once

#include <string>

#include "file_service/client/connect.h"

namespace bcc::file_service::connect {

// Sends the request and reads the reply body whole, after checking its content type and
// encoding and within the receive limit.
Expected<std::string, RpcError> unary_reply_payload(runtime::Runtime& runtime, const http::HttpConfig& transport,
                                                    const RpcClientSettings& settings, const MethodTarget& target,
                                                    const schema::RecordDesc& request_desc, const void* request);

template <class Reply, const RpcMethod& method, class Request>
Expected<Reply, RpcError> unary_call(runtime::Runtime& runtime, const http::HttpConfig& transport,
                                     const RpcClientSettings& settings, const MethodTargets& targets,
                                     const Request& request) {
  static_assert(method.kind == RpcKind::Unary);
  auto body = unary_reply_payload(runtime, transport, settings, targets[method], Request::descriptor(), &request);
  if (!body) return unexpected(std::move(body).error());
  return decode_reply<Reply>(*body, settings);
}

}  // namespace bcc::file_service::connect
