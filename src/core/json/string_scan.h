// Finding the end of a plain run in a JSON string: the first closing quote, backslash or
// control byte. Shared by the reader and the writer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace bcc::json {

// Bytes that end the plain run of a string: the closing quote, an escape, a control byte.
constexpr bool ends_string_run(unsigned char byte) { return byte == '"' || byte == '\\' || byte < 0x20; }

// The index of the first byte at or after `index` that ends the plain run of a string (or the
// end of the input); notes whether the run holds non-ASCII bytes. Eight bytes at a time at run
// time: the lowest flagged byte of a word is exact (false flags only arise above a true one).
constexpr std::size_t end_of_string_run(std::string_view input, std::size_t index, bool& has_non_ascii) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  const auto any_zero_byte = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighBits; };
  if (std::endian::native == std::endian::little && !std::is_constant_evaluated()) {
    while (input.size() - index >= 8) {
      std::uint64_t word;
      std::memcpy(&word, input.data() + index, 8);
      const std::uint64_t stops = any_zero_byte(word ^ (kOnes * '"')) | any_zero_byte(word ^ (kOnes * '\\')) |
                                  ((word - kOnes * 0x20) & ~word & kHighBits);
      if (stops != 0) {
        const int stop_byte = std::countr_zero(stops) / 8;
        const std::uint64_t before_stop = stop_byte == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * stop_byte);
        has_non_ascii |= (word & kHighBits & before_stop) != 0;
        return index + static_cast<std::size_t>(stop_byte);
      }
      has_non_ascii |= (word & kHighBits) != 0;
      index += 8;
    }
  }
  while (index < input.size() && !ends_string_run(static_cast<unsigned char>(input[index]))) {
    has_non_ascii |= static_cast<unsigned char>(input[index]) >= 0x80;
    ++index;
  }
  return index;
}

}  // namespace bcc::json
