#include "core/json/writer.h"

#include <charconv>

#include "core/json/string_scan.h"

namespace bcc::json {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The escape of a byte below 0x20 or of `"` and `\`; 0 for bytes written unchanged.
char short_escape(unsigned char byte) {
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

}  // namespace

void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t index = 0;
  for (;;) {
    bool non_ascii = false;
    const std::size_t run_end = end_of_string_run(text, index, non_ascii);
    out.append(text.substr(index, run_end - index));
    if (run_end == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[run_end]);
    if (const char escape = short_escape(byte)) {
      out.push_back('\\');
      out.push_back(escape);
    } else {
      out.append("\\u00");
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 0xF]);
    }
    index = run_end + 1;
  }
  out.push_back('"');
}

void append_integer(std::string& out, std::int64_t value) {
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

std::string& ObjectWriter::key(std::string_view name) {
  if (!first_) out_.push_back(',');
  first_ = false;
  append_string(out_, name);
  out_.push_back(':');
  return out_;
}

std::string& ArrayWriter::element() {
  if (!first_) out_.push_back(',');
  first_ = false;
  return out_;
}

}  // namespace bcc::json
