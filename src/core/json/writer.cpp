/*
 * Appends JSON integers, integers quoted as strings, and booleans to a string.
 */
#include "core/json/writer.h"

#include <charconv>

namespace bcc::json {

void append_integer(std::string& out, std::int64_t value) {
  // The widest int64, -9223372036854775808, takes 20 characters, so to_chars always fits in this
  // buffer.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_int64_string(std::string& out, std::int64_t value) {
  out.push_back('"');
  append_integer(out, value);
  out.push_back('"');
}

void append_bool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

}  // namespace bcc::json
