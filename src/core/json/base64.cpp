/*
 * Encodes bytes as a quoted string of padded standard base64, and decodes base64 text written in
 * either the standard or the URL-safe alphabet. Both decodings run one routine driven by a
 * per-alphabet table, the standard one first and the URL-safe one only if that fails.
 */
#include "core/json/base64.h"

#include <array>
#include <cstdint>

namespace bcc::json {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using DecodeTable = std::array<int8_t, 256>;

// Each byte starts at -1 and each alphabet character gets its position 0 to 63, so -1 marks a
// symbol outside the alphabet; both tables are built at compile time.
constexpr DecodeTable decode_table(std::string_view alphabet) {
  DecodeTable table{};
  table.fill(-1);
  for (size_t i = 0; i < alphabet.size(); ++i) table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr DecodeTable kStandardTable = decode_table(kStandard);
constexpr DecodeTable kUrlSafeTable = decode_table(kUrlSafe);

std::optional<std::string> decode_with(std::string_view text, const DecodeTable& table, std::string& error) {
  // Trailing padding that completes the last group of four is dropped; any other "=" is
  // an invalid symbol.
  size_t symbols = text.size();
  size_t padding = 0;
  // At most two '=' are stripped: "QQ==" leaves two symbols, whose twelve bits yield one byte,
  // 0x41.
  while (symbols > 0 && text[symbols - 1] == '=' && padding < 2) {
    --symbols;
    ++padding;
  }
  // Padding counts only when the whole text is a multiple of four long; otherwise the '=' are put
  // back and fail as symbols, so "QQ=" reports symbol 61 at offset 2.
  if (padding > 0 && text.size() % 4 != 0) {
    symbols += padding;
    padding = 0;
  }
  std::string out;
  out.reserve(symbols / 4 * 3 + 2);
  uint32_t group = 0;
  int bits = 0;
  for (size_t i = 0; i < symbols; ++i) {
    int8_t value = table[static_cast<uint8_t>(text[i])];
    if (value < 0) {
      error = "Invalid symbol " + std::to_string(static_cast<uint8_t>(text[i])) + ", offset " + std::to_string(i) + ".";
      return std::nullopt;
    }
    // Six bits go in per symbol and a byte comes out once eight are held; leftover bits of a final
    // partial group are dropped, so unpadded text is accepted.
    group = (group << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((group >> bits) & 0xFF));
    }
  }
  // A lone final symbol carries six bits, less than a byte, so a symbol count of 1 mod 4 is
  // refused.
  if (symbols % 4 == 1) {
    error = "Invalid input length: " + std::to_string(text.size());
    return std::nullopt;
  }
  return out;
}

}  // namespace

void append_base64_string(std::string& out, std::string_view bytes) {
  out.push_back('"');
  size_t i = 0;
  auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kStandard[(group >> shift) & 63]);
  }
  // One leftover byte gives two symbols and "==", two give three symbols and "=": "A" encodes as
  // "QQ==".
  if (size_t rest = bytes.size() - i; rest > 0) {
    uint32_t group = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    out.push_back(kStandard[group >> 18]);
    out.push_back(kStandard[(group >> 12) & 63]);
    out.push_back(rest == 2 ? kStandard[(group >> 6) & 63] : '=');
    out.push_back('=');
  }
  out.push_back('"');
}

std::optional<std::string> decode_base64(std::string_view text, std::string& error) {
  // The standard attempt's message stays in error even when the URL-safe attempt then succeeds, so
  // only the returned value shows success; the URL-safe message is discarded.
  if (auto standard = decode_with(text, kStandardTable, error)) return standard;
  std::string url_safe_error;
  return decode_with(text, kUrlSafeTable, url_safe_error);
}

}  // namespace bcc::json
