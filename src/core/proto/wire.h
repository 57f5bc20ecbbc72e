// Protocol-buffer wire primitives: wire types, tags, varints and fixed-width values.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bcc::proto {

enum class WireType : uint8_t {
  Varint = 0,
  Fixed64 = 1,
  LengthDelimited = 2,
  StartGroup = 3,
  EndGroup = 4,
  Fixed32 = 5,
};

constexpr uint32_t make_tag(uint32_t number, WireType type) {
  return (number << 3) | static_cast<uint32_t>(type);
}

// Bytes taken by `value` as a varint: one per started group of 7 significant bits, 1 for zero.
// (9 * bits + 64) / 64 is bits / 7 rounded up for every width from 1 to 64, without a loop.
constexpr uint32_t varint_size(uint64_t value) {
  uint32_t bits = static_cast<uint32_t>(std::bit_width(value | 1));
  return (bits * 9 + 64) / 64;
}

// A signed 32-bit value (int32 or enumeration) travels sign-extended to 64 bits.
constexpr uint64_t sign_extend(int32_t value) {
  return static_cast<uint64_t>(static_cast<int64_t>(value));
}

inline uint8_t* write_varint(uint8_t* out, uint64_t value) {
  while (value >= 0x80) {
    *out++ = static_cast<uint8_t>(value) | 0x80;
    value >>= 7;
  }
  *out++ = static_cast<uint8_t>(value);
  return out;
}

inline uint8_t* write_fixed64(uint8_t* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
  return out + 8;
}

inline uint8_t* write_fixed32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
  return out + 4;
}

inline uint64_t load_fixed64(const uint8_t* in) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

inline uint32_t load_fixed32(const uint8_t* in) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

}  // namespace bcc::proto
