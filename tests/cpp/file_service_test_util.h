// Helpers of the file-service tests: bytes written as hex text, and messages' byte forms.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "core/schema/proto_codec.h"

namespace bcc::file_service::test {

// "0A 01 61" -> the three bytes; spaces are ignored.
inline std::string unhex(std::string_view text) {
  std::string out;
  int high = -1;
  for (char c : text) {
    if (c == ' ') continue;
    const int digit = c <= '9' ? c - '0' : (c & ~0x20) - 'A' + 10;
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<char>(high * 16 + digit));
      high = -1;
    }
  }
  return out;
}

inline std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

template <class M>
std::string encoded_hex(const M& message) {
  auto encoded = schema::to_protobuf_bytes(message);
  EXPECT_TRUE(std::holds_alternative<std::string>(encoded));
  return std::holds_alternative<std::string>(encoded) ? hex(std::get<std::string>(encoded)) : "";
}

// An envelope: flags, the payload's length as 4 bytes big-endian, the payload.
inline std::string envelope(std::string_view payload, unsigned char flags = 0) {
  std::string out(1, static_cast<char>(flags));
  const auto length = static_cast<uint32_t>(payload.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(length >> shift));
  out.append(payload);
  return out;
}

}  // namespace bcc::file_service::test
