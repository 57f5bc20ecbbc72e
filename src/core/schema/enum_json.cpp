/*
 * Turns JSON into enumeration numbers by descriptor. read_enum reads straight from the token
 * stream and reports failures at the current position. read_optional_enum first buffers a whole
 * value with read_value and then interprets it, so its interpretation failures are raised
 * unpositioned for an enclosing reader to place. Both accept an exact value name or an integer in
 * 32-bit range, whether named or not.
 */
#include "core/schema/enum_json.h"

#include <limits>

#include "core/json/value.h"

namespace bcc::schema {
namespace {

using json::Number;
using json::Reader;
using json::Value;
using json::describe_number;
using json::describe_string;
using json::describe_value;
using json::invalid_type_message;
using json::invalid_value_message;

constexpr std::string_view kExpectEnum = "a protobuf enum name string, integer value, or null";
constexpr std::string_view kExpectBufferedEnum = "a protobuf enum name string or integer value";

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// The 32-bit number of a JSON integer, when it is one in range.
std::optional<std::int32_t> int32_of(const Number& number) {
  // The unsigned kind fits only up to 2147483647; for example 3000000000 gives nullopt and becomes
  // a value error in the callers.
  if (number.kind == Number::Kind::kUnsigned && number.unsigned_value <= static_cast<std::uint64_t>(kInt32Max)) {
    return static_cast<std::int32_t>(number.unsigned_value);
  }
  if (number.kind == Number::Kind::kSigned && number.signed_value >= kInt32Min) {
    return static_cast<std::int32_t>(number.signed_value);
  }
  return std::nullopt;
}

// Interprets a buffered value as an optional enumeration's value; failures are unpositioned.
bool interpret_optional_enum(Reader& reader, const Value& value, const EnumDesc& enumeration,
                             std::optional<std::int32_t>& number) {
  // A string must be an exact value name; a name that is not found fails rather than mapping to 0.
  if (value.kind == Value::Kind::kString) {
    const EnumValueDesc* named = enumeration.find(std::string_view(value.string));
    if (!named) return reader.fail_unpositioned("unknown variant `" + value.string + "`, there are no variants");
    number = named->number;
    return true;
  }
  // Floats such as 1.0 skip this branch and end in the type failure below, not the range failure.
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

bool read_enum(Reader& reader, const EnumDesc& enumeration, std::int32_t& number) {
  const int next = reader.peek();
  // The plain form stores 0 for null, which is the number of the value the descriptor always
  // includes.
  if (next == 'n') {
    number = 0;
    return reader.read_null();
  }
  if (next == '"') {
    std::string_view name;
    if (!reader.read_string(name)) return false;
    const EnumValueDesc* named = enumeration.find(name);
    if (!named) return reader.fail_here(invalid_value_message(describe_string(name), "a known enum variant name"));
    number = named->number;
    return true;
  }
  // Anything that cannot start a number (object, array, true, false) fails as a type mismatch
  // before any input is consumed.
  if (next != '-' && (next < '0' || next > '9')) return reader.fail_invalid_type(kExpectEnum);
  Number read;
  if (!reader.read_number(read)) return false;
  // A float such as 1.5 is reported as the wrong type, while an integer out of range such as
  // -2147483649 is reported as the wrong value.
  if (read.kind == Number::Kind::kFloat) return reader.fail_here(invalid_type_message(describe_number(read), kExpectEnum));
  const auto in_range = int32_of(read);
  if (!in_range) return reader.fail_here(invalid_value_message(describe_number(read), "an integer in i32 range"));
  number = *in_range;
  return true;
}

bool read_optional_enum(Reader& reader, const EnumDesc& enumeration, std::optional<std::int32_t>& number) {
  // Null is taken from the stream here, before buffering, so it yields unset rather than reaching
  // the interpretation step.
  if (reader.peek() == 'n') {
    number.reset();
    return reader.read_null();
  }
  Value value;
  return read_value(reader, value) && interpret_optional_enum(reader, value, enumeration, number);
}

}  // namespace bcc::schema
