// The error of every JSON reading: a message and, once attached, the line and column of the
// byte at which reading stopped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/debug/debug_text.h"
#include "core/expected.h"

namespace bcc::json {

struct JsonReadError {
  std::string message;
  std::uint32_t line = 0;  // 0: no position attached
  std::uint32_t column = 0;

  bool has_position() const { return line != 0; }

  // The message, followed by " at line L column C" once a position is attached.
  std::string display_text() const;
  // Error("message", line: L, column: C); one line in both forms.
  void debug_text(debug::Writer& writer) const;
};

// A read value, or the error that ended the reading.
template <class T>
using ReadResult = Expected<T, JsonReadError>;

}  // namespace bcc::json
