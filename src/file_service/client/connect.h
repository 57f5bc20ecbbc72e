// The Connect protocol as the file-service client speaks it: protocol-buffer messages, no
// compression, POST to the method's URL with the content type of the call's kind. Streaming
// bodies are sequences of envelopes: a flag byte, the payload length as 4 bytes big-endian,
// the payload.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/expected.h"
#include "core/schema/proto_codec.h"
#include "core/runtime/runtime.h"
#include "file_service/client/rpc_error.h"
#include "file_service/client/settings.h"
#include "file_service/proto/methods.gen.h"
#include "http/client.h"
#include "http/config.h"

namespace bcc::file_service::connect {

inline constexpr size_t kEnvelopeHeaderSize = 5;
inline constexpr uint8_t kFlagCompressed = 0x01;
inline constexpr uint8_t kFlagEndStream = 0x02;

struct EnvelopeHeader {
  uint8_t flags = 0;
  uint32_t length = 0;

  bool compressed() const { return (flags & kFlagCompressed) != 0; }
  bool end_stream() const { return (flags & kFlagEndStream) != 0; }
};

// The header at the start of `bytes`, which holds at least kEnvelopeHeaderSize bytes.
EnvelopeHeader read_envelope_header(std::string_view bytes);

// A unary request body: the message's encoding, or the size error.
Expected<std::string, RpcError> encode_message(const schema::RecordDesc& desc, const void* message);

// A streaming request body: one uncompressed envelope per message, in order, written into one
// buffer of exactly the body's size. Fails with the size error at the first message whose
// encoding would reach 2 GiB.
Expected<std::string, RpcError> encode_envelopes(const schema::RecordDesc& desc,
                                                 std::span<const void* const> messages);

// The same body followed by one more message that holds only `data` in its bytes field `field`,
// as `encode_envelopes` writes them, but for `data` itself, which is to follow these bytes:
// `data` is sent from where it lies, not copied into a message or a body.
Expected<std::string, RpcError> encode_envelopes_before_bytes(const schema::RecordDesc& desc,
                                                             std::span<const void* const> messages,
                                                             const schema::FieldDesc& field, std::string_view data);

template <class M>
Expected<std::string, RpcError> encode_envelopes(std::span<const M> messages) {
  std::vector<const void*> pointers;
  pointers.reserve(messages.size());
  for (const M& message : messages) pointers.push_back(&message);
  return encode_envelopes(M::descriptor(), pointers);
}

// A request body: its bytes, or a body lent while the call runs.
using RequestBody = std::variant<std::string, std::shared_ptr<http::LentBody>>;

// Where a call of one method goes: the method's URL under the client's base URI, the HTTP
// client's check of that URL, and the shape of the call.
struct MethodTarget {
  std::string url;
  http::UrlCheck check;
  RpcKind kind = RpcKind::Unary;
};

// Every method's target, made once per client.
class MethodTargets {
 public:
  explicit MethodTargets(const RpcClientSettings& settings);
  const MethodTarget& operator[](const RpcMethod& method) const { return targets_[method.index]; }

 private:
  std::array<MethodTarget, std::size(methods::kAll)> targets_;
};

// Posts `body` to the method's target through the transport and waits for the reply head.
// Every failure, each non-2xx reply included, is the transport error of the call.
Expected<http::Response, RpcError> start_call(runtime::Runtime& runtime, const http::HttpConfig& transport,
                                              const MethodTarget& target, RequestBody body);

// Whether a header value holds only tab and printable ASCII.
bool is_visible(std::string_view value);

// The first value of the reply header `name`, unless it holds a byte other than tab or
// printable ASCII.
std::optional<std::string_view> visible_header(const http::Response& reply, std::string_view name);

// A reply body read to its end, or only its length once that passed the limit.
struct ReadBody {
  std::string bytes;  // empty when `length` is over the limit
  uint64_t length = 0;
};

// Whether reading goes on past the limit (counting, to report the whole length) or stops there.
enum class PastLimit { Count, Stop };

// Reads the reply body, holding at most `limit` bytes of it.
Expected<ReadBody, RpcError> read_body(http::Response& reply, uint64_t limit, PastLimit past_limit);

// Decodes one reply message under the settings' limits.
template <class M>
Expected<M, RpcError> decode_reply(std::string_view payload, const RpcClientSettings& settings) {
  auto decoded = schema::decode_protobuf<M>(payload, settings.decode_limits());
  if (auto* error = std::get_if<proto::DecodeError>(&decoded)) return unexpected(RpcError::decode(*error));
  return std::get<M>(std::move(decoded));
}

}  // namespace bcc::file_service::connect
