#include "core/url/redact.h"

#include "core/text/ascii.h"

namespace bcc::url {

namespace {

bool is_scheme_character(char c) {
  return text::is_ascii_alphanumeric(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Where the authority of `url` begins: after the scheme, its ":" and any slashes (a parser
// also takes backslashes, and none at all, before the authority of a special scheme).
// npos when the text does not begin with a scheme.
std::size_t authority_start(std::string_view url) {
  std::size_t at = 0;
  while (at < url.size() && is_scheme_character(url[at])) ++at;
  if (at == 0 || at == url.size() || url[at] != ':') return std::string_view::npos;
  return url.find_first_not_of("/\\", at + 1);
}

}  // namespace

std::string redact_password(std::string_view url) {
  const std::size_t start = authority_start(url);
  if (start == std::string_view::npos) return std::string(url);
  const std::string_view authority = url.substr(start, url.find_first_of("/\\?#", start) - start);
  const std::size_t user_info_end = authority.rfind('@');
  if (user_info_end == std::string_view::npos) return std::string(url);
  const std::size_t colon = authority.substr(0, user_info_end).find(':');
  if (colon == std::string_view::npos || colon + 1 == user_info_end) return std::string(url);
  std::string redacted(url.substr(0, start + colon + 1));
  redacted += "[REDACTED]";
  redacted += url.substr(start + user_info_end);
  return redacted;
}

}  // namespace bcc::url
