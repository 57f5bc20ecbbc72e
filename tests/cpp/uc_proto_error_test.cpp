/*
 * Checks that each Error built here renders three ways: as display text, as one-line debug text
 * and as indented multi-line debug text. It also checks that a copied Error keeps its own kind and
 * text after the source is reassigned. Both debug forms come from the one debug_text method, and
 * only the flag given to debug::to_debug_string differs between them.
 */
#include <gtest/gtest.h>

#include <string>

#include "uc/proto/error.h"

namespace bcc::uc_proto {
namespace {

std::string single_line(const Error& error) {
  return debug::to_debug_string([&](debug::Writer& w) { error.debug_text(w); });
}

// The trailing true selects the multi-line form; as the expected strings show, each inner value
// sits on its own line, indented four spaces and followed by a comma.
std::string multi_line(const Error& error) {
  return debug::to_debug_string([&](debug::Writer& w) { error.debug_text(w); }, true);
}

// Builds the JSON error by hand so its position can be chosen; a line and column of 0 drop the
// position from the display text, as one of the cases below shows.
json::JsonReadError json_error(std::string message, std::uint32_t line, std::uint32_t column) {
  json::JsonReadError error;
  error.message = std::move(message);
  error.line = line;
  error.column = column;
  return error;
}

TEST(UcProtoError, DisplayAndDebugTexts) {
  struct Case {
    Error error;
    const char* display;
    const char* debug;
    const char* pretty;
  };
  // Display text keeps an argument raw, so the quote and newline of "a\"b\nc" appear as they are,
  // while both debug forms escape them.
  const Case cases[] = {
      {Error::not_found(), "Entity not found.", "NotFound", "NotFound"},
      {Error::already_exists(), "Already exists", "AlreadyExists", "AlreadyExists"},
      {Error::conflict(), "Conflict", "Conflict", "Conflict"},
      {Error::invalid_table_location("s3://x"), "Invalid table location: s3://x", "InvalidTableLocation(\"s3://x\")",
       "InvalidTableLocation(\n    \"s3://x\",\n)"},
      {Error::invalid_argument("main"), "Invalid Argument: main", "InvalidArgument(\"main\")",
       "InvalidArgument(\n    \"main\",\n)"},
      {Error::invalid_argument(""), "Invalid Argument: ", "InvalidArgument(\"\")", "InvalidArgument(\n    \"\",\n)"},
      {Error::invalid_argument("a\"b\nc"), "Invalid Argument: a\"b\nc", "InvalidArgument(\"a\\\"b\\nc\")",
       "InvalidArgument(\n    \"a\\\"b\\nc\",\n)"},
      {Error::unauthenticated("no token"), "Unauthenticated: no token", "Unauthenticated(\"no token\")",
       "Unauthenticated(\n    \"no token\",\n)"},
      {Error::generic("boom"), "Generic error: boom", "Generic(\"boom\")", "Generic(\n    \"boom\",\n)"},
      {Error::invalid_identifier(uuid::parse("abc").error()), "Invalid identifier: invalid length: found 3",
       "InvalidIdentifier(InvalidLength { found: 3 })",
       "InvalidIdentifier(\n    InvalidLength {\n        found: 3,\n    },\n)"},
      {Error::json(json_error("expected value", 2, 7)), "expected value at line 2 column 7",
       "Json(Error(\"expected value\", line: 2, column: 7))", "Json(\n    Error(\"expected value\", line: 2, column: 7),\n)"},
      {Error::json(json_error("key must be a string", 0, 0)), "key must be a string",
       "Json(Error(\"key must be a string\", line: 0, column: 0))",
       "Json(\n    Error(\"key must be a string\", line: 0, column: 0),\n)"},
      {Error::invalid_url(url::ParseError::RelativeUrlWithoutBase), "invalid url: relative URL without a base",
       "InvalidUrl(RelativeUrlWithoutBase)", "InvalidUrl(\n    RelativeUrlWithoutBase,\n)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.display_text(), c.display);
    EXPECT_EQ(single_line(c.error), c.debug);
    EXPECT_EQ(multi_line(c.error), c.pretty);
  }
}

// Reassigning the source must leave the copy's kind and text as they were.
TEST(UcProtoError, CopiesAreIndependent) {
  Error original = Error::invalid_argument("a");
  Error copy = original;
  original = Error::generic("b");
  EXPECT_EQ(copy.kind(), Error::Kind::InvalidArgument);
  EXPECT_EQ(copy.text(), "a");
}

}  // namespace
}  // namespace bcc::uc_proto
