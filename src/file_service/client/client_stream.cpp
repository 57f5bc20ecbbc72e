/*
 * Runs a client-streaming call from start to finish. start_call posts the body, and the reply's
 * content encoding is checked before anything else; any value but "identity" is refused. The whole
 * reply body is then read within the receive limit. single_message walks that body's envelopes to
 * find the one data message and the END_STREAM envelope. If the server's END_STREAM JSON carries
 * an error, that error becomes the call's result instead of the message.
 */
#include "file_service/client/client_stream.h"

#include "file_service/client/end_stream.h"

namespace bcc::file_service::connect {

namespace {

// Used in three cases: the body stops inside an envelope header, it stops inside a payload, or it
// runs out before any END_STREAM envelope.
RpcError ended_early() {
  return {RpcCode::Internal, "Connect streaming response ended without END_STREAM envelope"};
}

}  // namespace

Expected<std::string, RpcError> client_stream_reply_payload(runtime::Runtime& runtime,
                                                            const http::HttpConfig& transport,
                                                            const RpcClientSettings& settings,
                                                            const MethodTarget& target, RequestBody body) {
  auto reply = start_call(runtime, transport, target, std::move(body));
  if (!reply) return unexpected(std::move(reply).error());
  // A value holding non-printable bytes comes back as absent, so it is treated like a missing
  // header.
  auto encoding = visible_header(*reply, "connect-content-encoding");
  if (encoding && *encoding != "identity") {
    return unexpected(RpcError{RpcCode::Internal, "unsupported response compression: " + std::string(*encoding)});
  }
  const uint64_t limit = settings.receive_limit();
  // With PastLimit::Stop, reading ends as soon as the length passes the limit, and bytes is then
  // emptied. Only the length check below can tell that case apart from a short body.
  auto reply_body = read_body(*reply, limit, PastLimit::Stop);
  if (!reply_body) return unexpected(std::move(reply_body).error());
  // For example, with a limit of 1000 and two chunks of 600, length reaches 1200 and bytes is
  // empty, so the call fails with resource_exhausted.
  if (reply_body->length > limit) {
    return unexpected(RpcError{RpcCode::ResourceExhausted, "response body size exceeds limit " + std::to_string(limit)});
  }
  auto payload = single_message(reply_body->bytes, encoding, limit);
  if (!payload) return unexpected(std::move(payload).error());
  // The payload is a view into reply_body, which is destroyed on return, so it must be copied out
  // here.
  return std::string(*payload);
}

Expected<std::string_view, RpcError> single_message(std::string_view body, std::optional<std::string_view> encoding,
                                                    uint64_t receive_limit) {
  std::optional<std::string_view> message;
  for (;;) {
    // Envelopes are consumed front to back. Running out of bytes before an END_STREAM envelope has
    // been seen is an early end.
    if (body.size() < kEnvelopeHeaderSize) return unexpected(ended_early());
    const EnvelopeHeader header = read_envelope_header(body);
    // This runs before the fit check, so an oversized declared length is reported as too large
    // even when the body is also truncated.
    if (header.length > receive_limit) return unexpected(RpcError::message_too_large(header.length, receive_limit));
    // The subtraction cannot wrap because the check above guarantees at least kEnvelopeHeaderSize
    // bytes.
    if (body.size() - kEnvelopeHeaderSize < header.length) return unexpected(ended_early());
    const std::string_view payload = body.substr(kEnvelopeHeaderSize, header.length);
    body.remove_prefix(kEnvelopeHeaderSize + header.length);
    // A compressed flag passes here whenever an encoding header exists.
    // client_stream_reply_payload has already refused every encoding but identity, so such
    // payloads are taken as they are.
    if (header.compressed() && !encoding) {
      return unexpected(RpcError{RpcCode::Internal, header.end_stream()
                                                        ? "received compressed END_STREAM without encoding header"
                                                        : "received compressed message without encoding header"});
    }
    // A data envelope is only remembered. Any second one fails, even if it would have been
    // followed by a clean END_STREAM.
    if (!header.end_stream()) {
      if (message) {
        return unexpected(RpcError{RpcCode::Unimplemented, "client streaming response contains multiple data messages"});
      }
      message = payload;
      continue;
    }
    // The outer error means the JSON itself is malformed. The inner optional is the error the
    // server reported, if any.
    auto error = read_end_stream(payload);
    if (!error) return unexpected(std::move(error).error());
    if (*error) return unexpected(std::move(**error));
    // Anything after the END_STREAM envelope is never looked at, because this branch always
    // returns.
    if (!message) return unexpected(RpcError{RpcCode::Unimplemented, "client streaming response contains no data messages"});
    return *message;
  }
}

}  // namespace bcc::file_service::connect
