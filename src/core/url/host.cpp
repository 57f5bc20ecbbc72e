#include "core/url/host.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/text/ascii.h"
#include "core/url/percent_encoding.h"

namespace bcc::url {
namespace {

constexpr std::string_view kForbiddenHostCharacters{"\0\t\n\r #/:<>?@[\\]^|", 17};

bool is_forbidden_host_character(char c) { return kForbiddenHostCharacters.find(c) != std::string_view::npos; }

bool is_forbidden_domain_character(char c) {
  auto byte = static_cast<unsigned char>(c);
  return is_forbidden_host_character(c) || byte <= 0x1F || byte == '%' || byte == 0x7F;
}

int digit_value(char c, int radix) {
  int value = text::hex_digit_value(c);
  return value < radix ? value : -1;
}

std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = input.find('.', start);
    parts.push_back(input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// A number of an IPv4 address in decimal, octal ("0" prefix) or hexadecimal ("0x" prefix).
// Values beyond 32 bits are held at 2^33 so that they stay out of range without overflowing.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int digit = digit_value(c, radix);
    if (digit < 0) return std::nullopt;
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 33);
  }
  return value;
}

bool ends_in_a_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_on_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

Expected<Host, ParseError> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return unexpected(ParseError::InvalidIpv4Address);
  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::optional<std::uint64_t> number = parse_ipv4_number(parts[i]);
    if (!number || (i + 1 < parts.size() && *number > 255)) return unexpected(ParseError::InvalidIpv4Address);
    numbers[i] = *number;
  }
  std::size_t count = parts.size();
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return unexpected(ParseError::InvalidIpv4Address);
  std::uint64_t address = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));

  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    text += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) text.push_back('.');
  }
  return Host{HostKind::Ipv4, std::move(text)};
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6_pieces(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t pointer = 0;
  auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  auto at_end = [&] { return pointer >= input.size(); };

  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    compress = ++piece_index;
  }
  while (!at_end()) {
    if (piece_index == 8) return std::nullopt;
    if (at(pointer) == ':') {
      if (compress != -1) return std::nullopt;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && !at_end() && digit_value(at(pointer), 16) >= 0) {
      value = value * 16 + digit_value(at(pointer), 16);
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.' && !at_end()) {
      if (length == 0) return std::nullopt;
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (!at_end()) {
        if (numbers_seen > 0) {
          if (at(pointer) != '.' || numbers_seen >= 4) return std::nullopt;
          ++pointer;
        }
        if (at_end() || digit_value(at(pointer), 10) < 0) return std::nullopt;
        int ipv4_piece = -1;
        while (!at_end() && digit_value(at(pointer), 10) >= 0) {
          int number = digit_value(at(pointer), 10);
          if (ipv4_piece == 0) return std::nullopt;
          ipv4_piece = ipv4_piece < 0 ? number : ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (!at_end() && at(pointer) == ':') {
      ++pointer;
      if (at_end()) return std::nullopt;
    } else if (!at_end()) {
      return std::nullopt;
    }
    address[piece_index++] = static_cast<std::uint16_t>(value);
  }
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of at least two zero pieces is written as "::".
  int compress = -1;
  int longest = 1;
  for (int i = 0; i < 8;) {
    int end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > longest) {
      longest = end - i;
      compress = i;
    }
    i = end == i ? i + 1 : end;
  }
  static constexpr char kLowerHex[] = "0123456789abcdef";
  std::string text = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      text += i == 0 ? "::" : ":";
      i += longest - 1;
      continue;
    }
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int digit = (address[i] >> shift) & 0xF;
      if (leading && digit == 0 && shift > 0) continue;
      leading = false;
      text.push_back(kLowerHex[digit]);
    }
    if (i != 7) text.push_back(':');
  }
  text.push_back(']');
  return text;
}

Expected<Host, ParseError> parse_opaque_host(std::string_view input) {
  if (std::any_of(input.begin(), input.end(), is_forbidden_host_character)) {
    return unexpected(ParseError::InvalidDomainCharacter);
  }
  return Host{HostKind::Opaque, percent_encode(input, kC0ControlSet)};
}

const UIDNA* uts46() {
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    return uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                               UIDNA_NONTRANSITIONAL_TO_UNICODE,
                           &status);
  }();
  return instance;
}

// A domain whose labels are ASCII and none of them Punycode maps to itself in lower case.
bool maps_to_lower_case(std::string_view domain) {
  for (std::size_t start = 0; start <= domain.size();) {
    std::size_t end = std::min(domain.find('.', start), domain.size());
    std::string_view label = domain.substr(start, end - start);
    if (text::equals_ascii_ignoring_case(label.substr(0, 4), "xn--")) {
      return false;
    }
    start = end + 1;
  }
  return std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// UTS #46 ToASCII with CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off and
// non-transitional processing, as the URL Standard asks for.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  if (maps_to_lower_case(domain)) {
    std::string lower = domain;
    std::transform(lower.begin(), lower.end(), lower.begin(), text::to_ascii_lower);
    return lower;
  }
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::nullopt;
  std::string ascii(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), ascii.data(),
                                            static_cast<int32_t>(ascii.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      ascii.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                  UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0 || length == 0) return std::nullopt;
    ascii.resize(static_cast<std::size_t>(length));
    return ascii;
  }
  return std::nullopt;
}

}  // namespace

Expected<Host, ParseError> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return unexpected(ParseError::InvalidIpv6Address);
    auto pieces = parse_ipv6_pieces(input.substr(1, input.size() - 2));
    if (!pieces) return unexpected(ParseError::InvalidIpv6Address);
    return Host{HostKind::Ipv6, serialize_ipv6(*pieces)};
  }
  if (!special) return parse_opaque_host(input);
  if (input.empty()) return unexpected(ParseError::EmptyHost);

  std::optional<std::string> ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return unexpected(ParseError::IdnaError);
  if (std::any_of(ascii->begin(), ascii->end(), is_forbidden_domain_character)) {
    return unexpected(ParseError::InvalidDomainCharacter);
  }
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return Host{HostKind::Domain, std::move(*ascii)};
}

}  // namespace bcc::url
