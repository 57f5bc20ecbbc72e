// UTF-8 decoding shared by the JSON reader, the debug text and lossy text conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bcc::unicode {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct DecodedChar {
  char32_t code_point;  // kReplacementCharacter when `valid` is false
  std::size_t length;   // bytes taken: the character, or the maximal invalid subpart (at least 1)
  bool valid;
};

// Decodes the character that starts at `text[index]` (index < text.size()).
DecodedChar decode_at(std::string_view text, std::size_t index);

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms, at most U+10FFFF).
bool is_valid(std::string_view text);

// `text` with each maximal invalid subpart replaced by U+FFFD.
std::string decode_lossy(std::string_view text);

// Appends the UTF-8 form of `code_point` (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace bcc::unicode
