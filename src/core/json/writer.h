// Compact JSON writing: no whitespace between tokens, UTF-8 out, appended to one buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/string_scan.h"

namespace bcc::json {

namespace detail {

inline constexpr char kHexDigits[] = "0123456789abcdef";

// The escape of a byte below 0x20 or of `"` and `\`; 0 for bytes written unchanged.
constexpr char short_escape(unsigned char byte) {
  switch (byte) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return 0;
  }
}

}  // namespace detail

// A JSON string: `"` and `\` escaped with a backslash; \b \t \n \f \r for those bytes; other
// bytes below 0x20 as \u00xx (lower-case hex); everything else, "/", 0x7F and non-ASCII
// included, unchanged. Usable at compile time.
constexpr void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t index = 0;
  for (;;) {
    bool non_ascii = false;
    const std::size_t run_end = end_of_string_run(text, index, non_ascii);
    out.append(text.substr(index, run_end - index));
    if (run_end == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[run_end]);
    if (const char escape = detail::short_escape(byte)) {
      out.push_back('\\');
      out.push_back(escape);
    } else {
      out.append("\\u00");
      out.push_back(detail::kHexDigits[byte >> 4]);
      out.push_back(detail::kHexDigits[byte & 0xF]);
    }
    index = run_end + 1;
  }
  out.push_back('"');
}

// A JSON integer in decimal.
void append_integer(std::string& out, std::int64_t value);
// A 64-bit integer as a JSON string holding its decimal digits ("-1").
void append_int64_string(std::string& out, std::int64_t value);
void append_bool(std::string& out, bool value);

// An object under construction and its first-member flag, shared by everyone who writes a
// member into it. `key` writes the separating comma (unless first), the key and the colon;
// the caller then appends the value. Usable at compile time, as is `ArrayWriter`.
class ObjectWriter {
 public:
  // Opens the object with "{".
  constexpr explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  constexpr std::string& key(std::string_view name) {
    if (!first_) out_.push_back(',');
    first_ = false;
    append_string(out_, name);
    out_.push_back(':');
    return out_;
  }
  // Closes the object with "}".
  constexpr void close() { out_.push_back('}'); }

  constexpr std::string& out() { return out_; }

 private:
  std::string& out_;
  bool first_ = true;
};

// An array under construction: `element` writes the separating comma (unless first).
class ArrayWriter {
 public:
  constexpr explicit ArrayWriter(std::string& out) : out_(out) { out_.push_back('['); }
  ArrayWriter(const ArrayWriter&) = delete;
  ArrayWriter& operator=(const ArrayWriter&) = delete;

  constexpr std::string& element() {
    if (!first_) out_.push_back(',');
    first_ = false;
    return out_;
  }
  constexpr void close() { out_.push_back(']'); }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace bcc::json
