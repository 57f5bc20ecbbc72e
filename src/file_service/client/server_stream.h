// Server-streaming replies: the reply body is read chunk by chunk as the server sends it and
// taken apart envelope by envelope; each message envelope is decoded on its own, and the
// end-of-stream envelope ends the stream, with or without an error.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_service/client/connect.h"
#include "core/expected.h"

namespace bcc::file_service::connect {

// The reply body as the reader takes it: its data chunks in order, then none at its end, or
// the failure to read it.
using ChunkSource = std::function<Expected<std::optional<std::string>, http::ClientError>()>;

// Envelopes out of a reply body. Unconsumed bytes are held up to the receive limit plus room
// for one envelope header and one chunk; a message envelope is handed out as a view into that
// buffer, valid until the next call.
class EnvelopeReader {
 public:
  // `encoding`: the reply's "connect-content-encoding", when it holds only visible ASCII.
  EnvelopeReader(ChunkSource body, std::optional<std::string> encoding, uint64_t receive_limit);

  // The next message payload; none once the end-of-stream envelope came without error; or the
  // error that ended the stream. An ended reader reads nothing more and repeats its outcome.
  Expected<std::optional<std::string_view>, RpcError> next_payload();

  // Ends the stream with `error` (a payload that did not decode) and returns it.
  RpcError fail(RpcError error);

  uint64_t buffer_limit() const { return buffer_limit_; }

 private:
  std::optional<RpcError> check_compression(const EnvelopeHeader& header) const;
  Expected<std::optional<std::string_view>, RpcError> end(std::optional<RpcError> error);
  std::optional<RpcError> read_more();

  ChunkSource body_;
  std::optional<std::string> encoding_;
  uint64_t receive_limit_;
  uint64_t buffer_limit_;
  std::string buffer_;
  size_t consumed_ = 0;  // bytes at the front of buffer_ already taken
  // Set once the stream has ended: the error it ended with, if any.
  std::optional<std::optional<RpcError>> ended_;
};

// The reader of one server stream of messages M.
template <class M>
class ServerStream {
 public:
  ServerStream(EnvelopeReader reader, proto::DecodeLimits limits) : reader_(std::move(reader)), limits_(limits) {}

  // The next message; none at the end of the stream; or the error that ended it.
  Expected<std::optional<M>, RpcError> next_message() {
    auto payload = reader_.next_payload();
    if (!payload) return unexpected(std::move(payload).error());
    if (!*payload) return std::optional<M>();
    auto decoded = schema::decode_protobuf<M>(**payload, limits_);
    if (auto* error = std::get_if<proto::DecodeError>(&decoded)) {
      return unexpected(reader_.fail(RpcError::decode(*error)));
    }
    return std::optional<M>(std::get<M>(std::move(decoded)));
  }

 private:
  EnvelopeReader reader_;
  proto::DecodeLimits limits_;
};

// Reads a stream to its end: every message in order, or the first error.
template <class M>
Expected<std::vector<M>, RpcError> read_to_end(ServerStream<M>& stream) {
  std::vector<M> messages;
  for (;;) {
    auto next = stream.next_message();
    if (!next) return unexpected(std::move(next).error());
    if (!*next) return messages;
    messages.push_back(std::move(**next));
  }
}

// The envelope reader of a streaming reply.
EnvelopeReader reader_of(http::Response reply, const RpcClientSettings& settings);

// Opens a server stream: posts the request as one envelope and, once the reply head has
// arrived, returns the reader of its body.
template <class M, const RpcMethod& method, class Request>
Expected<ServerStream<M>, RpcError> open_server_stream(runtime::Runtime& runtime, const http::HttpConfig& transport,
                                                       const RpcClientSettings& settings, const MethodTargets& targets,
                                                       const Request& request) {
  static_assert(method.kind == RpcKind::ServerStreaming);
  auto body = encode_envelopes(std::span<const Request>(&request, 1));
  if (!body) return unexpected(std::move(body).error());
  auto reply = start_call(runtime, transport, targets[method], std::move(*body));
  if (!reply) return unexpected(std::move(reply).error());
  return ServerStream<M>(reader_of(std::move(*reply), settings), settings.decode_limits());
}

}  // namespace bcc::file_service::connect
