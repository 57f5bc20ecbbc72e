// Host parsing and serialisation of the URL Standard: domains (with international names
// processed by UTS #46), IPv4 and IPv6 addresses and the opaque hosts of other schemes.
#pragma once

#include <string>
#include <string_view>

#include "core/expected.h"
#include "core/url/error.h"

namespace bcc::url {

enum class HostKind { Domain, Opaque, Ipv4, Ipv6 };

struct Host {
  HostKind kind = HostKind::Domain;
  // The serialised host: an ASCII domain, an opaque host as encoded, a dotted IPv4 address,
  // or an IPv6 address in its compressed form between brackets. Empty for the empty host.
  std::string text;

  bool operator==(const Host&) const = default;
};

// Parses the host text of a URL. `special` tells whether the URL's scheme is one of the
// special schemes, whose hosts are domains or addresses; other schemes take opaque hosts.
Expected<Host, ParseError> parse_host(std::string_view input, bool special);

}  // namespace bcc::url
