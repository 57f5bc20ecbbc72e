#include "core/url/percent_encoding.h"

#include "core/text/ascii.h"

namespace bcc::url {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

void append_escape(std::string& out, unsigned char byte) {
  char escape[3] = {'%', kUpperHex[byte >> 4], kUpperHex[byte & 15]};
  out.append(escape, 3);
}

}  // namespace

void percent_encode(std::string& out, std::string_view input, const EncodeSet& set) {
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    auto byte = static_cast<unsigned char>(input[i]);
    if (!set.contains(byte)) continue;
    out.append(input.substr(run_start, i - run_start));
    append_escape(out, byte);
    run_start = i + 1;
  }
  out.append(input.substr(run_start));
}

std::string percent_encode(std::string_view input, const EncodeSet& set) {
  std::string out;
  out.reserve(input.size());
  percent_encode(out, input, set);
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    int high = input[i] == '%' && i + 2 < input.size() ? text::hex_digit_value(input[i + 1]) : -1;
    int low = high >= 0 ? text::hex_digit_value(input[i + 2]) : -1;
    if (low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

void form_urlencode(std::string& out, std::string_view input) {
  for (char c : input) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == ' ') {
      out.push_back('+');
    } else if (kFormUrlencodedSet.contains(byte)) {
      append_escape(out, byte);
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace bcc::url
