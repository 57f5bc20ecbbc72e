/*
 * Turns a DecodeError into its display text. It picks a fixed sentence by kind and adds the field
 * number or wire types that the kind carries.
 */
#include "core/proto/decode_error.h"

namespace bcc::proto {

std::string DecodeError::message() const {
  switch (kind) {
    case DecodeErrorKind::UnexpectedEnd:
      return "unexpected end of buffer";
    case DecodeErrorKind::VarintTooLong:
      return "varint exceeded maximum length of 10 bytes";
    case DecodeErrorKind::InvalidWireType:
      // wire_type is a uint8_t that std::to_string prints as a number, so wire type 6 reads
      // "invalid wire type: 6".
      return "invalid wire type: " + std::to_string(wire_type);
    case DecodeErrorKind::InvalidFieldNumber:
      return "invalid field number";
    case DecodeErrorKind::MessageTooLarge:
      return "message length exceeds the size limit (the 2 GiB protobuf maximum or the configured "
             "decode limit)";
    case DecodeErrorKind::WireTypeMismatch:
      // For example, field 3 expecting 2 and receiving 0 reads "wire type mismatch on field 3:
      // expected 2, got 0".
      return "wire type mismatch on field " + std::to_string(field_number) + ": expected " +
             std::to_string(expected_wire_type) + ", got " + std::to_string(wire_type);
    case DecodeErrorKind::InvalidUtf8:
      return "invalid UTF-8 in string field";
    case DecodeErrorKind::RecursionLimitExceeded:
      return "recursion limit exceeded";
    case DecodeErrorKind::InvalidEndGroup:
      return "invalid end-group tag: field number " + std::to_string(field_number);
    case DecodeErrorKind::UnknownFieldLimitExceeded:
      return "unknown field limit exceeded";
    case DecodeErrorKind::ElementMemoryLimitExceeded:
      return "element memory limit exceeded";
  }
  // Reached only for a kind value outside the enumerators, which yields an empty message.
  return {};
}

}  // namespace bcc::proto
