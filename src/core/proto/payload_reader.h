// Reading one protocol-buffer payload: tags, values, embedded-message bounds, unknown
// fields and the limits shared by every level of the payload. Every read returns false
// on failure and leaves the error in `error()`; the first error ends the decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/proto/decode_error.h"
#include "core/proto/unknown_fields.h"
#include "core/proto/wire.h"

namespace bcc::proto {

struct DecodeLimits {
  // Embedded messages and groups nest at most this many levels below the payload's message.
  uint32_t depth = 100;
  // Unknown fields kept in the whole payload, fields inside unknown groups included.
  uint32_t unknown_fields = 1'000'000;
  // Bytes of stored list elements and map entries in the whole payload.
  uint64_t element_memory = 33'554'432;
};

class PayloadReader {
 public:
  PayloadReader(std::string_view payload, const DecodeLimits& limits);

  const uint8_t* position() const { return pos_; }
  const uint8_t* end() const { return end_; }
  uint32_t top_depth() const { return top_depth_; }
  const DecodeError& error() const { return error_; }

  // Returns to `position`, a place this reader stood at before: a look ahead is taken back.
  // A failed read of the look ahead leaves its error behind; it holds no meaning, since the
  // error is read only after a read that failed ended the decode, and that read set it.
  void rewind(const uint8_t* position) { pos_ = position; }

  bool read_varint(uint64_t& value) {
    if (pos_ < end_ && *pos_ < 0x80) {
      value = *pos_++;
      return true;
    }
    return read_varint_slow(value);
  }
  bool read_tag(uint32_t& number, WireType& type) {
    // One-byte tags (fields 1 to 15 of a valid wire type) take the short path.
    if (pos_ < end_ && *pos_ < 0x80 && (*pos_ & 7) <= 5 && *pos_ >= 8) {
      number = *pos_ >> 3;
      type = static_cast<WireType>(*pos_++ & 7);
      return true;
    }
    return read_tag_slow(number, type);
  }
  bool read_fixed64(uint64_t& value);
  bool read_fixed32(uint32_t& value);
  // A length and that many bytes.
  bool read_bytes(std::string_view& bytes) {
    const uint8_t* value_end;
    if (!open_entry(value_end)) return false;
    bytes = {reinterpret_cast<const char*>(pos_), static_cast<size_t>(value_end - pos_)};
    pos_ = value_end;
    return true;
  }
  // As read_bytes, and the bytes must be UTF-8.
  bool read_text(std::string_view& text);

  // Opens an embedded message held by a message read at nesting allowance `depth`: checks
  // the allowance and reads the length. The message's own fields are read with depth - 1
  // until `message_end`, and each must end at or before it (`ended_within`).
  bool open_message(uint32_t depth, const uint8_t*& message_end) {
    if (depth == 0) return fail({DecodeErrorKind::RecursionLimitExceeded});
    uint64_t length;
    if (!read_varint(length)) return false;
    if (length >= kMaxMessageLength) return fail({DecodeErrorKind::MessageTooLarge});
    return bound(length, message_end);
  }
  // Opens a map entry: reads its length. Entries take no nesting level of their own.
  bool open_entry(const uint8_t*& entry_end) {
    uint64_t length;
    return read_varint(length) && bound(length, entry_end);
  }
  bool ended_within(const uint8_t* message_end) {
    return pos_ <= message_end || fail({DecodeErrorKind::UnexpectedEnd});
  }

  // Reads the value of a field the message does not define. With `keep`, the field is
  // charged to the unknown-field allowance and appended there; without, it is only checked.
  bool read_unknown(uint32_t number, WireType type, uint32_t depth, UnknownFields* keep);

  // Charges one stored list element or map entry of `bytes` to the element-memory allowance.
  bool charge_element(size_t bytes);
  // Bytes of elements the allowance still admits.
  uint64_t element_room() const { return element_memory_left_; }

  bool fail_mismatch(uint32_t number, WireType expected, WireType received);

 private:
  bool read_varint_slow(uint64_t& value);
  bool read_tag_slow(uint32_t& number, WireType& type);
  static constexpr uint64_t kMaxMessageLength = uint64_t{1} << 31;

  // Bounds a length-delimited value of `length` bytes that starts here.
  bool bound(uint64_t length, const uint8_t*& value_end) {
    if (length > static_cast<uint64_t>(end_ - pos_)) return fail({DecodeErrorKind::UnexpectedEnd});
    value_end = pos_ + length;
    return true;
  }
  bool read_group(uint32_t number, uint32_t depth, UnknownFields* keep);
  bool fail(DecodeError error) {
    error_ = error;
    return false;
  }

  const uint8_t* pos_;
  const uint8_t* end_;
  uint32_t top_depth_;
  uint32_t unknown_fields_left_;
  uint64_t element_memory_left_;
  DecodeError error_;
};

}  // namespace bcc::proto
