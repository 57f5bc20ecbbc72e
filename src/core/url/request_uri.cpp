#include "core/url/request_uri.h"

#include <cstddef>

#include "core/text/ascii.h"

namespace bcc::url {
namespace {

constexpr std::size_t kMaxLength = 65534;
constexpr std::size_t kMaxSchemeLength = 64;

using Outcome = std::optional<RequestUriError>;

bool is_scheme_char(unsigned char c) { return text::is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.'; }

// Characters an authority may hold besides "%" (which only its user information may use) and
// the "/", "?" and "#" that end it.
bool is_authority_char(unsigned char c) {
  constexpr std::string_view kMarks = "!$&'()*+,-.:;=@[]_~";
  return text::is_ascii_alphanumeric(c) || kMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

// Path bytes sent as they stand; others must be percent-encoded. The quotation mark and the
// braces are let through as many clients send them.
bool is_path_byte(unsigned char c) {
  return c == 0x21 || (c >= 0x24 && c <= 0x3b) || c == 0x3d || (c >= 0x40 && c <= 0x5f) || (c >= 0x61 && c <= 0x7a) ||
         c == 0x7c || c == 0x7e || c == '"' || c == '{' || c == '}' || c >= 0x80;
}

bool is_query_byte(unsigned char c) {
  return c == 0x21 || (c >= 0x24 && c <= 0x3b) || c == 0x3d || (c >= 0x3f && c <= 0x7e) || c >= 0x80;
}

// The length of the "scheme://" prefix, 0 when the text does not start with one.
Outcome scheme_prefix(std::string_view text, std::size_t& length) {
  length = 0;
  if (text::equals_ascii_ignoring_case(text.substr(0, 7), "http://")) {
    length = 7;
  } else if (text::equals_ascii_ignoring_case(text.substr(0, 8), "https://")) {
    length = 8;
  } else if (text.size() > 3) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == ':') {
        if (text.substr(i + 1, 2) != "//") break;
        if (i > kMaxSchemeLength) return RequestUriError::SchemeTooLong;
        length = i + 3;
        break;
      }
      if (!is_scheme_char(c)) break;
    }
  }
  return std::nullopt;
}

// The length of the authority at the start of `text`, which ends at "/", "?" or "#".
Outcome authority_length(std::string_view text, std::size_t& length) {
  constexpr int kMaxColons = 8;
  int colons = 0;
  bool open_bracket = false;
  bool close_bracket = false;
  bool percent = false;
  std::optional<std::size_t> at_sign;
  length = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '/' || c == '?' || c == '#') {
      length = i;
      break;
    }
    if (c == '%') {
      percent = true;
    } else if (!is_authority_char(c)) {
      return RequestUriError::InvalidUriChar;
    } else if (c == ':') {
      if (colons >= kMaxColons) return RequestUriError::InvalidAuthority;
      ++colons;
    } else if (c == '[') {
      if (percent || open_bracket) return RequestUriError::InvalidAuthority;
      open_bracket = true;
    } else if (c == ']') {
      if (!open_bracket || close_bracket) return RequestUriError::InvalidAuthority;
      close_bracket = true;
      colons = 0;  // those were the IPv6 address's
      percent = false;
    } else if (c == '@') {
      at_sign = i;
      colons = 0;  // those were the user information's
      percent = false;
    }
  }
  if (open_bracket != close_bracket || colons > 1) return RequestUriError::InvalidAuthority;
  if (length > 0 && at_sign == length - 1) return RequestUriError::InvalidAuthority;
  if (percent) return RequestUriError::InvalidAuthority;  // outside the user information
  return std::nullopt;
}

Outcome check_path_and_query(std::string_view text) {
  std::size_t i = 0;
  for (; i < text.size() && text[i] != '?'; ++i) {
    if (text[i] == '#') return std::nullopt;
    if (!is_path_byte(static_cast<unsigned char>(text[i]))) return RequestUriError::InvalidUriChar;
  }
  for (++i; i < text.size() && text[i] != '#'; ++i) {
    if (!is_query_byte(static_cast<unsigned char>(text[i]))) return RequestUriError::InvalidUriChar;
  }
  return std::nullopt;
}

// "authority" alone: all of the text must be the authority.
Outcome check_authority_form(std::string_view text) {
  std::size_t length = 0;
  if (auto error = authority_length(text, length)) return error;
  if (length != text.size()) return RequestUriError::InvalidUriChar;
  return std::nullopt;
}

Outcome check_absolute_form(std::string_view text) {
  std::size_t scheme_length = 0;
  if (auto error = scheme_prefix(text, scheme_length)) return error;
  const std::string_view rest = text.substr(scheme_length);
  std::size_t length = 0;
  if (auto error = authority_length(rest, length)) return error;
  if (scheme_length == 0) return length == rest.size() ? Outcome() : RequestUriError::InvalidFormat;
  if (length == 0) return RequestUriError::InvalidFormat;  // an absolute URI needs an authority
  return check_path_and_query(rest.substr(length));
}

constexpr std::string_view kTexts[] = {
    "invalid uri character",
    "invalid authority",
    "invalid format",
    "uri too long",
    "empty string",
    "scheme too long",
};

}  // namespace

std::string_view display_text(RequestUriError error) { return kTexts[static_cast<int>(error)]; }

std::optional<RequestUriError> request_uri_error(std::string_view text) {
  if (text.size() > kMaxLength) return RequestUriError::TooLong;
  if (text.empty()) return RequestUriError::Empty;
  if (text == "/" || text == "*") return std::nullopt;
  if (text.size() == 1) return check_authority_form(text);
  if (text.front() == '/') return check_path_and_query(text);
  return check_absolute_form(text);
}

}  // namespace bcc::url
