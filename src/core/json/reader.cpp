/*
 * Implements the pull reader over one in-memory buffer walked by a single index. Each failure
 * stores a JsonReadError in error_ and returns false, with line and column computed by position_of
 * from the index the failing method chose. Strings without escapes come back as views of the input
 * and others as views of the shared scratch_ buffer. skip_value handles any depth with its own
 * stack of open brackets instead of recursion or the nesting budget. Record readers spend the
 * budget through enter and leave.
 */
#include "core/json/reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/json/string_scan.h"
#include "core/unicode/utf8.h"

namespace bcc::json {
namespace {

// Shared by read_string and skip_string for any byte that ends a string run other than a quote or
// a backslash.
constexpr char kControlCharacterMessage[] = "control character (\\u0000-\\u001F) found while parsing a string";

// Only the four JSON whitespace bytes count; peek passes bytes as unsigned values, so high bytes
// never match.
bool is_whitespace(int byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }
bool is_digit(int byte) { return byte >= '0' && byte <= '9'; }

// -1 marks a non-hex byte; read_hex_escape masks it and reports the escape only after all four
// bytes.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string describe_number(const Number& number) {
  switch (number.kind) {
    case Number::Kind::kUnsigned:
      return "integer `" + std::to_string(number.unsigned_value) + "`";
    case Number::Kind::kSigned:
      return "integer `" + std::to_string(number.signed_value) + "`";
    case Number::Kind::kFloat:
      break;
  }
  std::string text = "floating point `";
  debug::append_float(text, number.float_value);
  text.push_back('`');
  return text;
}

std::string describe_string(std::string_view text) {
  std::string description = "string ";
  debug::append_quoted(description, text);
  return description;
}

std::string describe_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

std::string invalid_type_message(std::string_view found, std::string_view expected) {
  std::string message = "invalid type: ";
  message.append(found).append(", expected ").append(expected);
  return message;
}

std::string invalid_value_message(std::string_view found, std::string_view expected) {
  std::string message = "invalid value: ";
  message.append(found).append(", expected ").append(expected);
  return message;
}

// The skipped whitespace is consumed for good, so afterwards index_ sits on the peeked byte and
// advance steps over exactly that byte.
int Reader::peek() {
  while (index_ < input_.size() && is_whitespace(static_cast<unsigned char>(input_[index_]))) ++index_;
  return current();
}

Reader::Position Reader::position_of(std::size_t index) const {
  const std::string_view before = input_.substr(0, index);
  const std::size_t last_line_feed = before.rfind('\n');
  const std::size_t start_of_line = last_line_feed == std::string_view::npos ? 0 : last_line_feed + 1;
  std::uint32_t line = 1;
  for (std::size_t i = 0; i < start_of_line; ++i) line += input_[i] == '\n';
  return {line, static_cast<std::uint32_t>(index - start_of_line)};
}

bool Reader::fail_at(std::size_t index, std::string message) {
  const Position position = position_of(index);
  error_ = JsonReadError{std::move(message), position.line, position.column};
  return false;
}

// index_ + 1 makes the position name the byte at index_; at the end of input the cap makes it name
// the last byte instead.
bool Reader::fail_at_peek(std::string_view message) {
  return fail_at(std::min(input_.size(), index_ + 1), std::string(message));
}

// index_ is already past the consumed bytes, so the position names the last of them.
bool Reader::fail_here(std::string message) { return fail_at(index_, std::move(message)); }

bool Reader::fail_unpositioned(std::string message) {
  error_ = JsonReadError{std::move(message), 0, 0};
  return false;
}

// Requires error_ to hold an error already; only its position is filled in and the message is
// kept.
bool Reader::fail_with_pending_position(std::size_t index) {
  const Position position = position_of(index);
  error_->line = position.line;
  error_->column = position.column;
  return false;
}

// Errors that already have a position, or no error at all, are left alone. A closing brace is
// consumed so the position names it; otherwise it names the byte just before the next
// non-whitespace byte.
void Reader::position_pending_error_in_object() {
  if (!error_ || error_->has_position()) return;
  if (peek() == '}') advance();
  fail_with_pending_position(index_);
}

// As in the object form, but a comma is consumed with the whitespace after it, so the position
// names the comma or the last whitespace byte after it.
void Reader::position_pending_error_in_array() {
  if (!error_ || error_->has_position()) return;
  const int next = peek();
  if (next == ']') {
    advance();
  } else if (next == ',') {
    advance();
    peek();
  }
  fail_with_pending_position(index_);
}

// Consuming the found value lets fail_here name its last byte. For an array or object only an
// immediately following closing bracket is consumed, so "[1]" is described as a sequence placed at
// "[" with its contents unread. Entering can itself fail with the recursion-limit error.
bool Reader::fail_invalid_type(std::string_view expected) {
  std::string found;
  switch (peek()) {
    case 'n':
      if (!read_null()) return false;
      found = "null";
      break;
    case 't':
    case 'f': {
      bool value;
      if (!read_bool(value)) return false;
      found = describe_bool(value);
      break;
    }
    case '"': {
      std::string_view text;
      if (!read_string(text)) return false;
      found = describe_string(text);
      break;
    }
    case '[':
    case '{': {
      // current() is still the bracket, since peek does not consume.
      const char open = static_cast<char>(current());
      if (!enter()) return false;
      advance();
      if (peek() == (open == '[' ? ']' : '}')) advance();
      leave();
      found = open == '[' ? "sequence" : "map";
      break;
    }
    case kEndOfInput:
      return fail_at_peek("EOF while parsing a value");
    default: {
      // A byte that cannot start any value, such as "}" or a letter other than n, t or f.
      if (current() != '-' && !is_digit(current())) return fail_at_peek("expected value");
      Number number;
      if (!read_number(number)) return false;
      found = describe_number(number);
    }
  }
  return fail_here(invalid_type_message(found, expected));
}

// Each byte is consumed before it is compared, so "nulx" fails with "expected ident" placed at the
// x; running out of input gives the EOF message.
bool Reader::read_literal_rest(std::string_view rest) {
  for (char expected : rest) {
    if (index_ >= input_.size()) return fail_here("EOF while parsing a value");
    if (input_[index_++] != expected) return fail_here("expected ident");
  }
  return true;
}

// Steps over the n that peek returned; the caller must have checked that byte.
bool Reader::read_null() {
  advance();
  return read_literal_rest("ull");
}

// Any first byte other than t reads as false, so the caller must have seen t or f.
bool Reader::read_bool(bool& value) {
  value = current() == 't';
  advance();
  return read_literal_rest(value ? "rue" : "alse");
}

// Walks runs of plain bytes found by end_of_string_run, which also sets has_non_ascii. A run ends
// at the input's end (an EOF error), the closing quote, a backslash, or any other byte, which
// fails as a control character. When escapes occur, scratch_ collects runs and decoded escapes in
// order.
bool Reader::read_string(std::string_view& text) {
  advance();  // the opening quote
  scratch_.clear();
  std::size_t run_start = index_;
  bool has_non_ascii = false;
  for (;;) {
    index_ = end_of_string_run(input_, index_, has_non_ascii);
    if (index_ == input_.size()) return fail_here("EOF while parsing a string");
    const char byte = input_[index_];
    const std::string_view run = input_.substr(run_start, index_ - run_start);
    if (byte == '"') {
      // No escape was seen, so the text is a view straight into the input.
      if (scratch_.empty()) {
        text = run;
      } else {
        scratch_.append(run);
        text = scratch_;
      }
      ++index_;
      // The quote is consumed first, so an invalid code point error names the closing quote; UTF-8
      // is checked only when the scan reported a byte above ASCII.
      if (has_non_ascii && !unicode::is_valid(text)) return fail_here("invalid unicode code point");
      return true;
    }
    if (byte != '\\') {
      // The offending byte is consumed so the error names it.
      ++index_;
      return fail_here(kControlCharacterMessage);
    }
    // The run before the backslash goes into scratch_ first, keeping the text in order.
    scratch_.append(run);
    ++index_;
    if (!read_escape()) return false;
    run_start = index_;
  }
}

bool Reader::read_escape() {
  if (index_ >= input_.size()) return fail_here("EOF while parsing a string");
  // The escape letter is consumed before the switch, so an unknown letter is the byte the error
  // names.
  switch (input_[index_++]) {
    case '"': scratch_.push_back('"'); return true;
    case '\\': scratch_.push_back('\\'); return true;
    case '/': scratch_.push_back('/'); return true;
    case 'b': scratch_.push_back('\b'); return true;
    case 'f': scratch_.push_back('\f'); return true;
    case 'n': scratch_.push_back('\n'); return true;
    case 'r': scratch_.push_back('\r'); return true;
    case 't': scratch_.push_back('\t'); return true;
    case 'u': return read_unicode_escape();
    default: return fail_here("invalid escape");
  }
}

bool Reader::read_hex_escape(std::uint16_t& value) {
  // With fewer than four bytes left, the index jumps to the end so the EOF error names the last
  // byte of input.
  if (input_.size() - index_ < 4) {
    index_ = input_.size();
    return fail_here("EOF while parsing a string");
  }
  value = 0;
  bool valid = true;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(input_[index_ + static_cast<std::size_t>(i)]);
    valid &= digit >= 0;
    // All four bytes are combined before validity is checked, so an invalid digit is reported at
    // the fourth byte rather than at the bad one.
    value = static_cast<std::uint16_t>((value << 4) | (digit & 0xF));
  }
  index_ += 4;
  return valid || fail_here("invalid escape");
}

