// Compact JSON writing: no whitespace between tokens, UTF-8 out, appended to one buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bcc::json {

// A JSON string: `"` and `\` escaped with a backslash; \b \t \n \f \r for those bytes; other
// bytes below 0x20 as \u00xx (lower-case hex); everything else, "/", 0x7F and non-ASCII
// included, unchanged.
void append_string(std::string& out, std::string_view text);
// A JSON integer in decimal.
void append_integer(std::string& out, std::int64_t value);
// A 64-bit integer as a JSON string holding its decimal digits ("-1").
void append_int64_string(std::string& out, std::int64_t value);
void append_bool(std::string& out, bool value);

// An object under construction and its first-member flag, shared by everyone who writes a
// member into it. `key` writes the separating comma (unless first), the key and the colon;
// the caller then appends the value.
class ObjectWriter {
 public:
  // Opens the object with "{".
  explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  std::string& key(std::string_view name);
  // Closes the object with "}".
  void close() { out_.push_back('}'); }

  std::string& out() { return out_; }

 private:
  std::string& out_;
  bool first_ = true;
};

// An array under construction: `element` writes the separating comma (unless first).
class ArrayWriter {
 public:
  explicit ArrayWriter(std::string& out) : out_(out) { out_.push_back('['); }
  ArrayWriter(const ArrayWriter&) = delete;
  ArrayWriter& operator=(const ArrayWriter&) = delete;

  std::string& element();
  void close() { out_.push_back(']'); }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace bcc::json
