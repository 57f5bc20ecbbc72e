// The check an HTTP client makes before it takes a text as a request URI: the forms
// "/path?query", "*", "authority" and "scheme://authority/path?query", in the URI grammar's
// character sets. A URL that the URL Standard accepts can still fail it, for example one
// without an authority ("mailto:x") or with a scheme longer than 64 characters.
#pragma once

#include <optional>
#include <string_view>

namespace bcc::url {

enum class RequestUriError {
  InvalidUriChar,
  InvalidAuthority,
  InvalidFormat,
  TooLong,
  Empty,
  SchemeTooLong,
};

// The description users read, such as "invalid format".
std::string_view display_text(RequestUriError error);

// Why `text` is not a request URI, or nothing when it is one.
std::optional<RequestUriError> request_uri_error(std::string_view text);

}  // namespace bcc::url
