/*
 * EnvelopeReader pulls chunks from a ChunkSource into buffer_ and returns one payload per
 * next_payload call until the END_STREAM envelope. consumed_ marks the parsed prefix of buffer_,
 * and read_more discards that prefix before it appends. A returned view points into buffer_, so
 * the next call may invalidate it. After the stream ends, ended_ holds the outcome and every later
 * call repeats it. reader_of builds a reader over a reply, keeping the reply alive inside the
 * chunk callback.
 */
#include "file_service/client/server_stream.h"

#include <limits>
#include <memory>

#include "file_service/client/end_stream.h"

namespace bcc::file_service::connect {

namespace {

// Room beyond the receive limit for the unconsumed bytes: one envelope header and one chunk.
constexpr uint64_t kBufferSlack = 65'546;

// This clamps to the maximum instead of wrapping, so a receive limit near the top of uint64_t
// still yields a large buffer limit.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace

EnvelopeReader::EnvelopeReader(ChunkSource body, std::optional<std::string> encoding, uint64_t receive_limit)
    : body_(std::move(body)),
      encoding_(std::move(encoding)),
      receive_limit_(receive_limit),
      buffer_limit_(saturating_add(receive_limit, kBufferSlack)) {}

Expected<std::optional<std::string_view>, RpcError> EnvelopeReader::next_payload() {
  // The outer optional is set once the stream has ended; the inner one holds the error it ended
  // with, if any.
  if (ended_) {
    if (*ended_) return unexpected(**ended_);
    return std::optional<std::string_view>();
  }
  for (;;) {
    const std::string_view unread = std::string_view(buffer_).substr(consumed_);
    if (unread.size() >= kEnvelopeHeaderSize) {
      const EnvelopeHeader header = read_envelope_header(unread);
      // The declared length is checked before its payload is buffered, so an oversized message is
      // refused without reading it.
      if (header.length > receive_limit_) return end(RpcError::message_too_large(header.length, receive_limit_));
      if (unread.size() - kEnvelopeHeaderSize >= header.length) {
        const std::string_view payload = unread.substr(kEnvelopeHeaderSize, header.length);
        // The envelope is consumed before the compression check, so the buffer is already past it
        // when that check ends the stream.
        consumed_ += kEnvelopeHeaderSize + header.length;
        if (auto error = check_compression(header)) return end(std::move(error));
        if (!header.end_stream()) return std::optional<std::string_view>(payload);
        auto outcome = read_end_stream(payload);
        // A malformed END_STREAM and an error reported by the server both end the stream with an
        // error. A clean end yields an empty optional.
        return end(outcome ? std::move(*outcome) : std::optional<RpcError>(std::move(outcome).error()));
      }
    }
    // Reached when the header or payload is not yet fully buffered.
    if (auto error = read_more()) return end(std::move(error));
  }
}

// This records the error as the final outcome but, unlike end, leaves the body and buffer in
// place.
RpcError EnvelopeReader::fail(RpcError error) {
  ended_.emplace(error);
  return error;
}

std::optional<RpcError> EnvelopeReader::check_compression(const EnvelopeHeader& header) const {
  if (!header.compressed()) return std::nullopt;
  if (!encoding_) return RpcError{RpcCode::Internal, "received compressed message without content-encoding header"};
  // The header check has kept the payload within the receive limit.
  if (*encoding_ == "identity") return std::nullopt;
  return RpcError{RpcCode::Internal, "unsupported compression encoding: " + *encoding_};
}

Expected<std::optional<std::string_view>, RpcError> EnvelopeReader::end(std::optional<RpcError> error) {
  ended_.emplace(error);
  body_ = nullptr;  // whatever the server sends after this is never read
  // Swapping releases the buffer's memory, since no payload is returned after the end.
  std::string().swap(buffer_);
  if (error) return unexpected(std::move(*error));
  return std::optional<std::string_view>();
}

std::optional<RpcError> EnvelopeReader::read_more() {
  // Dropping the consumed prefix here keeps buffer_ within buffer_limit_ as long as only unread
  // bytes remain.
  buffer_.erase(0, consumed_);
  consumed_ = 0;
  auto chunk = body_();
  if (!chunk) return RpcError{RpcCode::Internal, "failed to read response body: " + chunk.error().display_text()};
  if (!chunk.value()) return RpcError{RpcCode::Internal, "Connect streaming response ended without END_STREAM envelope"};
  std::string& data = *chunk.value();
  // This bounds the unread bytes plus the new chunk, which is the room that kBufferSlack adds
  // beyond the receive limit.
  if (buffer_.size() + data.size() > buffer_limit_) {
    return RpcError{RpcCode::ResourceExhausted, "response buffer exceeds limit " + std::to_string(buffer_limit_)};
  }
  // When nothing is pending, the chunk's string is moved in instead of being appended.
  if (buffer_.empty()) {
    buffer_ = std::move(data);
  } else {
    buffer_ += data;
  }
  return std::nullopt;
}

EnvelopeReader reader_of(http::Response reply, const RpcClientSettings& settings) {
  auto encoding = visible_header(reply, "connect-content-encoding");
  // The header is copied into an owned string because the view points into reply, which is moved
  // on the next line.
  std::optional<std::string> name = encoding ? std::optional<std::string>(*encoding) : std::nullopt;
  // A shared pointer lets the chunk callback own the response for as long as the reader keeps that
  // callback.
  auto body = std::make_shared<http::Response>(std::move(reply));
  return EnvelopeReader([body] { return body->next_chunk(); }, std::move(name), settings.receive_limit());
}

}  // namespace bcc::file_service::connect
