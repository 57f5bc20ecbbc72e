/*
 * Checks the exact JSON text of the records that pyapi::description builds to describe the Python
 * API. It covers the length-prefixed encoding made at compile time, function records for module
 * functions, enumeration values and their comparisons, declared parameters with defaults and
 * keyword-only marks, and the getter, setter and constructor annotations a record field gets for
 * each kind and cardinality. Each test compares the whole record text, so any change in key order,
 * spacing or escaping fails it.
 */
#include "pyapi/description.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace bcc::pyapi::description {
namespace {

using schema::Cardinality;
using schema::FieldKind;

// The 300-character name pushes the text past 255 bytes, so the second length byte is nonzero. The
// annotation mixes characters that must be escaped (quote, backslash, line feed, byte 0x01) with
// ones that stay as written (slash, a non-ASCII letter).
TEST(ApiDescription, RecordIsTheLittleEndianLengthThenTheTextEscapedAtCompileTime) {
  // A name long enough for the length to take two bytes, and an annotation that needs escapes.
  static constexpr auto bytes = encode([] { return attribute_record("m", std::string(300, 'a'), "\"\\\n\x01/é"); });
  const std::string expected =
      R"({"kind":"attribute","module":"m","name":")" + std::string(300, 'a') + R"(","annotation":"\"\\\n\u0001/é"})";
  // Four bytes of length come before the JSON text, with nothing else around it.
  ASSERT_EQ(bytes.size(), 4 + expected.size());
  // Rebuilds a 32-bit little-endian length, lowest byte first: a length of 374 (0x176) reads back
  // from the bytes 0x76, 0x01, 0x00, 0x00. The top byte is widened to size_t before its 24-bit
  // shift.
  const std::size_t length = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::size_t>(bytes[3]) << 24;
  EXPECT_EQ(length, expected.size());
  // What follows the prefix is exactly the text, with no terminator.
  EXPECT_EQ(std::string(bytes.begin() + 4, bytes.end()), expected);
}

// An empty class text leaves the "class" key out entirely instead of writing it empty.
TEST(ApiDescription, ModuleFunctionHasNoClassKey) {
  // A parameter given only a name and an annotation comes out positional_or_keyword.
  const Parameter parameters[] = {{"url", "str"}};
  EXPECT_EQ(function_record({"m", "", "parse", {}, parameters, "int"}),
            R"({"kind":"function","module":"m","name":"parse","decorators":[],)"
            R"("parameters":[{"name":"url","kind":"positional_or_keyword","annotation":"str"}],"returns":"int"})");
}

// An enumeration value is described as a class attribute typed typing.Final of its own class. A
// comparison takes self and its operand positional-only, with the operand annotated object, so
// comparing against any value type-checks and returns bool.
TEST(ApiDescription, EnumerationValueIsAFinalClassAttributeAndComparisonsTakeAnyOperand) {
  EXPECT_EQ(enumeration_value_record("m", "Shade", "DARK"),
            R"({"kind":"attribute","module":"m","class":"Shade","name":"DARK","annotation":"typing.Final[Shade]"})");
  EXPECT_EQ(comparison_record("m", "Shade", "__ne__", "value"),
            R"({"kind":"function","module":"m","class":"Shade","name":"__ne__","decorators":[],)"
            R"("parameters":[{"name":"self","kind":"positional_only"},)"
            R"({"name":"value","kind":"positional_only","annotation":"object"}],"returns":"bool"})");
}

TEST(ApiDescription, DeclaredParametersTakeTheirKindsAnnotationAndKeywordOnlyOnesAreMarked) {
  // Each field kind maps to its Python type (string to str, int32 to int). A default of "None"
  // widens the annotation to "int | None", while the "False" default leaves bool as it is. The
  // default text is copied verbatim into "default".
  constexpr DeclaredParameter parameters[] = {
      {{"name", FieldKind::kString, Cardinality::kImplicit}},
      {{"limit", FieldKind::kInt32, Cardinality::kImplicit}, "None"},
      {{"deep", FieldKind::kBool, Cardinality::kImplicit}, "False", ParameterKind::kKeywordOnly},
  };
  EXPECT_EQ(declared_function_record("m", "", "encode", {}, "bytes", parameters),
            R"({"kind":"function","module":"m","name":"encode","decorators":[],"parameters":[)"
            R"({"name":"name","kind":"positional_or_keyword","annotation":"str"},)"
            R"({"name":"limit","kind":"positional_or_keyword","annotation":"int | None","default":"None"},)"
            R"({"name":"deep","kind":"keyword_only","annotation":"bool","default":"False"}],"returns":"bytes"})");
}

