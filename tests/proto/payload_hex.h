// Payloads as the oracle tests/proto/payload_oracle.py reads and writes them: lower-case hex,
// "-" for no bytes.
#pragma once

#include <string>
#include <string_view>

namespace bcc::proto_oracle {

inline std::string to_hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

inline std::string from_hex(const std::string& text) {
  std::string out;
  if (text == "-") return out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace bcc::proto_oracle
