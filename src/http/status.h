// HTTP status codes as the transport's texts show them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bcc::http {

// The standard reason phrase of `status`, or empty when it has none.
std::string_view reason_phrase(std::uint16_t status);

// The three digits, a blank and the reason phrase ("404 Not Found"), or
// "<unknown status code>" in place of a missing phrase.
std::string status_text(std::uint16_t status);

}  // namespace bcc::http
