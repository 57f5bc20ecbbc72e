/*
 * Writes record and tuple debug notation and quoted string literals. Both notations share
 * `debug_group`, which chooses braces or parentheses and the single-line or indented multi-line
 * layout.
 */
#include "http/debug_text.h"

#include <cstdio>

namespace bcc::http {

namespace {

// Adds four spaces after each newline so that a nested multi-line text stays under its parent. The
// first line gets no indent here because `debug_group` prepends it.
std::string indented(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (char c : text) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

template <class Items, class Write>
std::string debug_group(std::string_view name, const Items& items, bool alternate, char open, char close,
                        Write write_item) {
  std::string out(name);
  // An empty group prints only its name with no brackets, so `debug_tuple("X", {}, false)` gives
  // "X".
  if (items.empty()) return out;
  const bool record = open == '{';
  if (alternate) {
    out += record ? " {\n" : "(\n";
    for (const auto& item : items) out += "    " + indented(write_item(item)) + ",\n";
  } else {
    // For example, the single-line record form is `Name { a: 1, b: 2 }` and the tuple form is
    // `Name(x, y)`. Only records get spaces inside the brackets.
    out += record ? " { " : "(";
    bool first = true;
    for (const auto& item : items) {
      if (!first) out += ", ";
      first = false;
      out += write_item(item);
    }
    if (record) out += ' ';
  }
  out += close;
  return out;
}

}  // namespace

std::string debug_record(std::string_view name, const std::vector<DebugField>& fields, bool alternate) {
  return debug_group(name, fields, alternate, '{', '}',
                     [](const DebugField& field) { return std::string(field.first) + ": " + field.second; });
}

std::string debug_tuple(std::string_view name, const std::vector<std::string>& values, bool alternate) {
  return debug_group(name, values, alternate, '(', ')', [](const std::string& value) { return value; });
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char escape[12];
          std::snprintf(escape, sizeof escape, "\\u{%x}", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace bcc::http