bool Reader::read_unicode_escape() {
  std::uint16_t first;
  if (!read_hex_escape(first)) return false;
  // A code unit in DC00 to DFFF cannot open a pair and fails here.
  if (first >= 0xDC00 && first <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  // Outside both surrogate ranges the code unit is one code point, appended as UTF-8.
  if (first < 0xD800 || first > 0xDBFF) {
    unicode::append_utf8(scratch_, first);
    return true;
  }
  // A leading surrogate: the trailing one must follow as a second escape.
  for (char expected : {'\\', 'u'}) {
    if (index_ >= input_.size()) return fail_here("EOF while parsing a string");
    if (input_[index_++] != expected) return fail_here("unexpected end of hex escape");
  }
  std::uint16_t second;
  if (!read_hex_escape(second)) return false;
  if (second < 0xDC00 || second > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  unicode::append_utf8(scratch_, 0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10) + (second - 0xDC00));
  return true;
}

// Follows the JSON number grammar: no digit after a leading zero, and a digit required after "."
// and after the exponent marker with its optional sign. The integer part accumulates in
// significand; a fraction, an exponent or overflow switches to reparsing the text as a double.
bool Reader::read_number(Number& number) {
  const std::size_t start = index_;
  const bool negative = current() == '-';
  if (negative) advance();
  if (index_ >= input_.size()) return fail_here("EOF while parsing a value");
  const char first = input_[index_++];
  std::uint64_t significand = 0;
  bool is_float = false;
  if (first == '0') {
    // In "01" the error names the 1.
    if (is_digit(current())) return fail_at_peek("invalid number");
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    while (is_digit(current())) {
      const auto digit = static_cast<std::uint64_t>(current() - '0');
      // Once flagged, the wrapped significand is never used, because read_float reparses the text.
      if (significand > (UINT64_MAX - digit) / 10) is_float = true;  // beyond 64 bits
      significand = significand * 10 + digit;
      advance();
    }
  } else {
    return fail_here("invalid number");
  }
  if (current() == '.') {
    advance();
    if (!is_digit(current())) {
      return fail_at_peek(current() == kEndOfInput ? "EOF while parsing a value" : "invalid number");
    }
    while (is_digit(current())) advance();
    is_float = true;
  }
  if (current() == 'e' || current() == 'E') {
    advance();
    if (current() == '+' || current() == '-') advance();
    if (index_ >= input_.size()) return fail_here("EOF while parsing a value");
    // The first exponent byte is consumed before the check, so the error names it; "1e" at the end
    // of input gives the EOF message instead.
    if (!is_digit(input_[index_++])) return fail_here("invalid number");
    while (is_digit(current())) advance();
    is_float = true;
  }
  if (is_float) return read_float(start, number);
  if (!negative) {
    number = {Number::Kind::kUnsigned, significand, 0, 0};
  } else if (significand == 0 || significand > (std::uint64_t{1} << 63)) {
    number = {Number::Kind::kFloat, 0, 0, -static_cast<double>(significand)};  // -0 and below 64 bits
  } else {
    // 0 - significand wraps in unsigned arithmetic and converts back to the negative value, giving
    // the int64 minimum for 2^63.
    number = {Number::Kind::kSigned, 0, static_cast<std::int64_t>(0 - significand), 0};
  }
  return true;
}

// Reparses the consumed text from start, sign included; when from_chars reports the value out of
// range, strtod decides between a tiny result and infinity.
bool Reader::read_float(std::size_t start, Number& number) {
  const std::string_view text = input_.substr(start, index_ - start);
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Too small gives zero (or a subnormal); too large is an error.
    value = std::strtod(std::string(text).c_str(), nullptr);
    if (std::isinf(value)) return fail_here("number out of range");
  }
  number = {Number::Kind::kFloat, 0, 0, value};
  return true;
}