// The annotations of a field: what the getter returns, what the setter's value and the
// constructor's parameter take.
struct FieldAnnotations {
  // The field whose three records are built.
  RecordField field;
  // Expected return annotation of the getter.
  std::string_view read;
  // Expected annotation of the setter's value parameter.
  std::string_view written;
  // Expected annotation of the constructor parameter, which defaults to None.
  std::string_view constructed;
};

// Implicit scalars read as their plain type, but the constructor always adds "| None". Optional
// and oneof members read as "| None". Bytes read as bytes but are written as a Sequence[int].
// Repeated fields read as list but are written as Sequence. Maps stay dict both ways.
TEST(ApiDescription, FieldAnnotationsByKindAndCardinality) {
  const FieldAnnotations cases[] = {
      {{"f", FieldKind::kString, Cardinality::kImplicit}, "str", "str", "str | None"},
      {{"f", FieldKind::kString, Cardinality::kOptional}, "str | None", "str | None", "str | None"},
      {{"f", FieldKind::kString, Cardinality::kOneofMember}, "str | None", "str | None", "str | None"},
      {{"f", FieldKind::kBytes, Cardinality::kImplicit}, "bytes", "collections.abc.Sequence[int]",
       "collections.abc.Sequence[int] | None"},
      {{"f", FieldKind::kBool, Cardinality::kImplicit}, "bool", "bool", "bool | None"},
      {{"f", FieldKind::kUint64, Cardinality::kOptional}, "int | None", "int | None", "int | None"},
      {{"f", FieldKind::kDouble, Cardinality::kImplicit}, "float", "float", "float | None"},
      {{"f", FieldKind::kEnum, Cardinality::kImplicit, "TableType"}, "TableType", "TableType", "TableType | None"},
      {{"f", FieldKind::kRecord, Cardinality::kOptional, "Column"}, "Column | None", "Column | None",
       "Column | None"},
      {{"f", FieldKind::kRecord, Cardinality::kRepeated, "Column"}, "list[Column]",
       "collections.abc.Sequence[Column]", "collections.abc.Sequence[Column] | None"},
      {{"f", FieldKind::kString, Cardinality::kRepeated}, "list[str]", "collections.abc.Sequence[str]",
       "collections.abc.Sequence[str] | None"},
      {{"f", FieldKind::kString, Cardinality::kMap}, "dict[str, str]", "dict[str, str]", "dict[str, str] | None"},
  };
  for (const FieldAnnotations& c : cases) {
    // Labels failures by the read annotation; the label is not unique, since two cases share "str
    // | None".
    SCOPED_TRACE(c.read);
    // A getter is a property taking only self.
    EXPECT_EQ(getter_record("m", "C", c.field),
              R"({"kind":"function","module":"m","class":"C","name":"f","decorators":["property"],)"
              R"("parameters":[{"name":"self","kind":"positional_only"}],"returns":")" +
                  std::string(c.read) + R"("})");
    // A setter carries the "<field>.setter" decorator and returns None.
    EXPECT_EQ(setter_record("m", "C", c.field),
              R"({"kind":"function","module":"m","class":"C","name":"f","decorators":["f.setter"],)"
              R"("parameters":[{"name":"self","kind":"positional_only"},)"
              R"({"name":"value","kind":"positional_or_keyword","annotation":")" +
                  std::string(c.written) + R"("}],"returns":"None"})");
    // The constructor record is built from a one-field span; it is __new__ taking cls
    // positional-only and returning the class.
    EXPECT_EQ(record_constructor_record("m", "C", {&c.field, 1}),
              R"({"kind":"function","module":"m","class":"C","name":"__new__","decorators":[],)"
              R"("parameters":[{"name":"cls","kind":"positional_only"},)"
              R"({"name":"f","kind":"positional_or_keyword","annotation":")" +
                  std::string(c.constructed) + R"(","default":"None"}],"returns":"C"})");
  }
}

}  // namespace
}  // namespace bcc::pyapi::description
