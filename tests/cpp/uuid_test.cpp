#include <gtest/gtest.h>

#include "core/uuid/uuid.h"

namespace bcc::uuid {
namespace {

TEST(UuidParse, AcceptsTheFourFormsInEitherCase) {
  const char* forms[] = {
      "67e5504410b1426f9247bb680e5fe0c8",
      "67E5504410B1426F9247BB680E5FE0C8",
      "67e55044-10b1-426f-9247-bb680e5fe0c8",
      "67E55044-10B1-426F-9247-BB680E5FE0C8",
      "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
      "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
  };
  for (const char* form : forms) {
    auto parsed = parse(form);
    ASSERT_TRUE(parsed) << form << ": " << parsed.error().display_text();
    EXPECT_EQ(parsed->to_string(), "67e55044-10b1-426f-9247-bb680e5fe0c8") << form;
    EXPECT_EQ(parsed->bytes[0], 0x67);
    EXPECT_EQ(parsed->bytes[15], 0xc8);
  }
  auto nil = parse("00000000-0000-0000-0000-000000000000");
  ASSERT_TRUE(nil);
  EXPECT_EQ(*nil, Uuid{});
}

TEST(UuidParse, NamesTheFault) {
  struct Case {
    std::string input;
    const char* message;
  };
  const Case cases[] = {
      {"", "invalid length: found 0"},
      {"abc", "invalid length: found 3"},
      {"abz", "invalid character: found `z` at 2"},
      {std::string(46, 'a'), "invalid length: found 46"},
      {"67e5504410b1426f9247bb680e5fe0c", "invalid length: found 31"},
      {std::string(36, '0'), "invalid group count: expected 5, found 1"},
      {"67e55044-10b1-426f-9247-bb680e5fe0c8a", "invalid group length in group 4: expected 12, found 13"},
      {"67e5504-410b1-426f-9247-bb680e5fe0c8", "invalid group length in group 0: expected 8, found 7"},
      {"67e55044-10b1-426f9247-bb680e5fe0c8", "invalid group count: expected 5, found 4"},
      {"67e55044-10b1-426f-9247-bb68-0e5fe0c8", "invalid group count: expected 5, found 6"},
      {"67e55044-10b1-426g-9247-bb680e5fe0c8", "invalid character: found `g` at 17"},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c}", "invalid group length in group 4: expected 12, found 11"},
      {"{67e5504410b1426f9247bb680e5fe0c8}", "invalid group count: expected 5, found 1"},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8", "invalid character: found `{` at 0"},
      {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0cx", "invalid character: found `x` at 44"},
      {"67e55044-10b1-426f-9247-bb680e5f\xC3\xA9", "invalid character: found `\xC3\xA9` at 32"},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.input);
    ASSERT_FALSE(parsed) << c.input;
    EXPECT_EQ(parsed.error().display_text(), c.message) << c.input;
  }
}

TEST(UuidParseError, DebugText) {
  auto parsed = parse("abz");
  ASSERT_FALSE(parsed);
  auto print = [&](debug::Writer& writer) { parsed.error().debug_text(writer); };
  EXPECT_EQ(debug::to_debug_string(print), "InvalidCharacter { found: \"z\", index: 2 }");
  EXPECT_EQ(debug::to_debug_string(print, true), "InvalidCharacter {\n    found: \"z\",\n    index: 2,\n}");
}

}  // namespace
}  // namespace bcc::uuid
