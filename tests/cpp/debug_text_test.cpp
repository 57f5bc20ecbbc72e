/*
 * Checks the debug-text writer against exact expected strings. It covers how text is quoted by
 * character class, how floats are laid out, and how records, tuples, lists, maps and optionals are
 * built from Writer closures. A printer opens one shape, adds each field or item through a
 * callback that gets a nested Writer, and ends with finish. to_debug_string runs a printer and
 * returns its text, on one line by default, or indented a level per nesting when its second
 * argument is true.
 */
#include "core/debug/debug_text.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bcc::debug {
namespace {

// Wraps append_quoted, which appends to a buffer, so each case checks one whole quoted result
// built from an empty string.
std::string quote_text(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

TEST(DebugQuotedText, EscapesByCharacterClass) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"plain text ~!", R"("plain text ~!")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\t\r\n", R"("\t\r\n")"},
      {"say \"hi\" \\ it's", R"("say \"hi\" \\ it's")"},
      {"\x01\x7f", R"("\u{1}\u{7f}")"},
      {"caf\u00e9 \u0436 \u4e2d", "\"caf\u00e9 \u0436 \u4e2d\""},   // letters of any script
      {"\u00a0", R"("\u{a0}")"},                                      // no-break space
      {"\u200b\u200f", R"("\u{200b}\u{200f}")"},                      // zero-width characters
      {"\u3164\u115f\u1160\uffa0", R"("\u{3164}\u{115f}\u{1160}\u{ffa0}")"},  // Hangul fillers
      {"e\u0301", R"("e\u{301}")"},                                   // combining accent after a letter
      {"\u00ad", R"("\u{ad}")"},                                      // soft hyphen (format)
      {"\u2028\u2029", R"("\u{2028}\u{2029}")"},                      // line and paragraph separators
      {"\ufeff", R"("\u{feff}")"},                                    // byte-order mark
      {"\ufe0f", R"("\u{fe0f}")"},                                    // variation selector
      {"\u0085\u009f", R"("\u{85}\u{9f}")"},                          // C1 controls
      {"\ue000\U000F0000", R"("\u{e000}\u{f0000}")"},                 // private use
      {"\uffff\U0010FFFF", R"("\u{ffff}\u{10ffff}")"},                // non-characters
      {"\U0001F600", "\"\U0001F600\""},                               // emoji
      {"\xff", "\"\ufffd\""},                                         // invalid UTF-8
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(quote_text(text), expected) << expected;
}

// A value with no fraction or exponent still gets ".0", as 1.0 and 4503599627370496.0 show.
// Negative zero keeps its sign, and 1e16 takes exponent form.
TEST(DebugFloat, ShortestRoundTripLayout) {
  const std::vector<std::pair<double, std::string>> cases = {
      {1.5, "1.5"}, {1e20, "1e20"}, {0.0, "0.0"}, {-0.0, "-0.0"}, {1.0, "1.0"},
      {4503599627370496.0, "4503599627370496.0"}, {1e16, "1e16"}, {1.5e-7, "1.5e-7"},
      {0.00001, "0.00001"}, {123.25, "123.25"}, {-2.5e300, "-2.5e300"}, {0.1, "0.1"},
  };
  for (const auto& [value, expected] : cases) {
    std::string out;
    append_float(out, value);
    EXPECT_EQ(out, expected);
  }
  // Writer::floating prints 0.00001 as 1e-5, where append_float gives 0.00001, so the two layouts
  // differ; 0.0001 comes out the same from both.
  EXPECT_EQ(to_debug_string([](Writer& w) { w.floating(0.00001); }), "1e-5");
  EXPECT_EQ(to_debug_string([](Writer& w) { w.floating(0.0001); }), "0.0001");
}

// A small record printed the way generated printers print theirs.
struct Sample {
  std::string name;
  std::optional<std::string> comment;
  std::map<std::string, std::string> options;
  std::vector<std::string> tags;
  // print names only the number 1; any other number prints as Unknown(n).
  int enum_number = 17;
  // print never reads this member: the secret field always prints as [REDACTED].
  std::optional<std::string> secret;
};

