/*
 * Renders values in the debug notation: append_quoted escapes text, append_float_layout arranges
 * the shortest round-trip digits from std::to_chars, and Writer with its record, tuple and list
 * builders assembles nested values. Every byte reaches the output through Writer::raw, which in
 * the alternate form puts four spaces per depth level before each line that has text. Builders
 * call indent before each field or item and dedent after its closing ",\n", so a value printed in
 * between sits one level deeper and the closing bracket falls back to the outer level.
 */
#include "core/debug/debug_text.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/unicode/utf8.h"

namespace bcc::debug {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Whether a character outside printable ASCII is shown as itself.
bool shows_as_itself(char32_t c) {
  // The general category rules out unassigned, control, format and private-use code points; the
  // property tests then rule out white space, default-ignorable and grapheme-extending characters.
  const auto code_point = static_cast<UChar32>(c);
  const auto category = static_cast<UCharCategory>(u_charType(code_point));
  if (category == U_UNASSIGNED || category == U_CONTROL_CHAR || category == U_FORMAT_CHAR ||
      category == U_PRIVATE_USE_CHAR) {
    return false;
  }
  return !u_hasBinaryProperty(code_point, UCHAR_WHITE_SPACE) &&
         !u_hasBinaryProperty(code_point, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) &&
         !u_hasBinaryProperty(code_point, UCHAR_GRAPHEME_EXTEND);
}

void append_brace_escape(std::string& out, char32_t c) {
  out.append("\\u{");
  char digits[8];
  int count = 0;
  do {
    digits[count++] = kHexDigits[c & 0xF];
    c >>= 4;
  } while (c != 0);
  while (count > 0) out.push_back(digits[--count]);
  out.push_back('}');
}

}  // namespace

void append_float_layout(std::string& out, double value, int min_plain_exponent, bool exponent_plus) {
  // The sign is written before the magnitude is taken, so -0.0 prints as "-0.0".
  if (std::signbit(value)) out.push_back('-');
  value = std::fabs(value);
  if (value == 0) {
    out.append("0.0");
    return;
  }
  char buffer[32];
  // Scientific format without a precision gives the shortest digits that read back as the value:
  // 123.5 becomes "1.235e+02", so the digits are "1235" once the dot is dropped and the exponent
  // is 2, since atoi accepts the plus.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e_index = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e_index)) {
    if (c != '.') digits.push_back(c);
  }
  const int exponent = std::atoi(std::string(scientific.substr(e_index + 1)).c_str());
  const int digit_count = static_cast<int>(digits.size());

  // Outside [min_plain_exponent, 15]: 1e16 gives "1e16" ("1e+16" with exponent_plus) and 1.5e-7
  // gives "1.5e-7"; a single digit gets no dot.
  if (exponent < min_plain_exponent || exponent > 15) {
    out.push_back(digits[0]);
    if (digit_count > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    if (exponent_plus && exponent > 0) out.push_back('+');
    out.append(std::to_string(exponent));
  } else if (exponent < 0) {
    // A negative exponent puts -exponent-1 zeros after "0.", so 1e-5 (digits "1", exponent -5)
    // gives "0.00001".
    out.append("0.");
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits);
  } else if (exponent + 1 >= digit_count) {
    // All digits fall before the point: zeros pad to exponent+1 places and ".0" follows, so 3.0
    // gives "3.0" and 1.2e3 gives "1200.0".
    out.append(digits);
    out.append(static_cast<std::size_t>(exponent + 1 - digit_count), '0');
    out.append(".0");
  } else {
    out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(exponent + 1));
  }
}

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t index = 0;
  while (index < text.size()) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte < 0x80) {
      ++index;
      switch (byte) {
        case '\0': out.append("\\0"); break;
        case '\t': out.append("\\t"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        default:
          if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(static_cast<char>(byte));
          } else {
            append_brace_escape(out, byte);
          }
      }
      continue;
    }
    // A non-ASCII sequence is copied only when valid and visible; an invalid one becomes one
    // U+FFFD, and the index moves by the length the decoder reports.
    const unicode::DecodedChar decoded = unicode::decode_at(text, index);
    if (decoded.valid && shows_as_itself(decoded.code_point)) {
      out.append(text.substr(index, decoded.length));
    } else if (decoded.valid) {
      append_brace_escape(out, decoded.code_point);
    } else {
      unicode::append_utf8(out, unicode::kReplacementCharacter);
    }
    index += decoded.length;
  }
  out.push_back('"');
}

