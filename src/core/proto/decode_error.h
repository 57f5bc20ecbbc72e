// The errors of the protocol-buffer codec, with their fixed display texts.
#pragma once

#include <cstdint>
#include <string>

namespace bcc::proto {

enum class DecodeErrorKind : uint8_t {
  UnexpectedEnd,
  VarintTooLong,
  InvalidWireType,
  InvalidFieldNumber,
  MessageTooLarge,
  WireTypeMismatch,
  InvalidUtf8,
  RecursionLimitExceeded,
  InvalidEndGroup,
  UnknownFieldLimitExceeded,
  ElementMemoryLimitExceeded,
};

struct DecodeError {
  DecodeErrorKind kind = DecodeErrorKind::UnexpectedEnd;
  // The field of a wire-type mismatch or an invalid end-group tag.
  uint32_t field_number = 0;
  // The expected wire type of a mismatch.
  uint8_t expected_wire_type = 0;
  // The wire type found: of a mismatch, or the invalid one.
  uint8_t wire_type = 0;

  std::string message() const;
  bool operator==(const DecodeError&) const = default;
};

// The only failure of an encode: the payload would reach 2 GiB.
struct PayloadTooLarge {
  static constexpr const char* kMessage = "message encoded size exceeds the 2 GiB protobuf limit";
  std::string message() const { return kMessage; }
};

}  // namespace bcc::proto
