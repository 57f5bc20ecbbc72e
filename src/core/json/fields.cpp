#include "core/json/fields.h"

#include <limits>

#include "core/json/value.h"

namespace bcc::json {
namespace {

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// The 32-bit number of a JSON integer, when it is one in range.
std::optional<std::int32_t> int32_of(const Number& number) {
  if (number.kind == Number::Kind::kUnsigned && number.unsigned_value <= static_cast<std::uint64_t>(kInt32Max)) {
    return static_cast<std::int32_t>(number.unsigned_value);
  }
  if (number.kind == Number::Kind::kSigned && number.signed_value >= kInt32Min) {
    return static_cast<std::int32_t>(number.signed_value);
  }
  return std::nullopt;
}

// Interprets a buffered value as an optional enumeration's value; failures are unpositioned.
bool interpret_optional_enum(Reader& reader, const Value& value, const schema::EnumDesc& enumeration,
                             std::optional<std::int32_t>& number) {
  if (value.kind == Value::Kind::kString) {
    const schema::EnumValueDesc* named = enumeration.find(std::string_view(value.string));
    if (!named) return reader.fail_unpositioned("unknown variant `" + value.string + "`, there are no variants");
    number = named->number;
    return true;
  }
  if (value.kind == Value::Kind::kNumber && value.number.kind != Number::Kind::kFloat) {
    if (const auto in_range = int32_of(value.number)) {
      number = *in_range;
      return true;
    }
    return reader.fail_unpositioned(invalid_value_message(describe_value(value), "an i32 enum value"));
  }
  return reader.fail_unpositioned(invalid_type_message(describe_value(value), kExpectBufferedEnum));
}

}  // namespace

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
  list.clear();
  return read_list(reader, [&] { return read_string_only(reader, list.emplace_back(), kExpectString); });
}

bool read_enum(Reader& reader, const schema::EnumDesc& enumeration, std::int32_t& number) {
  const int next = reader.peek();
  if (next == 'n') {
    number = 0;
    return reader.read_null();
  }
  if (next == '"') {
    std::string_view name;
    if (!reader.read_string(name)) return false;
    const schema::EnumValueDesc* named = enumeration.find(name);
    if (!named) return reader.fail_here(invalid_value_message(describe_string(name), "a known enum variant name"));
    number = named->number;
    return true;
  }
  if (next != '-' && (next < '0' || next > '9')) return reader.fail_invalid_type(kExpectEnum);
  Number read;
  if (!reader.read_number(read)) return false;
  if (read.kind == Number::Kind::kFloat) return reader.fail_here(invalid_type_message(describe_number(read), kExpectEnum));
  const auto in_range = int32_of(read);
  if (!in_range) return reader.fail_here(invalid_value_message(describe_number(read), "an integer in i32 range"));
  number = *in_range;
  return true;
}

bool read_optional_enum(Reader& reader, const schema::EnumDesc& enumeration, std::optional<std::int32_t>& number) {
  if (reader.peek() == 'n') {
    number.reset();
    return reader.read_null();
  }
  Value value;
  return read_value(reader, value) && interpret_optional_enum(reader, value, enumeration, number);
}

}  // namespace bcc::json
