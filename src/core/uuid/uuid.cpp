/*
 * Parses UUID text and writes it back out. parse rejects empty or over-long text, then tries each
 * accepted form, recognised by exact length and delimiters alone. Only when no form reads does it
 * scan the text again to name the first fault. to_string writes the hyphenated lower-case form,
 * and ParseError renders as display text or through a debug::Writer.
 */
#include "core/uuid/uuid.h"

#include <optional>

#include "core/text/ascii.h"
#include "core/unicode/utf8.h"

namespace bcc::uuid {
namespace {

// Hex digits per group; they sum to 32, two for each of the 16 bytes.
constexpr std::size_t kGroupLengths[] = {8, 4, 4, 4, 12};
constexpr std::string_view kUrnPrefix = "urn:uuid:";
// The "urn:uuid:" form is 9 prefix characters plus the 36 of the hyphenated form; parse rejects
// anything longer before reading.
constexpr std::size_t kLongestForm = 45;

ParseError fault(ParseError::Kind kind, std::size_t found) {
  ParseError error;
  error.kind = kind;
  error.found = found;
  return error;
}

// Reads `digits` (hexadecimal, hyphens skipped where `hyphenated`) into the 16 bytes.
std::optional<Uuid> read_digits(std::string_view digits, bool hyphenated) {
  // Callers pass exactly 32 digits, or 36 characters when hyphenated, so the indexing below needs
  // no bounds checks.
  Uuid uuid;
  std::size_t position = 0;
  std::size_t byte = 0;
  for (std::size_t group = 0; group < 5; ++group) {
    if (hyphenated && group > 0 && digits[position++] != '-') return std::nullopt;
    for (std::size_t i = 0; i < kGroupLengths[group]; i += 2, position += 2) {
      int high = text::hex_digit_value(digits[position]);
      int low = text::hex_digit_value(digits[position + 1]);
      if (high < 0 || low < 0) return std::nullopt;
      // Each pair gives one byte, high digit first: "67" reads 6 * 16 + 7 = 0x67.
      uuid.bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
    }
  }
  return uuid;
}

std::optional<Uuid> read_accepted_form(std::string_view text) {
  if (text.size() == 32) return read_digits(text, false);
  if (text.size() == 36) return read_digits(text, true);
  // The braced form passes its inner 36 characters; the urn form skips the 9 prefix characters.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') return read_digits(text.substr(1, 36), true);
  if (text.size() == kLongestForm && text.starts_with(kUrnPrefix)) return read_digits(text.substr(9), true);
  return std::nullopt;
}

// Names the first fault of a text that is not in an accepted form.
ParseError describe_fault(std::string_view text) {
  std::string_view body = text;
  std::size_t offset = 0;
  bool bare = false;
  // Only one wrapper is stripped, and offset keeps the reported index relative to the whole text:
  // in "{0g" the g is at 2.
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    body = text.substr(1, text.size() - 2);
    offset = 1;
  } else if (text.starts_with(kUrnPrefix)) {
    body = text.substr(kUrnPrefix.size());
    offset = kUrnPrefix.size();
  } else {
    bare = true;
  }

  std::size_t hyphens = 0;
  std::size_t group_ends[4] = {};
  for (std::size_t i = 0; i < body.size();) {
    // Stepping by decoded length reports a multi-byte character whole; its first byte is never a
    // hex digit or hyphen.
    unicode::DecodedChar decoded = unicode::decode_at(body, i);
    if (body[i] == '-') {
      // Only the first four hyphens are placed; further ones still count and fail the group count.
      if (hyphens < 4) group_ends[hyphens] = i;
      ++hyphens;
    } else if (text::hex_digit_value(body[i]) < 0) {
      ParseError error = fault(ParseError::Kind::InvalidCharacter, 0);
      unicode::append_utf8(error.character, decoded.code_point);
      error.index = offset + i;
      return error;
    }
    i += decoded.length;
  }
  // A bare text without hyphens is short of groups only at the hyphenated form's length.
  if (hyphens == 0 && bare && body.size() != 36) return fault(ParseError::Kind::InvalidLength, body.size());
  // "abc" has already failed as InvalidLength 3; a bare 36-digit run, or a wrapped body like
  // "{0-1}", reports hyphens + 1 groups, here 2.
  if (hyphens != 4) return fault(ParseError::Kind::InvalidGroupCount, hyphens + 1);

  std::size_t group_start = 0;
  for (std::size_t group = 0; group < 5; ++group) {
    std::size_t group_end = group < 4 ? group_ends[group] : body.size();
    std::size_t length = group_end - group_start;
    // With the first four lengths right, all digits hex and four hyphens, a correct last group
    // would give a body an accepted form reads, so group 4 is reported either way: 13 digits gives
    // expected 12, found 13.
    if (length != kGroupLengths[group] || group == 4) {
      ParseError error = fault(ParseError::Kind::InvalidGroupLength, length);
      error.group = group;
      error.expected = kGroupLengths[group];
      return error;
    }
    group_start = group_end + 1;
  }
  return {};
}

}  // namespace

std::string Uuid::to_string() const {
  static constexpr char kLowerHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 split the 16 bytes as 4, 2, 2, 2, 6: the 8-4-4-4-12
    // digit groups.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kLowerHex[bytes[i] >> 4]);
    text.push_back(kLowerHex[bytes[i] & 15]);
  }
  return text;
}

std::string ParseError::display_text() const {
  switch (kind) {
    case Kind::InvalidLength:
      return "invalid length: found " + std::to_string(found);
    case Kind::InvalidCharacter:
      return "invalid character: found `" + character + "` at " + std::to_string(index);
    case Kind::InvalidGroupCount:
      return "invalid group count: expected 5, found " + std::to_string(found);
    case Kind::InvalidGroupLength:
      return "invalid group length in group " + std::to_string(group) + ": expected " + std::to_string(expected) +
             ", found " + std::to_string(found);
  }
  // Reached only by a kind value outside the four enumerators.
  return {};
}

void ParseError::debug_text(debug::Writer& writer) const {
  auto number = [](std::size_t value) { return [value](debug::Writer& w) { w.unsigned_integer(value); }; };
  switch (kind) {
    case Kind::InvalidLength:
      writer.record("InvalidLength").field("found", number(found)).finish();
      return;
    case Kind::InvalidCharacter:
      writer.record("InvalidCharacter")
          .field("found", [this](debug::Writer& w) { w.quoted(character); })
          .field("index", number(index))
          .finish();
      return;
    case Kind::InvalidGroupCount:
      writer.record("InvalidGroupCount").field("found", number(found)).finish();
      return;
    case Kind::InvalidGroupLength:
      writer.record("InvalidGroupLength")
          .field("group", number(group))
          .field("expected", number(expected))
          .field("found", number(found))
          .finish();
      return;
  }
}

Expected<Uuid, ParseError> parse(std::string_view text) {
  // This bound also caps the fault scan; empty text reports found 0.
  if (text.empty() || text.size() > kLongestForm) {
    return unexpected(fault(ParseError::Kind::InvalidLength, text.size()));
  }
  if (std::optional<Uuid> uuid = read_accepted_form(text)) return *uuid;
  return unexpected(describe_fault(text));
}

}  // namespace bcc::uuid
