/*
 * Checks the JSON writer against fixed expected text and against the reader. append_string escapes
 * quotes, backslashes and C0 controls and passes every other byte through. ObjectWriter and
 * ArrayWriter hand out write positions through key() and element(), add the commas, quotes and
 * brackets, and close() finishes each one. Numbers from append_int64_string come out quoted, while
 * those from append_integer stay bare.
 */
#include "core/json/writer.h"

#include "core/json/value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace bcc::json {
namespace {

TEST(JsonWriter, StringEscapes) {
  static constexpr char kText[] = "q\" b\\ \b\t\n\f\r \x01\x1f\x7f / \u00e9 \0";
  std::string out;
  append_string(out, std::string(kText, sizeof kText - 1));
  EXPECT_EQ(out, std::string(R"("q\" b\\ \b\t\n\f\r \u0001\u001f)") + "\x7f / \u00e9 \\u0000\"");
}

TEST(JsonWriter, NumbersAndMembers) {
  std::string out;
  ObjectWriter body(out);
  append_string(body.key("name"), "p1");
  append_int64_string(body.key("created_at"), -1);
  append_integer(body.key("policy_type"), 7);
  append_bool(body.key("read_only"), false);
  {
    ArrayWriter list(body.key("to_principals"));
    append_string(list.element(), "a");
    append_string(list.element(), "");
    list.close();
  }
  ObjectWriter nested(body.key("tag_assignment"));
  nested.close();
  append_int64_string(body.key("max"), std::numeric_limits<std::int64_t>::min());
  body.close();
  EXPECT_EQ(out, R"({"name":"p1","created_at":"-1","policy_type":7,"read_only":false,"to_principals":["a",""],)"
                 R"("tag_assignment":{},"max":"-9223372036854775808"})");
}

// Texts whose special bytes fall at every offset of an eight-byte word come back unchanged.
TEST(JsonWriter, RoundTripsThroughTheReader) {
  const std::string specials[] = {"\"", "\\", "\n", "\x01", "\u00e9", "\U0001F600", "\x7f"};
  for (const std::string& special : specials) {
    for (std::size_t offset = 0; offset < 20; ++offset) {
      // Offsets 0 to 19 put the first special at every position across the first twenty bytes,
      // while the total length stays the same.
      const std::string text = std::string(offset, 'a') + special + std::string(19 - offset, 'b') + special;
      std::string json;
      append_string(json, text);
      auto parsed = parse_value(json);
      ASSERT_TRUE(parsed) << json << ": " << parsed.error().display_text();
      EXPECT_EQ(parsed->string, text);
    }
  }
  auto invalid = parse_value("\"" + std::string(13, 'a') + "\xff" + std::string(9, 'b') + "\"");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().display_text(), "invalid unicode code point at line 1 column 25");
}

}  // namespace
}  // namespace bcc::json
