/*
 * Carries out a unary call as far as the reply's raw payload. The request message is encoded as
 * the whole request body and the call is started. The reply head is then checked: content type
 * first, then encoding. The body is read only when both checks pass, so a reply that fails either
 * one returns its error without reading any of the body.
 */
#include "file_service/client/unary.h"

namespace bcc::file_service::connect {

namespace {

constexpr std::string_view kProtoContentType = "application/proto";

// A reply without a content-type header passes. A value that is_visible rejects is treated as an
// empty type and so fails with Unknown. Any value beginning with "application/proto" passes, such
// as "application/proto; charset=x". A value beginning with "application/json" fails as Internal,
// and anything else fails as Unknown.
std::optional<RpcError> check_content_type(const http::Response& reply) {
  auto value = reply.header("content-type");
  if (!value) return std::nullopt;
  std::string_view content_type = is_visible(*value) ? *value : std::string_view();
  if (content_type.starts_with(kProtoContentType)) return std::nullopt;
  return RpcError{content_type.starts_with("application/json") ? RpcCode::Internal : RpcCode::Unknown,
                  "unexpected content-type: " + std::string(content_type)};
}

// A missing header, or one that visible_header does not return, passes, as does "identity". Any
// other encoding fails as Internal, because no decompression happens on this path.
std::optional<RpcError> check_encoding(const http::Response& reply) {
  auto encoding = visible_header(reply, "content-encoding");
  if (!encoding || *encoding == "identity") return std::nullopt;
  return RpcError{RpcCode::Internal, "unsupported compression encoding: " + std::string(*encoding)};
}

}  // namespace

Expected<std::string, RpcError> unary_reply_payload(runtime::Runtime& runtime, const http::HttpConfig& transport,
                                                    const RpcClientSettings& settings, const MethodTarget& target,
                                                    const schema::RecordDesc& request_desc, const void* request) {
  auto request_body = encode_message(request_desc, request);
  if (!request_body) return unexpected(std::move(request_body).error());
  auto reply = start_call(runtime, transport, target, std::move(*request_body));
  if (!reply) return unexpected(std::move(reply).error());
  if (auto error = check_content_type(*reply)) return unexpected(std::move(*error));
  if (auto error = check_encoding(*reply)) return unexpected(std::move(*error));
  const uint64_t limit = settings.receive_limit();
  // Under PastLimit::Count the reported length can exceed the limit. Such a body fails with
  // message_too_large naming both sizes, for example 5242880 against the default 4194304.
  auto body = read_body(*reply, limit, PastLimit::Count);
  if (!body) return unexpected(std::move(body).error());
  if (body->length > limit) return unexpected(RpcError::message_too_large(body->length, limit));
  return std::move(body->bytes);
}

}  // namespace bcc::file_service::connect
