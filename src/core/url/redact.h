// URLs in texts that people read: error messages and debug texts never show a password.
#pragma once

#include <string>
#include <string_view>

namespace bcc::url {

// `url` with the password of its user information written as "[REDACTED]", the user name and
// everything else as they stand: "http://alice:secret@host/x" gives
// "http://alice:[REDACTED]@host/x". A text without a password comes back unchanged. The text
// need not parse: a URL that was refused is redacted the same way.
std::string redact_password(std::string_view url);

}  // namespace bcc::url
