#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bcc::schema {

// Protocol-buffer wire types as they appear in the low three bits of a tag.
enum class WireType : uint8_t {
  kVarint = 0,
  kFixed64 = 1,
  kLengthDelimited = 2,
  kStartGroup = 3,
  kEndGroup = 4,
  kFixed32 = 5,
};

// One field that a protocol-buffer decoder met and did not know. Which member holds
// the value follows `type`: `scalar` for varint, fixed64 and fixed32, `bytes` for
// length-delimited, `group` for a group (kStartGroup).
struct UnknownField {
  uint32_t number = 0;
  WireType type = WireType::kVarint;
  uint64_t scalar = 0;
  std::string bytes{};
  std::vector<UnknownField> group{};

  friend bool operator==(const UnknownField&, const UnknownField&) = default;
};

// Unknown fields of one record, in the order they arrived.
using UnknownFields = std::vector<UnknownField>;

}  // namespace bcc::schema