void append_float(std::string& out, double value) {
  if (std::isnan(value)) {
    out.append("NaN");
  } else if (std::isinf(value)) {
    out.append(value < 0 ? "-inf" : "inf");
  } else {
    append_float_layout(out, value, -5);
  }
}

Writer& Writer::raw(std::string_view text) {
  if (!alternate_) {
    out_.append(text);
    return *this;
  }
  for (char c : text) {
    // Indentation waits for the first character of a line that is not a newline, so empty lines
    // stay unindented and the depth used is the one current when text resumes. That lets a closing
    // bracket written after dedent land at the outer level. at_line_start_ starts false, so the
    // first line is never indented.
    if (at_line_start_ && c != '\n') {
      out_.append(static_cast<std::size_t>(4 * depth_), ' ');
      at_line_start_ = false;
    }
    out_.push_back(c);
    if (c == '\n') at_line_start_ = true;
  }
  return *this;
}

Writer& Writer::quoted(std::string_view text) {
  std::string escaped;
  // The escaped text holds no newline byte, so indentation never breaks a quoted string.
  append_quoted(escaped, text);
  return raw(escaped);
}

Writer& Writer::integer(std::int64_t value) { return raw(std::to_string(value)); }

Writer& Writer::unsigned_integer(std::uint64_t value) { return raw(std::to_string(value)); }

Writer& Writer::boolean(bool value) { return raw(value ? "true" : "false"); }

Writer& Writer::floating(double value) {
  std::string text;
  if (std::isfinite(value)) {
    // Plain notation starts at exponent -4 here, so 0.00001 prints as "1e-5" where append_float
    // gives "0.00001".
    append_float_layout(text, value, -4);
  } else {
    append_float(text, value);
  }
  return raw(text);
}

Writer& Writer::enum_value(std::string_view name_or_empty, std::int64_t number) {
  // An empty name means the number has none: 7 prints as "Unknown(7)".
  if (!name_or_empty.empty()) return raw(name_or_empty);
  tuple("Unknown").item([number](Writer& w) { w.integer(number); }).finish();
  return *this;
}

RecordBuilder Writer::record(std::string_view name) {
  // Only the name is written; braces come with the first field, so a record without fields prints
  // as its bare name.
  raw(name);
  return RecordBuilder(*this);
}

TupleBuilder Writer::tuple(std::string_view name) {
  raw(name);
  return TupleBuilder(*this);
}

ListBuilder Writer::list() {
  // The opening bracket is written at once and finish always closes it, so an empty list prints
  // "[]".
  raw("[");
  return ListBuilder(*this, ']');
}

ListBuilder Writer::map() {
  raw("{");
  return ListBuilder(*this, '}');
}

void RecordBuilder::begin_field(std::string_view name) {
  if (writer_.alternate()) {
    // Compact gives " { " before the first field and ", " between fields, as in Name { a: 1, b: 2
    // }; alternate gives " {\n" once, then each field on its own deeper line.
    if (!has_fields_) writer_.raw(" {\n");
    writer_.indent();
  } else {
    writer_.raw(has_fields_ ? ", " : " { ");
  }
  has_fields_ = true;
  writer_.raw(name);
  writer_.raw(": ");
}

void RecordBuilder::end_field() {
  if (writer_.alternate()) {
    // The line ends before dedent, so the next line, closing brace included, is indented at the
    // outer level.
    writer_.raw(",\n");
    writer_.dedent();
  }
}

void RecordBuilder::finish() {
  // With no fields nothing was opened, so nothing is closed.
  if (has_fields_) writer_.raw(writer_.alternate() ? "}" : " }");
}

void TupleBuilder::begin_item() {
  if (writer_.alternate()) {
    if (!has_items_) writer_.raw("(\n");
    writer_.indent();
  } else {
    writer_.raw(has_items_ ? ", " : "(");
  }
  has_items_ = true;
}

void TupleBuilder::end_item() {
  if (writer_.alternate()) {
    writer_.raw(",\n");
    writer_.dedent();
  }
}

void TupleBuilder::finish() {
  if (has_items_) writer_.raw(")");
}

void ListBuilder::begin_item() {
  if (writer_.alternate()) {
    if (!has_items_) writer_.raw("\n");
    writer_.indent();
  } else if (has_items_) {
    writer_.raw(", ");
  }
  has_items_ = true;
}

void ListBuilder::end_item() {
  if (writer_.alternate()) {
    writer_.raw(",\n");
    writer_.dedent();
  }
}

// In the alternate form a non-empty list ended its last line with ",\n" after dedent, so the
// closing character lands at the outer level.
void ListBuilder::finish() { writer_.raw(std::string_view(&close_, 1)); }

}  // namespace bcc::debug