// Checks the same grammar as read_number without building a value. An invalid first byte is still
// consumed so the error names it; at the end of input nothing is consumed and the error names the
// last byte.
bool Reader::skip_number() {
  if (current() == '-') advance();
  const int first = current();
  if (first != kEndOfInput) advance();
  if (first == '0') {
    if (is_digit(current())) return fail_at_peek("invalid number");
  } else if (first >= '1' && first <= '9') {
    while (is_digit(current())) advance();
  } else {
    return fail_here("invalid number");
  }
  if (current() == '.') {
    advance();
    if (!is_digit(current())) return fail_at_peek("invalid number");
    while (is_digit(current())) advance();
  }
  if (current() == 'e' || current() == 'E') {
    advance();
    if (current() == '+' || current() == '-') advance();
    const int exponent_first = current();
    if (exponent_first != kEndOfInput) advance();
    if (!is_digit(exponent_first)) return fail_here("invalid number");
    while (is_digit(current())) advance();
  }
  return true;
}

// Expects the opening quote already consumed; unlike read_string it keeps no text and does not
// check UTF-8.
bool Reader::skip_string() {
  for (;;) {
    bool ignored = false;
    index_ = end_of_string_run(input_, index_, ignored);
    if (index_ == input_.size()) return fail_here("EOF while parsing a string");
    const char byte = input_[index_];
    if (byte == '"') {
      ++index_;
      return true;
    }
    if (byte != '\\') return fail_here(kControlCharacterMessage);
    ++index_;
    if (!skip_escape()) return false;
  }
}

