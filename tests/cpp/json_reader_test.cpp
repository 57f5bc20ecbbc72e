/*
 * Checks the JSON layer: parse_value builds a Value tree, Reader can skip a value to check its
 * syntax only, and the field readers turn one value into a C++ field under rules that decide which
 * JSON types and ranges are accepted. Every failure is compared by its display text, which names
 * the problem and ends with the line and column where reading stopped. error_of and read_field
 * reduce each outcome to "ok" or that text, so whole tables of cases can be checked in one loop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json/fields.h"
#include "core/json/integers.h"
#include "core/json/reader.h"
#include "core/json/value.h"

namespace bcc::json {
namespace {

// Gives "ok" on success, otherwise the error's text with its position.
std::string error_of(std::string_view body) {
  auto parsed = parse_value(body);
  return parsed ? std::string("ok") : parsed.error().display_text();
}

TEST(JsonSyntax, MessagesAndPositions) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{} \n  ", "ok"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru e", "expected ident at line 1 column 4"},
      {"?", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"a\\qb\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"{\n  \"a\": [1,\n   2 3]}", "expected `,` or `]` at line 3 column 6"},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(error_of(body), expected) << body;
}

TEST(JsonSyntax, NestingBudgetAllows127Levels) {
  // Builds depth opening brackets followed by depth closing ones.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(error_of(nested(127)), "ok");
  // 127 levels pass. The 128th opening bracket, at column 128, exceeds the budget.
  EXPECT_EQ(error_of(nested(128)), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonSyntax, SkippingChecksSyntaxWithoutBudget) {
  const auto skip = [](std::string_view body) {
    Reader reader(body);
    return reader.skip_value() && reader.finish_body() ? std::string("ok") : reader.take_error().display_text();
  };
  // Skipping has no depth budget, so 500 levels pass.
  EXPECT_EQ(skip(std::string(500, '[') + std::string(500, ']')), "ok");
  EXPECT_EQ(skip(R"({"a": [1, {"b": "x\n\u00e9"}], "c": -1.5e3, "d": null})"), "ok");
  // The same trailing comma that parse_value calls "trailing comma" is reported by skipping as a
  // missing value at the closing bracket.
  EXPECT_EQ(skip("[1,]"), "expected value at line 1 column 4");
  EXPECT_EQ(skip("{\"a\" 1}"), "expected `:` at line 1 column 6");
  EXPECT_EQ(skip("[1 2]"), "expected `,` or `]` at line 1 column 4");
  EXPECT_EQ(skip("[\"a\\x\"]"), "invalid escape at line 1 column 5");
  EXPECT_EQ(skip("[01]"), "invalid number at line 1 column 3");
  EXPECT_EQ(skip("{\"a\":[}"), "expected value at line 1 column 7");
  EXPECT_EQ(skip("[[]"), "EOF while parsing a list at line 1 column 3");
}

TEST(JsonValue, StringsNumbersAndObjects) {
  auto parsed = parse_value(R"({"s": "a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00", "n": [0, -5, 18446744073709551615,
    18446744073709551616, -0, 1.5e2, -9223372036854775808], "k": 1, "k": 2, "z": true})");
  ASSERT_TRUE(parsed) << parsed.error().display_text();
  const Value& value = *parsed;
  // Each escape is decoded, and the surrogate pair becomes a single code point.
  EXPECT_EQ(value.find("s")->string, "a\"\\/\b\f\n\r\t\u00e9\U0001F600");
  const auto& numbers = value.find("n")->array;
  ASSERT_EQ(numbers.size(), 7u);
  EXPECT_EQ(describe_value(numbers[0]), "integer `0`");
  EXPECT_EQ(describe_value(numbers[1]), "integer `-5`");
  // A number that fits 64 unsigned bits stays an integer. One more becomes floating point, and so
  // do -0 and 1.5e2, although their values are whole. The lowest signed 64-bit value stays an
  // integer.
  EXPECT_EQ(describe_value(numbers[2]), "integer `18446744073709551615`");
  EXPECT_EQ(describe_value(numbers[3]), "floating point `1.8446744073709552e19`");
  EXPECT_EQ(describe_value(numbers[4]), "floating point `-0.0`");
  EXPECT_EQ(describe_value(numbers[5]), "floating point `150.0`");
  EXPECT_EQ(describe_value(numbers[6]), "integer `-9223372036854775808`");
  ASSERT_EQ(value.members.size(), 4u);  // "k" once, holding the last value, at its first place
  EXPECT_EQ(value.members[2].key, "k");
  EXPECT_EQ(describe_value(value.members[2].value), "integer `2`");
  EXPECT_EQ(describe_value(*value.find("z")), "boolean `true`");
}

// Runs one field reader over `body` as a whole and gives "ok" or the error's display text.
template <class Read>
std::string read_field(std::string_view body, Read&& read) {
  Reader reader(body);
  // The read must succeed and finish_body must then accept the rest of the body. Either failure
  // leaves the error that take_error returns.
  if (read(reader) && reader.finish_body()) return "ok";
  return reader.take_error().display_text();
}

std::string int64_outcome(std::string_view body) {
  // The value starts at -7, so an outcome that leaves it untouched would show. A null is reported
  // through is_null instead.
  std::int64_t value = -7;
  bool is_null = false;
  const std::string result = read_field(body, [&](Reader& r) { return read_integer(r, kInt64Rule, value, is_null); });
  if (result != "ok") return result;
  return is_null ? "null" : std::to_string(value);
}

TEST(JsonIntegers, Int64Rule) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected an i64 value at line 1 column 19"},
      {"4503599627370495.0", "4503599627370495"},
      {"4503599627370496.0",
       "invalid value: floating point `4503599627370496.0`, expected an i64 as a quoted decimal string, integer, "
       "float, or null at line 1 column 18"},
      {"-4503599627370495.0", "-4503599627370495"},
      {"1e3", "1000"},
      {"42.5", "invalid value: floating point `42.5`, expected an i64 as a quoted decimal string, integer, float, or "
               "null at line 1 column 4"},
      {"-0", "0"},
      {"\"150\"", "150"}, {"\"+150\"", "150"}, {"\"0150\"", "150"}, {"\"1.5e2\"", "150"},
      {"\"1500e-1\"", "150"}, {"\"150.000\"", "150"}, {"\"1e3\"", "1000"}, {"\"2.50e1\"", "25"},
      {"\"120e-1\"", "12"}, {"\"1.0\"", "1"}, {"\"-9223372036854775808\"", "-9223372036854775808"},
      {"\"1.5\"", "invalid value: string \"1.5\", expected an i64 as a quoted decimal string, integer, float, or null "
                  "at line 1 column 5"},
      {"\"12e-1\"", "invalid value: string \"12e-1\", expected an i64 as a quoted decimal string, integer, float, or "
                    "null at line 1 column 7"},
      {"\" 5\"", "invalid value: string \" 5\", expected an i64 as a quoted decimal string, integer, float, or null "
                 "at line 1 column 4"},
      {"\"\"", "invalid value: string \"\", expected an i64 as a quoted decimal string, integer, float, or null at "
               "line 1 column 2"},
      {"\"9223372036854775808\"", "invalid value: string \"9223372036854775808\", expected an i64 as a quoted decimal "
                                  "string, integer, float, or null at line 1 column 21"},
      {"null", "null"},
      {"true", "invalid type: boolean `true`, expected an i64 as a quoted decimal string, integer, float, or null at "
               "line 1 column 4"},
      {"[]", "invalid type: sequence, expected an i64 as a quoted decimal string, integer, float, or null at line 1 "
             "column 2"},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(int64_outcome(body), expected) << body;
}

TEST(JsonIntegers, Int32Rule) {
  const auto outcome = [](std::string_view body) {
    std::int64_t value = 0;
    bool is_null = false;
    const std::string result = read_field(body, [&](Reader& r) { return read_integer(r, kInt32Rule, value, is_null); });
    return result == "ok" ? std::to_string(value) : result;
  };
  // Both ends of the 32-bit range are accepted, from a number or from a string. One step beyond
  // either end is refused with the 32-bit rule's own message.
  EXPECT_EQ(outcome("2147483647"), "2147483647");
  EXPECT_EQ(outcome("\"2147483647\""), "2147483647");
  EXPECT_EQ(outcome("-2147483648"), "-2147483648");
  EXPECT_EQ(outcome("5.0"), "5");
  EXPECT_EQ(outcome("2147483648"),
            "invalid value: integer `2147483648`, expected an i32 as integer, string, float, or null at line 1 column 10");
  EXPECT_EQ(outcome("-2147483649"),
            "invalid value: integer `-2147483649`, expected an i32 as integer, string, float, or null at line 1 column 11");
  EXPECT_EQ(outcome("\"2147483648\""),
            "invalid value: string \"2147483648\", expected an i32 as integer, string, float, or null at line 1 column 12");
}

TEST(JsonFields, TextBoolListAndMapRules) {
  std::string text = "keep";
  // read_text turns null into an empty string, replacing the earlier "keep".
  EXPECT_EQ(read_field("null", [&](Reader& r) { return read_text(r, text); }), "ok");
  EXPECT_EQ(text, "");
  EXPECT_EQ(read_field("5", [&](Reader& r) { return read_text(r, text); }),
            "invalid type: integer `5`, expected a string or null at line 1 column 1");
  std::optional<std::string> optional_text;
  // read_optional_text keeps an empty string as present. Its error asks for a string only, without
  // "or null".
  EXPECT_EQ(read_field("\"\"", [&](Reader& r) { return read_optional_text(r, optional_text); }), "ok");
  EXPECT_EQ(optional_text, std::optional<std::string>(""));
  EXPECT_EQ(read_field("5", [&](Reader& r) { return read_optional_text(r, optional_text); }),
            "invalid type: integer `5`, expected a string at line 1 column 1");
  EXPECT_EQ(read_field("\"a\\u0041\"", [&](Reader& r) { return read_text(r, text); }), "ok");
  EXPECT_EQ(text, "aA");

  bool flag = true;
  // A null boolean reads as false. A quoted "true" is refused, because strings are not accepted
  // for booleans.
  EXPECT_EQ(read_field("null", [&](Reader& r) { return read_bool_field(r, flag); }), "ok");
  EXPECT_FALSE(flag);
  EXPECT_EQ(read_field("\"true\"", [&](Reader& r) { return read_bool_field(r, flag); }),
            "invalid type: string \"true\", expected a boolean or null at line 1 column 6");
  std::optional<bool> optional_flag = true;
  // read_optional_bool turns null into an empty optional rather than false.
  EXPECT_EQ(read_field("null", [&](Reader& r) { return read_optional_bool(r, optional_flag); }), "ok");
  EXPECT_FALSE(optional_flag.has_value());

  std::vector<std::string> list;
  EXPECT_EQ(read_field("[\"a\", \"\"]", [&](Reader& r) { return read_text_list(r, list); }), "ok");
  EXPECT_EQ(list, (std::vector<std::string>{"a", ""}));
  // A list refuses null elements, and the position points at the null.
  EXPECT_EQ(read_field("[\"a\", null]", [&](Reader& r) { return read_text_list(r, list); }),
            "invalid type: null, expected a string at line 1 column 10");
  EXPECT_EQ(read_field("{}", [&](Reader& r) { return read_text_list(r, list); }),
            "invalid type: map, expected a sequence at line 1 column 2");
  // A broken literal gives the syntax error, not a type error.
  EXPECT_EQ(read_field("nul", [&](Reader& r) { return read_text_list(r, list); }),
            "EOF while parsing a value at line 1 column 3");

  std::unordered_map<std::string, std::string> map;
  // In a map the later of two equal keys wins, and empty values are kept.
  EXPECT_EQ(read_field(R"({"a": "1", "a": "2", "b": ""})", [&](Reader& r) { return read_string_map(r, map); }), "ok");
  EXPECT_EQ(map, (std::unordered_map<std::string, std::string>{{"a", "2"}, {"b", ""}}));
  EXPECT_EQ(read_field(R"({"a": null})", [&](Reader& r) { return read_string_map(r, map); }),
            "invalid type: null, expected a string at line 1 column 10");
  EXPECT_EQ(read_field("[]", [&](Reader& r) { return read_string_map(r, map); }),
            "invalid type: sequence, expected a map at line 1 column 2");
}

}  // namespace
}  // namespace bcc::json

namespace bcc::json {
namespace {

TEST(JsonValue, LargeObjectsKeepOneMemberPerKey) {
  std::string body = "{";
  // Keys k0 to k19 are each written twice, with i running from 0 to 39, and "last" follows. So 21
  // members remain.
  for (int i = 0; i < 40; ++i) body += "\"k" + std::to_string(i % 20) + "\": " + std::to_string(i) + ",";
  body += "\"last\": 0}";
  auto parsed = parse_value(body);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->members.size(), 21u);
  // k3 keeps its first place at index 3 but holds 23, the value from its second occurrence. k19
  // likewise holds 39.
  EXPECT_EQ(parsed->members[3].key, "k3");
  EXPECT_EQ(describe_value(parsed->members[3].value), "integer `23`");
  EXPECT_EQ(describe_value(*parsed->find("k19")), "integer `39`");
}

}  // namespace
}  // namespace bcc::json
