#include "core/unicode/utf8.h"

#include <cstring>

namespace bcc::unicode {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

DecodedChar decode_at(std::string_view text, std::size_t index) {
  const auto byte_at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte_at(index);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t length;
  char32_t code_point;
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) second_min = 0xA0;  // no overlong forms
    if (lead == 0xED) second_max = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) second_min = 0x90;  // no overlong forms
    if (lead == 0xF4) second_max = 0x8F;  // at most U+10FFFF
  } else {
    return {kReplacementCharacter, 1, false};
  }

  for (std::size_t offset = 1; offset < length; ++offset) {
    const std::size_t i = index + offset;
    if (i >= text.size()) return {kReplacementCharacter, offset, false};
    const unsigned char byte = byte_at(i);
    const bool in_range = offset == 1 ? (byte >= second_min && byte <= second_max) : is_continuation(byte);
    if (!in_range) return {kReplacementCharacter, offset, false};
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  return {code_point, length, true};
}

bool is_valid(std::string_view text) {
  std::size_t index = 0;
  while (index < text.size()) {
    // ASCII runs are checked eight bytes at a time.
    if (text.size() - index >= 8) {
      std::uint64_t block;
      std::memcpy(&block, text.data() + index, 8);
      if ((block & 0x8080808080808080ULL) == 0) {
        index += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[index]) < 0x80) {
      ++index;
      continue;
    }
    const DecodedChar decoded = decode_at(text, index);
    if (!decoded.valid) return false;
    index += decoded.length;
  }
  return true;
}

std::string decode_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t index = 0;
  while (index < text.size()) {
    const DecodedChar decoded = decode_at(text, index);
    if (decoded.valid) {
      out.append(text.substr(index, decoded.length));
    } else {
      append_utf8(out, kReplacementCharacter);
    }
    index += decoded.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace bcc::unicode
