// Debug notation of the transport's values: a name in record notation (fields between braces)
// or tuple notation (values between parentheses); the alternate form puts each field on an
// indented line of its own with a trailing comma. Field values are debug texts written in the
// same form.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bcc::http {

using DebugField = std::pair<std::string_view, std::string>;

std::string debug_record(std::string_view name, const std::vector<DebugField>& fields, bool alternate);
std::string debug_tuple(std::string_view name, const std::vector<std::string>& values, bool alternate);

// A text as a double-quoted literal with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text);

}  // namespace bcc::http
