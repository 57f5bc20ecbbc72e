// Readers of the field kinds of records: each takes the reader before one value and gives
// the field's value, what null gives, or fails with the kind's expected-value text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/reader.h"

namespace bcc::json {

inline constexpr std::string_view kExpectStringOrNull = "a string or null";
inline constexpr std::string_view kExpectString = "a string";
inline constexpr std::string_view kExpectBoolOrNull = "a boolean or null";
inline constexpr std::string_view kExpectBool = "a boolean";
inline constexpr std::string_view kExpectSequence = "a sequence";
inline constexpr std::string_view kExpectMap = "a map";

// Text: a string; null gives the empty text.
bool read_text(Reader& reader, std::string& text);
// A string and nothing else (null included) for `expected`.
bool read_string_only(Reader& reader, std::string& text, std::string_view expected);
// Optional text: null gives unset; a string, the empty one included, sets it.
bool read_optional_text(Reader& reader, std::optional<std::string>& text);
// Bool: true or false; null gives false.
bool read_bool_field(Reader& reader, bool& value);
// Optional bool: null gives unset.
bool read_optional_bool(Reader& reader, std::optional<bool>& value);

// A list: null gives no elements; an array gives each element to `read_element()`, which
// reads one value at the reader; anything else fails expecting "a sequence".
template <class ReadElement>
bool read_list(Reader& reader, ReadElement&& read_element) {
  const int next = reader.peek();
  if (next == 'n') return reader.read_null();
  if (next != '[') return reader.fail_invalid_type(kExpectSequence);
  if (!reader.enter()) return false;
  reader.advance();
  if (!read_elements(reader, read_element)) {
    reader.position_pending_error_in_array();
    return false;
  }
  reader.leave();
  return true;
}

// A list of text (replacing what `list` held): every element a string.
bool read_text_list(Reader& reader, std::vector<std::string>& list);

// A map: null gives no entries; an object gives each member's key to `read_entry(key)`,
// which reads the colon and the value; anything else fails expecting "a map".
template <class ReadEntry>
bool read_map(Reader& reader, ReadEntry&& read_entry) {
  const int next = reader.peek();
  if (next == 'n') return reader.read_null();
  if (next != '{') return reader.fail_invalid_type(kExpectMap);
  if (!reader.enter()) return false;
  reader.advance();
  const bool ok = read_members(reader, read_entry);
  reader.leave();
  return ok;
}

// A map of text to text (replacing what `map` held): null gives an empty map; an object's
// members, whose values must be strings, replace earlier values of the same key.
template <class StringMap>
bool read_string_map(Reader& reader, StringMap& map) {
  map.clear();
  return read_map(reader, [&](std::string_view key_text) {
    std::string key(key_text);
    std::string value;
    if (!reader.read_colon() || !read_string_only(reader, value, kExpectString)) return false;
    map.insert_or_assign(std::move(key), std::move(value));
    return true;
  });
}

}  // namespace bcc::json