bool Reader::skip_escape() {
  if (index_ >= input_.size()) return fail_here("EOF while parsing a string");
  switch (input_[index_++]) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      return true;
    case 'u': {
      std::uint16_t ignored;
      return read_hex_escape(ignored);
    }
    default:
      return fail_here("invalid escape");
  }
}

// Each open array or object pushes its bracket onto open_frames, so depth costs memory rather than
// stack or budget. For "[1,{}]": "[" opens a frame, and 1 is skipped and its frame popped. The
// comma pushes that frame back, "{" opens and "}" closes, and "]" empties the stack and returns.
// "[1,]" fails with "expected value" at "]".
bool Reader::skip_value() {
  std::string open_frames;  // one byte per open array or object
  for (;;) {
    char frame = 0;
    bool accept_comma;
    switch (peek()) {
      case kEndOfInput:
        return fail_at_peek("EOF while parsing a value");
      case 'n':
        if (!read_null()) return false;
        break;
      case 't':
      case 'f': {
        bool ignored;
        if (!read_bool(ignored)) return false;
        break;
      }
      case '"':
        advance();
        if (!skip_string()) return false;
        break;
      case '[':
      case '{':
        frame = static_cast<char>(current());
        advance();
        break;
      default:
        if (current() != '-' && !is_digit(current())) return fail_at_peek("expected value");
        if (!skip_number()) return false;
    }
    // A just-opened container expects its first element or key, not a comma; a finished value
    // resumes the frame that holds it, or ends the skip at top level.
    if (frame != 0) {
      accept_comma = false;
    } else {
      if (open_frames.empty()) return true;
      frame = open_frames.back();
      open_frames.pop_back();
      accept_comma = true;
    }
    // Close every array and object that ends here; stop after a separating comma.
    for (;;) {
      const int next = peek();
      if (next == ',' && accept_comma) {
        advance();
        break;
      }
      if ((next == ']' && frame == '[') || (next == '}' && frame == '{')) {
        advance();
        if (open_frames.empty()) return true;
        frame = open_frames.back();
        open_frames.pop_back();
        accept_comma = true;
        continue;
      }
      if (next == kEndOfInput) {
        return fail_at_peek(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      }
      // After an element only a comma or the closing bracket may follow; after an opening bracket
      // any other byte begins the first element or key.
      if (accept_comma) return fail_at_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      break;
    }
    // In an object each member starts with a string key and a colon before the value that the next
    // turn skips.
    if (frame == '{') {
      const int key_start = peek();
      if (key_start == kEndOfInput) return fail_at_peek("EOF while parsing an object");
      if (key_start != '"') return fail_at_peek("key must be a string");
      advance();
      if (!skip_string() || !read_colon()) return false;
    }
    open_frames.push_back(frame);
  }
}

bool Reader::enter() {
  // The unit is taken before the check, so a budget of 128 allows 127 nested entries; the unit is
  // not returned on failure.
  if (--remaining_depth_ == 0) return fail_at_peek("recursion limit exceeded");
  return true;
}

// first lets the opening member go without a comma while later ones need one; a comma followed by
// "}" is a trailing comma, and "{,}" fails with "key must be a string". The key comes from
// read_string, so it lasts only until the next string.
bool Reader::next_key(bool& first, bool& has_key, std::string_view& key) {
  int next = peek();
  if (next == '}') {
    has_key = false;
    return true;
  }
  if (next == ',' && !first) {
    advance();
    next = peek();
  } else if (next == kEndOfInput) {
    return fail_at_peek("EOF while parsing an object");
  } else if (first) {
    first = false;
  } else {
    return fail_at_peek("expected `,` or `}`");
  }
  switch (next) {
    case '"':
      has_key = true;
      return read_string(key);
    case '}':
      return fail_at_peek("trailing comma");
    case kEndOfInput:
      return fail_at_peek("EOF while parsing a value");
    default:
      return fail_at_peek("key must be a string");
  }
}

bool Reader::read_colon() {
  const int next = peek();
  if (next == ':') {
    advance();
    return true;
  }
  return fail_at_peek(next == kEndOfInput ? "EOF while parsing an object" : "expected `:`");
}

// Same comma rules as next_key; the element itself is left at the reader for the caller.
bool Reader::next_element(bool& first, bool& has_element) {
  int next = peek();
  if (next == ']') {
    has_element = false;
    return true;
  }
  if (next == ',' && !first) {
    advance();
    next = peek();
  } else if (next == kEndOfInput) {
    return fail_at_peek("EOF while parsing a list");
  } else if (first) {
    first = false;
  } else {
    return fail_at_peek("expected `,` or `]`");
  }
  if (next == ']') return fail_at_peek("trailing comma");
  if (next == kEndOfInput) return fail_at_peek("EOF while parsing a value");
  has_element = true;
  return true;
}

// For readers that take a fixed number of elements: after a comma, "]" is reported as a trailing
// comma and anything else as trailing characters, placed at the byte after the comma and its
// whitespace.
bool Reader::end_array() {
  switch (peek()) {
    case ']':
      advance();
      return true;
    case ',':
      advance();
      return fail_at_peek(peek() == ']' ? "trailing comma" : "trailing characters");
    case kEndOfInput:
      return fail_at_peek("EOF while parsing a list");
    default:
      return fail_at_peek("trailing characters");
  }
}

// Only the end of input, after whitespace, passes.
bool Reader::finish_body() {
  return peek() == kEndOfInput || fail_at_peek("trailing characters");
}

}  // namespace bcc::json