void print(Writer& w, const Sample& s) {
  w.record("Sample")
      .field("name", [&](Writer& v) { v.quoted(s.name); })
      .field("comment", [&](Writer& v) {
        // An engaged optional prints as Some(...) around its value, an empty one as None.
        if (s.comment) v.some([&](Writer& x) { x.quoted(*s.comment); }); else v.none();
      })
      .field("options", [&](Writer& v) {
        // The map builder writes key: value pairs and, like the list builder, is closed by finish
        // before the field closure returns.
        auto map = v.map();
        for (const auto& [key, value] : s.options) {
          map.entry([&](Writer& k) { k.quoted(key); }, [&](Writer& x) { x.quoted(value); });
        }
        map.finish();
      })
      .field("tags", [&](Writer& v) {
        auto list = v.list();
        for (const auto& tag : s.tags) list.item([&](Writer& x) { x.quoted(tag); });
        list.finish();
      })
      .field("kind", [&](Writer& v) { v.enum_value(s.enum_number == 1 ? "MANAGED" : "", s.enum_number); })
      .field("secret", [](Writer& v) { v.redacted(); })
      .finish();
}

// The first print shows an empty tag list as [] and an unnamed enum as Unknown(17). The second
// shows None, an empty map as {}, an empty-string tag and a named enum printed bare.
TEST(DebugWriter, RecordNotationSingleLine) {
  Sample sample{"main", "dev\nprod", {{"port", "5432"}}, {}, 17, std::nullopt};
  EXPECT_EQ(to_debug_string([&](Writer& w) { print(w, sample); }),
            R"(Sample { name: "main", comment: Some("dev\nprod"), options: {"port": "5432"}, tags: [], )"
            R"(kind: Unknown(17), secret: [REDACTED] })");
  sample.comment.reset();
  sample.tags = {"a", ""};
  sample.enum_number = 1;
  sample.options.clear();
  EXPECT_EQ(to_debug_string([&](Writer& w) { print(w, sample); }),
            R"(Sample { name: "main", comment: None, options: {}, tags: ["a", ""], kind: MANAGED, )"
            R"(secret: [REDACTED] })");
}

// In the alternate form each field, item and entry gets its own line, indented four spaces per
// level, and ends with a comma, the last one too.
TEST(DebugWriter, AlternateFormIndentsEachLevel) {
  Sample sample{"x", "c", {{"k", "v"}}, {"t"}, -3, std::nullopt};
  EXPECT_EQ(to_debug_string([&](Writer& w) { print(w, sample); }, true),
            "Sample {\n"
            "    name: \"x\",\n"
            "    comment: Some(\n"
            "        \"c\",\n"
            "    ),\n"
            "    options: {\n"
            "        \"k\": \"v\",\n"
            "    },\n"
            "    tags: [\n"
            "        \"t\",\n"
            "    ],\n"
            "    kind: Unknown(\n"
            "        -3,\n"
            "    ),\n"
            "    secret: [REDACTED],\n"
            "}");
}

TEST(DebugWriter, TuplesAndEmptyShapes) {
  // A record or tuple with nothing in it prints as its bare name in both forms, and an empty list
  // stays [] with no line break.
  EXPECT_EQ(to_debug_string([](Writer& w) { w.record("InMemory").finish(); }), "InMemory");
  EXPECT_EQ(to_debug_string([](Writer& w) { w.record("InMemory").finish(); }, true), "InMemory");
  EXPECT_EQ(to_debug_string([](Writer& w) { w.tuple("NotFound").finish(); }, true), "NotFound");
  const auto argument = [](Writer& w) {
    w.tuple("InvalidArgument").item([](Writer& v) { v.quoted("main"); }).finish();
  };
  EXPECT_EQ(to_debug_string(argument), R"(InvalidArgument("main"))");
  EXPECT_EQ(to_debug_string(argument, true), "InvalidArgument(\n    \"main\",\n)");
  EXPECT_EQ(to_debug_string([](Writer& w) { w.list().finish(); }, true), "[]");
  EXPECT_EQ(to_debug_string([](Writer& w) {
              w.tuple("Pair").item([](Writer& v) { v.integer(-1); }).item([](Writer& v) { v.boolean(true); }).finish();
            }),
            "Pair(-1, true)");
}

// raw text is written as given, except that each of its later lines gets the current indent, so a
// nested alternate-form printout lines up inside the outer one.
TEST(DebugWriter, AlternateFormIndentsForeignMultiLineText) {
  const auto outer = [](Writer& w) {
    w.tuple("Wrapper").item([](Writer& v) { v.raw("Inner(\n    1,\n)"); }).finish();
  };
  EXPECT_EQ(to_debug_string(outer, true), "Wrapper(\n    Inner(\n        1,\n    ),\n)");
}

}  // namespace
}  // namespace bcc::debug
