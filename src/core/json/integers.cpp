/*
 * Turns a JSON value into a 64-bit integer bounded by an IntegerRule. read_integer peeks the value
 * and sends strings to integer_from_string and numbers to integer_from_number. It turns any
 * failure text they return into an error placed at the value's last byte. Strings are parsed
 * exactly as decimal text, point and exponent included, without going through floating point.
 * Numbers that arrive as floats must be whole and no larger in magnitude than
 * kLargestExactFloatInteger.
 */
#include "core/json/integers.h"

#include <cmath>
#include <limits>

namespace bcc::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional sign, then digits with at most one "." and at least one digit, then an
// optional exponent: the decimal number the text denotes, when it is whole and in range.
std::optional<std::int64_t> parse_decimal_integer(std::string_view text, const IntegerRule& rule) {
  std::size_t index = 0;
  bool negative = false;
  // The sign is taken only once; a second sign stops the digit loop with no digit seen, so "+-1"
  // fails.
  if (index < text.size() && (text[index] == '+' || text[index] == '-')) negative = text[index++] == '-';

  std::string digits;  // significant digits, the point removed
  std::int64_t point_shift = 0;  // digits after the point
  bool seen_point = false;
  bool seen_digit = false;
  for (; index < text.size(); ++index) {
    const char c = text[index];
    if (is_digit(c)) {
      seen_digit = true;
      // Leading zeros are never kept, so digits starts with a nonzero digit or stays empty, while
      // point_shift still counts zeros after the point: "0.050" keeps "50" with point_shift 3.
      if (!(digits.empty() && c == '0')) digits.push_back(c);
      if (seen_point) ++point_shift;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  // With no digit at all, as in "", "-" or ".", the text is not a number.
  if (!seen_digit) return std::nullopt;
  // Leading zeros dropped before the point still shift nothing; after it they count.
  std::int64_t exponent = 0;
  if (index < text.size() && (text[index] == 'e' || text[index] == 'E')) {
    ++index;
    bool exponent_negative = false;
    if (index < text.size() && (text[index] == '+' || text[index] == '-')) exponent_negative = text[index++] == '-';
    // An "e" or a sign with nothing after it fails; a non-digit after them falls to the
    // trailing-text check below.
    if (index == text.size()) return std::nullopt;
    for (; index < text.size() && is_digit(text[index]); ++index) {
      // Growth stops once the exponent reaches a million, keeping it far from overflow; such an
      // exponent already pushes nonzero digits past the 19-digit limit or drops more digits than
      // exist.
      if (exponent < 1'000'000) exponent = exponent * 10 + (text[index] - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }
  if (index != text.size()) return std::nullopt;
  // Every digit was a zero, so any exponent gives 0, and "-0" gives 0 too.
  if (digits.empty()) return 0;

  // scale is the power of ten still to apply: "12.00" keeps "1200" with point_shift 2, so scale is
  // -2, the two dropped zeros pass and "12" remains; "1.5e1" gives "15" with scale 0.
  std::int64_t scale = exponent - point_shift;
  if (scale < 0) {
    // The dropped digits must all be zeros.
    const auto dropped = static_cast<std::size_t>(-scale);
    if (dropped > digits.size()) return std::nullopt;
    for (std::size_t i = digits.size() - dropped; i < digits.size(); ++i) {
      if (digits[i] != '0') return std::nullopt;
    }
    digits.resize(digits.size() - dropped);
    scale = 0;
  }
  if (digits.empty()) return 0;
  // More than 19 digits is at least 10^19, beyond any int64, so it fails before multiplying;
  // "1e19" fails here while "9e18" goes on to the range check.
  if (static_cast<std::int64_t>(digits.size()) + scale > 19) return std::nullopt;
  digits.append(static_cast<std::size_t>(scale), '0');

  // At most 19 digits: fits unsigned 64 bits.
  std::uint64_t magnitude = 0;
  for (char c : digits) magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
  if (negative) {
    // -(min + 1) + 1 is the magnitude of min computed without signed overflow; for kInt64Rule it
    // is 2^63, and for kUint32Rule the unsigned sum wraps to 0, so any nonzero negative fails.
    if (magnitude > static_cast<std::uint64_t>(-(rule.min + 1)) + 1) return std::nullopt;
    // 0 - magnitude wraps in unsigned arithmetic and converts back to the negative value, giving
    // the int64 minimum for a magnitude of 2^63.
    const auto value = static_cast<std::int64_t>(0 - magnitude);
    return value >= rule.min ? std::optional<std::int64_t>(value) : std::nullopt;
  }
  if (magnitude > static_cast<std::uint64_t>(rule.max)) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace

// Only this rule has a separate text for a non-negative JSON integer above max; the other rules
// repeat their expected text.
const IntegerRule kInt64Rule{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                             "an i64 as a quoted decimal string, integer, float, or null", "an i64 value"};
const IntegerRule kInt32Rule{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                             "an i32 as integer, string, float, or null", "an i32 as integer, string, float, or null"};

const IntegerRule kUint32Rule{0, std::numeric_limits<std::uint32_t>::max(), "a u32 as integer, string, float, or null",
                              "a u32 as integer, string, float, or null"};

IntegerOutcome integer_from_number(const Number& number, const IntegerRule& rule) {
  switch (number.kind) {
    case Number::Kind::kUnsigned:
      // An unsigned JSON integer can only break max; rule.max is non-negative, so the cast is
      // exact.
      if (number.unsigned_value <= static_cast<std::uint64_t>(rule.max)) {
        return {static_cast<std::int64_t>(number.unsigned_value), std::nullopt};
      }
      return {0, invalid_value_message(describe_number(number), rule.expected_above_range)};
    case Number::Kind::kSigned:
      // kSigned values are always negative, so only min can be broken; "-1" under kUint32Rule
      // fails with rule.expected.
      if (number.signed_value >= rule.min) return {number.signed_value, std::nullopt};
      return {0, invalid_value_message(describe_number(number), rule.expected)};
    case Number::Kind::kFloat:
      break;
  }
  const double value = number.float_value;
  // Floats also carry negative zero and integers past 64 bits: "1e3" gives 1000 and "-0" gives 0,
  // while "2.5" and anything beyond kLargestExactFloatInteger fail.
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= kLargestExactFloatInteger &&
      value >= static_cast<double>(rule.min) && value <= static_cast<double>(rule.max)) {
    return {static_cast<std::int64_t>(value), std::nullopt};
  }
  return {0, invalid_value_message(describe_number(number), rule.expected)};
}

IntegerOutcome integer_from_string(std::string_view text, const IntegerRule& rule) {
  if (const auto value = parse_decimal_integer(text, rule)) return {*value, std::nullopt};
  return {0, invalid_value_message(describe_string(text), rule.expected)};
}

bool read_integer(Reader& reader, const IntegerRule& rule, std::int64_t& value, bool& is_null) {
  is_null = false;
  IntegerOutcome outcome;
  const int next = reader.peek();
  if (next == 'n') {
    is_null = true;
    return reader.read_null();
  }
  // A string goes through exact decimal parsing, so "10" and "1e1" both give 10.
  if (next == '"') {
    std::string_view text;
    if (!reader.read_string(text)) return false;
    outcome = integer_from_string(text, rule);
  } else if (next == '-' || (next >= '0' && next <= '9')) {
    Number number;
    if (!reader.read_number(number)) return false;
    outcome = integer_from_number(number, rule);
  } else {
    return reader.fail_invalid_type(rule.expected);
  }
  // By now the whole value is consumed, so fail_here places the failure at its last byte.
  if (outcome.failure) return reader.fail_here(std::move(*outcome.failure));
  value = outcome.value;
  return true;
}

}  // namespace bcc::json
