/*
 * Renders an error for people and for debug output; only the display form leaves out a position
 * that was never attached.
 */
#include "core/json/read_error.h"

namespace bcc::json {

std::string JsonReadError::display_text() const {
  if (!has_position()) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

void JsonReadError::debug_text(debug::Writer& writer) const {
  writer.raw("Error(").quoted(message).raw(", line: ").unsigned_integer(line);
  writer.raw(", column: ").unsigned_integer(column).raw(")");
}

}  // namespace bcc::json
