// Fields that a decoder did not know, kept in arrival order and written back after the
// known fields of the message they came in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/proto/byte_buffer.h"
#include "core/proto/wire.h"

namespace bcc::proto {

struct UnknownField {
  enum class Kind : uint8_t { Varint, Fixed64, LengthDelimited, Group, Fixed32 };

  uint32_t number = 0;
  Kind kind = Kind::Varint;
  uint64_t scalar = 0;             // Varint, Fixed64 and Fixed32
  std::string bytes{};             // LengthDelimited
  std::vector<UnknownField> group{};  // Group

  bool operator==(const UnknownField&) const = default;
};

using UnknownFields = std::vector<UnknownField>;

// Exact encoded size, saturated at 2^32 - 1.
uint64_t unknown_fields_size(const UnknownFields& fields);
void encode_unknown_fields(const UnknownFields& fields, ByteBuffer& out);

}  // namespace bcc::proto
