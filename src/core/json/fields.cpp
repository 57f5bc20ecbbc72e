/*
 * Implements the non-template field readers. Each one peeks the next byte and maps null to the
 * field's empty or unset value. Otherwise it checks that the byte starts the wanted kind before
 * calling the reader's token method, which relies on that byte. Any other kind goes to
 * fail_invalid_type, which consumes the value so the message can name it.
 */
#include "core/json/fields.h"


namespace bcc::json {


bool read_string_only(Reader& reader, std::string& text, std::string_view expected) {
  if (reader.peek() != '"') return reader.fail_invalid_type(expected);
  std::string_view decoded;
  if (!reader.read_string(decoded)) return false;
  text.assign(decoded);
  return true;
}

bool read_text(Reader& reader, std::string& text) {
  if (reader.peek() == 'n') {
    text.clear();
    return reader.read_null();
  }
  return read_string_only(reader, text, kExpectStringOrNull);
}

bool read_optional_text(Reader& reader, std::optional<std::string>& text) {
  if (reader.peek() == 'n') {
    text.reset();
    return reader.read_null();
  }
  // emplace resets any earlier text to empty and sets the optional before the string is copied in.
  return read_string_only(reader, text.emplace(), kExpectString);
}

bool read_bool_field(Reader& reader, bool& value) {
  const int next = reader.peek();
  if (next == 'n') {
    value = false;
    return reader.read_null();
  }
  if (next != 't' && next != 'f') return reader.fail_invalid_type(kExpectBoolOrNull);
  return reader.read_bool(value);
}

bool read_optional_bool(Reader& reader, std::optional<bool>& value) {
  const int next = reader.peek();
  if (next == 'n') {
    value.reset();
    return reader.read_null();
  }
  if (next != 't' && next != 'f') return reader.fail_invalid_type(kExpectBool);
  return reader.read_bool(value.emplace());
}

bool read_text_list(Reader& reader, std::vector<std::string>& list) {
  // Clearing first matters because read_list returns on null without touching the list.
  list.clear();
  return read_list(reader, [&] { return read_string_only(reader, list.emplace_back(), kExpectString); });
}

}  // namespace bcc::json
