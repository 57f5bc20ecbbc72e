// Debug text: the one-line (or, in the alternate form, indented multi-line) notation in
// which records, errors and values describe themselves.
//
//   Name { a: 1, b: "x" }        record notation
//   Name(1, "x")                 tuple notation
//   [1, 2]   {"k": "v"}          lists and maps
//   None   Some(5)   [REDACTED]  optionals and hidden secrets
//
// The alternate form puts each field, element or entry on its own line, indented by four
// spaces per level and followed by a comma:
//
//   Name {
//       a: 1,
//       b: Some(
//           "x",
//       ),
//   }
//
// Printers are written against `Writer`: a value printer is any callable taking `Writer&`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace bcc::debug {

// Appends `text` in double quotes with the debug escapes: \0 \t \n \r \" \\ as two-character
// escapes, printable characters as themselves, and every other character (controls, format
// characters, private use, unassigned code points, white space other than the ASCII space,
// default-ignorable and grapheme-extending characters) as \u{hex}. Invalid UTF-8 bytes are
// shown as U+FFFD.
void append_quoted(std::string& out, std::string_view text);

// Appends the shortest decimal text that reads back as `value`: plain notation with at least
// one fraction digit for magnitudes from 1e-5 up to 1e16 ("1.0", "0.00001", "123.5"),
// otherwise exponent notation ("1e16", "1.5e-7"); "NaN", "inf" and "-inf" for the others.
void append_float(std::string& out, double value);

// Lays out the shortest round-trip digits of a finite `value`: plain notation with at least
// one fraction digit when the decimal exponent of the first digit lies in
// [min_plain_exponent, 15] ("3.0", "0.00001"), otherwise exponent notation ("1.5e-7", and
// "1e16" or, with `exponent_plus`, "1e+16").
void append_float_layout(std::string& out, double value, int min_plain_exponent, bool exponent_plus = false);

class Writer;

// Builds `Name { field: value, ... }`; `finish` closes it.
class RecordBuilder {
 public:
  template <class ValuePrinter>
  RecordBuilder& field(std::string_view name, ValuePrinter&& print_value);
  void finish();

 private:
  friend class Writer;
  explicit RecordBuilder(Writer& writer) : writer_(writer) {}
  void begin_field(std::string_view name);
  void end_field();
  Writer& writer_;
  bool has_fields_ = false;
};

// Builds `Name(value, ...)`; `finish` closes it.
class TupleBuilder {
 public:
  template <class ValuePrinter>
  TupleBuilder& item(ValuePrinter&& print_value);
  void finish();

 private:
  friend class Writer;
  explicit TupleBuilder(Writer& writer) : writer_(writer) {}
  void begin_item();
  void end_item();
  Writer& writer_;
  bool has_items_ = false;
};

// Builds `[value, ...]` and `{key: value, ...}`; `finish` closes it.
class ListBuilder {
 public:
  template <class ValuePrinter>
  ListBuilder& item(ValuePrinter&& print_value);
  template <class KeyPrinter, class ValuePrinter>
  ListBuilder& entry(KeyPrinter&& print_key, ValuePrinter&& print_value);
  void finish();

 private:
  friend class Writer;
  ListBuilder(Writer& writer, char close) : writer_(writer), close_(close) {}
  void begin_item();
  void end_item();
  Writer& writer_;
  char close_;
  bool has_items_ = false;
};

class Writer {
 public:
  explicit Writer(std::string& out, bool alternate = false) : out_(out), alternate_(alternate) {}

  bool alternate() const { return alternate_; }

  // Text written as is (indented after line breaks in the alternate form).
  Writer& raw(std::string_view text);
  Writer& quoted(std::string_view text);
  Writer& integer(std::int64_t value);
  Writer& unsigned_integer(std::uint64_t value);
  Writer& boolean(bool value);
  // Shortest round-trip decimal: plain with at least one fraction digit from 1e-4 up to 1e16,
  // exponent notation otherwise ("1e16", "1.5e-7"); "NaN", "inf", "-inf".
  Writer& floating(double value);
  Writer& none() { return raw("None"); }
  Writer& redacted() { return raw("[REDACTED]"); }

  // An enumeration value: its name, or `Unknown(number)` when the number has no name.
  Writer& enum_value(std::string_view name_or_empty, std::int64_t number);

  template <class ValuePrinter>
  Writer& some(ValuePrinter&& print_value) {
    tuple("Some").item(std::forward<ValuePrinter>(print_value)).finish();
    return *this;
  }

  RecordBuilder record(std::string_view name);
  TupleBuilder tuple(std::string_view name);
  ListBuilder list();
  ListBuilder map();

 private:
  friend class RecordBuilder;
  friend class TupleBuilder;
  friend class ListBuilder;

  // Alternate form: one more level of indentation for the lines of a nested value.
  void indent() { ++depth_; }
  void dedent() { --depth_; }

  std::string& out_;
  bool alternate_;
  int depth_ = 0;
  bool at_line_start_ = false;
};

// Prints one value into a new string.
template <class ValuePrinter>
std::string to_debug_string(ValuePrinter&& print_value, bool alternate = false) {
  std::string out;
  Writer writer(out, alternate);
  print_value(writer);
  return out;
}

template <class ValuePrinter>
RecordBuilder& RecordBuilder::field(std::string_view name, ValuePrinter&& print_value) {
  begin_field(name);
  print_value(writer_);
  end_field();
  return *this;
}

template <class ValuePrinter>
TupleBuilder& TupleBuilder::item(ValuePrinter&& print_value) {
  begin_item();
  print_value(writer_);
  end_item();
  return *this;
}

template <class ValuePrinter>
ListBuilder& ListBuilder::item(ValuePrinter&& print_value) {
  begin_item();
  print_value(writer_);
  end_item();
  return *this;
}

template <class KeyPrinter, class ValuePrinter>
ListBuilder& ListBuilder::entry(KeyPrinter&& print_key, ValuePrinter&& print_value) {
  begin_item();
  print_key(writer_);
  writer_.raw(": ");
  print_value(writer_);
  end_item();
  return *this;
}

}  // namespace bcc::debug
