// The integer rule of the record readers: what an integer field accepts from a JSON integer,
// a floating-point number or a decimal string, and the failure texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/reader.h"

namespace bcc::json {

struct IntegerRule {
  std::int64_t min;
  std::int64_t max;
  std::string_view expected;              // the kind's expected-value text
  std::string_view expected_above_range;  // for a non-negative JSON integer above `max`
};

// Signed 64-bit fields: "an i64 as a quoted decimal string, integer, float, or null".
extern const IntegerRule kInt64Rule;
// Signed 32-bit fields: "an i32 as integer, string, float, or null".
extern const IntegerRule kInt32Rule;

// Unsigned 32-bit fields: "a u32 as integer, string, float, or null".
extern const IntegerRule kUint32Rule;
// Floating-point numbers are taken when finite, whole, at most this in magnitude and in range.
inline constexpr double kLargestExactFloatInteger = 4503599627370495.0;

// The integer a number or a decimal string stands for, or the failure message.
struct IntegerOutcome {
  std::int64_t value = 0;
  std::optional<std::string> failure;
};
IntegerOutcome integer_from_number(const Number& number, const IntegerRule& rule);
IntegerOutcome integer_from_string(std::string_view text, const IntegerRule& rule);

// Reads an integer field at the reader: null sets `is_null`; a number or a string by the
// rule; anything else fails with "invalid type".
bool read_integer(Reader& reader, const IntegerRule& rule, std::int64_t& value, bool& is_null);

}  // namespace bcc::json
