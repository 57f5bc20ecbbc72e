// Percent-encoding and -decoding with the encode sets of the URL Standard, and the
// application/x-www-form-urlencoded byte serialisation.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/text/ascii.h"

namespace bcc::url {

// A set of bytes to write as "%" and two upper-case hexadecimal digits. Every set holds the
// C0 controls and every byte from 0x7F up, so a non-ASCII character is always written as the
// percent-encoded bytes of its UTF-8 form.
class EncodeSet {
 public:
  constexpr bool contains(unsigned char byte) const { return (bits_[byte >> 6] >> (byte & 63)) & 1; }

  // This set with the given ASCII characters added.
  constexpr EncodeSet with(std::string_view characters) const {
    EncodeSet result = *this;
    for (char c : characters) result.add(static_cast<unsigned char>(c));
    return result;
  }

  // Every byte except ASCII letters, digits and the given characters.
  static constexpr EncodeSet all_but_alphanumeric_and(std::string_view kept) {
    EncodeSet result;
    for (int byte = 0; byte < 256; ++byte) {
      const bool is_kept = kept.find(static_cast<char>(byte)) != std::string_view::npos;
      if (!text::is_ascii_alphanumeric(static_cast<unsigned char>(byte)) && !is_kept) {
        result.add(static_cast<unsigned char>(byte));
      }
    }
    return result;
  }

  static constexpr EncodeSet c0_control() {
    EncodeSet result;
    for (int byte = 0; byte < 256; ++byte) {
      if (byte < 0x20 || byte > 0x7E) result.add(static_cast<unsigned char>(byte));
    }
    return result;
  }

 private:
  constexpr void add(unsigned char byte) { bits_[byte >> 6] |= std::uint64_t{1} << (byte & 63); }

  std::array<std::uint64_t, 4> bits_{};
};

// The encode sets of the URL Standard.
inline constexpr EncodeSet kC0ControlSet = EncodeSet::c0_control();
inline constexpr EncodeSet kFragmentSet = kC0ControlSet.with(" \"<>`");
inline constexpr EncodeSet kQuerySet = kC0ControlSet.with(" \"#<>");
inline constexpr EncodeSet kSpecialQuerySet = kQuerySet.with("'");
inline constexpr EncodeSet kPathSet = kQuerySet.with("?`{}");
inline constexpr EncodeSet kUserinfoSet = kPathSet.with("/:;=@[\\]^|");
inline constexpr EncodeSet kComponentSet = kUserinfoSet.with("$%&+,");
inline constexpr EncodeSet kFormUrlencodedSet = kComponentSet.with("!'()~");
// Everything but the unreserved characters of RFC 3986: ASCII letters, digits and "-._~".
inline constexpr EncodeSet kNonUnreservedSet = EncodeSet::all_but_alphanumeric_and("-._~");

// Appends `input` to `out`, each byte of `set` written as "%XX".
void percent_encode(std::string& out, std::string_view input, const EncodeSet& set);
std::string percent_encode(std::string_view input, const EncodeSet& set);

// Each "%" followed by two hexadecimal digits becomes the byte of that value; every other
// byte, a "%" without two digits after it included, stays as it is. The result may not be
// valid UTF-8.
std::string percent_decode(std::string_view input);

// The application/x-www-form-urlencoded byte serialisation: ASCII letters, digits and "*-._"
// stay, a space becomes "+", every other byte is written as "%XX".
void form_urlencode(std::string& out, std::string_view input);

}  // namespace bcc::url
