// Base64 of RFC 4648 for the bytes fields of JSON records.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bcc::json {

// Appends the bytes as a JSON string of their standard base64 text, "=" padded.
void append_base64_string(std::string& out, std::string_view bytes);

// Decodes base64 text in the standard alphabet, or failing that the URL-safe one; "="
// padding may be present or absent and bits beyond the last whole byte are ignored. On
// failure `error` holds the standard alphabet's complaint: "Invalid symbol {byte}, offset
// {index}." or "Invalid input length: {length}".
std::optional<std::string> decode_base64(std::string_view text, std::string& error);

}  // namespace bcc::json
