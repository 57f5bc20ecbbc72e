#include "core/unicode/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace bcc::unicode {
namespace {

TEST(Utf8, ValidityAndLossyDecoding) {
  // Each maximal invalid subpart becomes one U+FFFD.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain \u00e9\u4e2d\U0001F600", "plain \u00e9\u4e2d\U0001F600"},
      {"a\xff" "b", "a\ufffd" "b"},
      {"\xe2\x82", "\ufffd"},                          // cut-short three-byte form
      {"\xe2\x82" "x", "\ufffd" "x"},
      {"\xc0\xaf", "\ufffd\ufffd"},                    // overlong
      {"\xed\xa0\x80", "\ufffd\ufffd\ufffd"},          // surrogate
      {"\xf4\x90\x80\x80", "\ufffd\ufffd\ufffd\ufffd"},  // above U+10FFFF
      {"\xf0\x9f\x98", "\ufffd"},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(decode_lossy(bytes), expected);
    EXPECT_EQ(is_valid(bytes), bytes == expected);
  }
}

}  // namespace
}  // namespace bcc::unicode
