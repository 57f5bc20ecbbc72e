// UUIDs: parsing the four accepted text forms and writing the hyphenated lower-case form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/debug/debug_text.h"
#include "core/expected.h"

namespace bcc::uuid {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // The 36-character hyphenated lower-case form, such as "67e55044-10b1-426f-9247-bb680e5fe0c8".
  std::string to_string() const;

  bool operator==(const Uuid&) const = default;
};

// Why a text is not a UUID.
struct ParseError {
  enum class Kind { InvalidLength, InvalidCharacter, InvalidGroupCount, InvalidGroupLength };

  Kind kind = Kind::InvalidLength;
  // The length, group count or group length found.
  std::size_t found = 0;
  // InvalidCharacter: the character (its UTF-8 text) and its byte offset in the whole text.
  std::string character;
  std::size_t index = 0;
  // InvalidGroupLength: the group, numbered from 0, and the length it must have.
  std::size_t group = 0;
  std::size_t expected = 0;

  // "invalid length: found 3", "invalid character: found `z` at 2",
  // "invalid group count: expected 5, found 2",
  // "invalid group length in group 4: expected 12, found 13".
  std::string display_text() const;
  void debug_text(debug::Writer& writer) const;

  bool operator==(const ParseError&) const = default;
};

// Accepts, with hexadecimal digits of either case: 32 digits; the hyphenated form of groups of
// 8, 4, 4, 4 and 12 digits; the hyphenated form between "{" and "}"; and the hyphenated form
// after "urn:uuid:".
Expected<Uuid, ParseError> parse(std::string_view text);

}  // namespace bcc::uuid
