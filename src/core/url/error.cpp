#include "core/url/error.h"

namespace bcc::url {
namespace {

struct ErrorTexts {
  std::string_view name;
  std::string_view display;
};

constexpr ErrorTexts kTexts[] = {
    {"EmptyHost", "empty host"},
    {"IdnaError", "invalid international domain name"},
    {"InvalidPort", "invalid port number"},
    {"InvalidIpv4Address", "invalid IPv4 address"},
    {"InvalidIpv6Address", "invalid IPv6 address"},
    {"InvalidDomainCharacter", "invalid domain character"},
    {"RelativeUrlWithoutBase", "relative URL without a base"},
    {"RelativeUrlWithCannotBeABaseBase", "relative URL with a cannot-be-a-base base"},
    {"SetHostOnCannotBeABaseUrl", "a cannot-be-a-base URL doesn\u2019t have a host to set"},
    {"Overflow", "URLs more than 4 GB are not supported"},
};

const ErrorTexts& texts(ParseError error) { return kTexts[static_cast<int>(error)]; }

}  // namespace

std::string_view display_text(ParseError error) { return texts(error).display; }

std::string_view debug_name(ParseError error) { return texts(error).name; }

}  // namespace bcc::url
