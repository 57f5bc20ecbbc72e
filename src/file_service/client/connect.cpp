/*
 * Builds Connect request bodies, sends calls, and reads reply bodies and headers. A unary body is
 * one encoded message. A streaming body is built by encode_body in two passes. The first pass
 * sizes every message, recording nested sizes in a SizeList and top-level sizes in a vector. The
 * second pass writes envelopes into a ByteBuffer allocated at exactly the summed size.
 * encode_envelopes_before_bytes also writes the envelope header and field head of one final bytes
 * message, leaving its data to be sent after the returned bytes. MethodTargets resolves each
 * method's URL once, and start_call posts a body to one of those targets.
 */
#include "file_service/client/connect.h"

#include "core/proto/byte_buffer.h"
#include "core/proto/size_list.h"
#include "http/connect_transport.h"

namespace bcc::file_service::connect {

namespace {

// Encodings of 2^31 bytes or more are refused.
constexpr uint32_t kMaxEncodedSize = 0x7FFF'FFFF;

// Unary calls use the plain protobuf type; every streaming kind uses the enveloped type.
std::string_view content_type_of(RpcKind kind) {
  return kind == RpcKind::Unary ? "application/proto" : "application/connect+proto";
}

}  // namespace

// Tab is the only control byte allowed, and DEL (0x7F) is rejected. An empty value counts as
// visible.
bool is_visible(std::string_view value) {
  for (unsigned char byte : value) {
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

// For example, the bytes 02 00 00 01 00 give flags 2 (end of stream) and length 256.
EnvelopeHeader read_envelope_header(std::string_view bytes) {
  const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
  return {static_cast<uint8_t>(byte(0)), (byte(1) << 24) | (byte(2) << 16) | (byte(3) << 8) | byte(4)};
}

Expected<std::string, RpcError> encode_message(const schema::RecordDesc& desc, const void* message) {
  auto encoded = schema::encode_payload(desc, message);
  if (std::holds_alternative<proto::PayloadTooLarge>(encoded)) return unexpected(RpcError::request_too_large());
  return std::get<std::string>(std::move(encoded));
}

namespace {

// The flag byte is always 0, so every envelope written here is uncompressed and not end-of-stream.
// Each static_cast<char> keeps only the low 8 bits of its shift.
void put_envelope_header(proto::ByteBuffer& out, uint32_t size) {
  const char header[kEnvelopeHeaderSize] = {0, static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                                            static_cast<char>(size >> 8), static_cast<char>(size)};
  out.put_bytes({header, kEnvelopeHeaderSize});
}

// The message with only the bytes field `field` set to `data`, as the codec writes it (nothing
// when `data` is empty): its size, and all of it but `data`.
struct BytesMessage {
  const schema::FieldDesc& field;
  std::string_view data;

  // An empty data field is omitted entirely, so the message then encodes to zero bytes.
  uint64_t size() const { return data.empty() ? 0 : head_size() + data.size(); }
  // For example, field 1 with 300 bytes of data has tag (1<<3)|2 = 10, a one-byte varint, and
  // length 300, a two-byte varint. That gives a head of 3 bytes and a size of 303.
  uint64_t head_size() const {
    return proto::varint_size(proto::make_tag(field.number, proto::WireType::LengthDelimited)) +
           proto::varint_size(data.size());
  }
  void write_head(proto::ByteBuffer& out) const {
    if (data.empty()) return;
    out.put_tag(field.number, proto::WireType::LengthDelimited);
    out.put_varint(data.size());
  }
};

// One size pass over every message (nested sizes go to one list, in order), then one write pass;
// of `last`, all but its data.
Expected<std::string, RpcError> encode_body(const schema::RecordDesc& desc, std::span<const void* const> messages,
                                            const BytesMessage* last) {
  // The size pass pushes nested message sizes here in visit order. The write pass replays them
  // after rewind(), so both passes must visit the messages in the same order.
  proto::SizeList nested_sizes;
  std::vector<uint32_t> sizes;
  sizes.reserve(messages.size());
  size_t total = 0;
  for (const void* message : messages) {
    uint32_t size = schema::encoded_size(desc, message, nested_sizes);
    // Each message is checked on its own before its size is added, so the first oversized message
    // stops the whole body.
    if (size > kMaxEncodedSize) return unexpected(RpcError::request_too_large());
    sizes.push_back(size);
    total += kEnvelopeHeaderSize + size;
  }
  if (last) {
    if (last->size() > kMaxEncodedSize) return unexpected(RpcError::request_too_large());
    // Only the part that is actually written counts toward total. For a 303-byte message with 300
    // bytes of data, that is 5 header bytes plus 3 head bytes.
    total += kEnvelopeHeaderSize + last->size() - last->data.size();
  }
  // The buffer is sized exactly, so the two passes must agree byte for byte.
  proto::ByteBuffer out(total);
  nested_sizes.rewind();
  for (size_t i = 0; i < messages.size(); ++i) {
    put_envelope_header(out, sizes[i]);
    schema::encode_fields(desc, messages[i], nested_sizes, out);
  }
  if (last) {
    // The envelope length includes the data, so a reader sees a whole message once the data
    // follows these bytes.
    put_envelope_header(out, static_cast<uint32_t>(last->size()));
    last->write_head(out);
  }
  return out.take();
}

}  // namespace

Expected<std::string, RpcError> encode_envelopes(const schema::RecordDesc& desc,
                                                 std::span<const void* const> messages) {
  return encode_body(desc, messages, nullptr);
}

Expected<std::string, RpcError> encode_envelopes_before_bytes(const schema::RecordDesc& desc,
                                                             std::span<const void* const> messages,
                                                             const schema::FieldDesc& field, std::string_view data) {
  const BytesMessage last{field, data};
  return encode_body(desc, messages, &last);
}

// Each method in kAll fills the slot at its own index, which operator[] later reads.
MethodTargets::MethodTargets(const RpcClientSettings& settings) {
  for (const RpcMethod* method : methods::kAll) {
    MethodTarget& target = targets_[method->index];
    target.url = settings.method_url(*method);
    target.check = http::UrlCheck::of(target.url);
    target.kind = method->kind;
  }
}

Expected<http::Response, RpcError> start_call(runtime::Runtime& runtime, const http::HttpConfig& transport,
                                              const MethodTarget& target, RequestBody body) {
  http::HttpRequestBuilder request = transport.request("POST", target.url, target.check);
  request.header("content-type", std::string(content_type_of(target.kind))).header("connect-protocol-version", "1");
  // A lent body is handed over as its shared pointer. Otherwise the variant must hold the string,
  // which is moved into the request.
  if (auto* lent = std::get_if<std::shared_ptr<http::LentBody>>(&body)) {
    request.lent_body(std::move(*lent));
  } else {
    request.body(std::get<std::string>(std::move(body)));
  }
  auto reply = http::connect_transport_send(runtime, std::move(request));
  // Every transport failure, including a non-2xx status, becomes unavailable through
  // RpcError::transport.
  if (!reply) return unexpected(RpcError::transport(reply.error()));
  return std::move(reply).value();
}

Expected<ReadBody, RpcError> read_body(http::Response& reply, uint64_t limit, PastLimit past_limit) {
  ReadBody body;
  for (;;) {
    auto chunk = reply.next_chunk();
    if (!chunk) return unexpected(RpcError{RpcCode::Internal, "failed to read response body: " + chunk.error().display_text()});
    if (!chunk.value()) return body;
    // The length counts every byte received, including bytes past the limit, so that
    // PastLimit::Count can report the full size.
    body.length += chunk.value()->size();
    // Once length passes the limit it only grows, so no later chunk is ever stored. For example,
    // with a limit of 10, chunks of 6 and 6 store the first and drop both at 12.
    if (body.length <= limit) {
      if (body.bytes.empty()) {
        body.bytes = std::move(*chunk.value());  // a body of one chunk is taken without a copy
      } else {
        body.bytes += *chunk.value();
      }
      continue;
    }
    // Swapping with an empty string releases the stored bytes rather than just clearing them.
    std::string().swap(body.bytes);
    if (past_limit == PastLimit::Stop) return body;
  }
}

// A header with a non-visible byte is reported the same way as a missing one.
std::optional<std::string_view> visible_header(const http::Response& reply, std::string_view name) {
  auto value = reply.header(name);
  if (value && !is_visible(*value)) return std::nullopt;
  return value;
}

}  // namespace bcc::file_service::connect
