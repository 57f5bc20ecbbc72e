// The JSON pull reader: one forward pass over a body held in memory.
//
// The reader supplies tokens (whitespace skipping, strings with their escapes decoded,
// numbers, the literals, whole skipped values), keeps the nesting budget and builds every
// error with its line and column. Readers of records, lists and maps decide what each value
// means. Every reading method returns false on failure and leaves the error in the reader;
// after a failure the reader is not used again except to take the error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/read_error.h"

namespace bcc::json {

inline constexpr int kEndOfInput = -1;
inline constexpr int kDefaultNestingBudget = 128;

// A JSON number as read: integers that fit 64 bits stay integers; fractions, exponents,
// negative zero and integers beyond 64 bits are floating point.
struct Number {
  enum class Kind { kUnsigned, kSigned, kFloat };
  Kind kind = Kind::kUnsigned;
  std::uint64_t unsigned_value = 0;  // kUnsigned
  std::int64_t signed_value = 0;     // kSigned (always negative)
  double float_value = 0;            // kFloat
};

// Describes a found value inside "invalid type" and "invalid value" messages.
std::string describe_number(const Number& number);
std::string describe_string(std::string_view text);
std::string describe_bool(bool value);

std::string invalid_type_message(std::string_view found, std::string_view expected);
std::string invalid_value_message(std::string_view found, std::string_view expected);

class Reader {
 public:
  explicit Reader(std::string_view input, int nesting_budget = kDefaultNestingBudget)
      : input_(input), remaining_depth_(nesting_budget) {}

  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // --- Looking at the input ---

  // Skips whitespace and returns the next byte without consuming it, or kEndOfInput.
  int peek();
  // Consumes the byte that `peek` returned.
  void advance() { ++index_; }
  std::size_t index() const { return index_; }

  // --- Errors ---

  // Each returns false, for `return reader.fail_...(...)`.
  // A fault found on looking at the next byte: placed at that byte (at the end, the last byte).
  bool fail_at_peek(std::string_view message);
  // A fault found after bytes were consumed: placed at the last byte consumed.
  bool fail_here(std::string message);
  // A fault a record reader raises itself: it receives its position when the record reader
  // gives up its object or array (see `position_pending_error_in_object`/`_in_array`).
  bool fail_unpositioned(std::string message);
  // Reads the value at the reader (consuming it) to describe it, then fails with
  // "invalid type: <found>, expected <expected>" placed at its last byte. An array or object
  // takes a unit of the nesting budget, is entered and given up at once.
  bool fail_invalid_type(std::string_view expected);

  // Gives an error raised inside a record's object form its position, as the record reader
  // gives up the object: whitespace is skipped and a closing brace consumed.
  void position_pending_error_in_object();
  // The same for the array form: a closing bracket, or a comma and the whitespace after it.
  void position_pending_error_in_array();

  const JsonReadError& error() const { return *error_; }
  JsonReadError take_error() { return std::move(*error_); }

  // --- Tokens ---

  // The literal null, true or false whose first byte `peek` returned.
  bool read_null();
  bool read_bool(bool& value);
  // A string whose opening quote `peek` returned. The text stays valid until the next string
  // is read.
  bool read_string(std::string_view& text);
  // A number whose first byte ("-" or a digit) `peek` returned.
  bool read_number(Number& number);
  // One complete value of any depth, checked and discarded; uses no nesting budget.
  bool skip_value();

  // --- Nesting ---

  // Takes a unit of the budget before an array or object at the reader is consumed; fails
  // with "recursion limit exceeded" at that byte when none would be left.
  bool enter();
  void leave() { ++remaining_depth_; }

  // --- Containers (after `enter` and consuming the opening bracket) ---

  // Moves to the next key of an object and reads it; `has_key` false at the closing brace
  // (not consumed). The colon is read separately.
  bool next_key(bool& first, bool& has_key, std::string_view& key);
  // The colon after a key.
  bool read_colon();
  // Moves to the next element of an array; `has_element` false at the closing bracket (not
  // consumed).
  bool next_element(bool& first, bool& has_element);
  // Consumes the closing brace (called once `next_key` found it).
  void close_object() { advance(); }
  void close_array() { advance(); }
  // After the last element a reader takes: the array must close here.
  bool end_array();

  // After a whole body's value: only whitespace may follow.
  bool finish_body();

 private:
  struct Position {
    std::uint32_t line;
    std::uint32_t column;
  };
  Position position_of(std::size_t index) const;
  bool fail_at(std::size_t index, std::string message);
  bool fail_with_pending_position(std::size_t index);

  int byte_at(std::size_t index) const {
    return index < input_.size() ? static_cast<unsigned char>(input_[index]) : kEndOfInput;
  }
  int current() const { return byte_at(index_); }
  bool read_literal_rest(std::string_view rest);
  bool read_escape();
  bool read_unicode_escape();
  bool read_hex_escape(std::uint16_t& value);
  bool skip_string();
  bool skip_escape();
  bool skip_number();
  bool read_float(std::size_t start, Number& number);

  std::string_view input_;
  std::size_t index_ = 0;
  int remaining_depth_;
  std::string scratch_;
  std::optional<JsonReadError> error_;
};

// Reads the members of an object whose "{" was consumed, through its "}": `read_member(key)`
// is called with each key (valid until the next string is read) and reads the colon and the
// value.
template <class ReadMember>
bool read_members(Reader& reader, ReadMember&& read_member) {
  bool first = true;
  for (;;) {
    bool has_key;
    std::string_view key;
    if (!reader.next_key(first, has_key, key)) return false;
    if (!has_key) break;
    if (!read_member(key)) return false;
  }
  reader.close_object();
  return true;
}

// Reads the elements of an array whose "[" was consumed, through its "]": `read_element()`
// reads each one.
template <class ReadElement>
bool read_elements(Reader& reader, ReadElement&& read_element) {
  bool first = true;
  for (;;) {
    bool has_element;
    if (!reader.next_element(first, has_element)) return false;
    if (!has_element) break;
    if (!read_element()) return false;
  }
  reader.close_array();
  return true;
}

}  // namespace bcc::json
