// The ways a text can fail to be a URL, each with its fixed description.
#pragma once

#include <string_view>

namespace bcc::url {

enum class ParseError {
  EmptyHost,
  IdnaError,
  InvalidPort,
  InvalidIpv4Address,
  InvalidIpv6Address,
  InvalidDomainCharacter,
  RelativeUrlWithoutBase,
  RelativeUrlWithCannotBeABaseBase,
  SetHostOnCannotBeABaseUrl,
  Overflow,
};

// The description users read, such as "relative URL without a base".
std::string_view display_text(ParseError error);

// The variant's name, such as "RelativeUrlWithoutBase": its debug form.
std::string_view debug_name(ParseError error);

}  // namespace bcc::url
