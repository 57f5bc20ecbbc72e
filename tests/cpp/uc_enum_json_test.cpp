/*
 * Checks schema::read_enum_json for enumeration types and their std::optional forms. The read
 * helper parses one JSON value and writes the result back with write_enum_json, so names come out
 * quoted and unnamed numbers bare. A plain enumeration accepts an exact variant name, any i32
 * number, or null as zero. An optional one takes null as unset. A failure yields the reader's
 * error message.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json/reader.h"
#include "core/schema/enum_json.h"
#include "core/schema/json_writer.h"
#include "uc/proto/records.gen.h"

namespace bcc::uc {
namespace {

// The value read from `text`, or the reader's display text of the failure.
template <class E>
std::string read(std::string_view text) {
  json::Reader reader(text);
  E value{};
  // On failure the reader's error message is returned with an "error: " prefix instead of a value.
  if (!schema::read_enum_json(reader, value)) return "error: " + reader.error().message;
  std::string out;
  // A plain enumeration is written directly. Otherwise E is an optional, whose contents are
  // written, or "unset" when it is empty.
  if constexpr (std::is_enum_v<E>) {
    schema::write_enum_json(out, value);
  } else if (value) {
    schema::write_enum_json(out, *value);
  } else {
    out = "unset";
  }
  return out;
}

TEST(UcEnumJson, PlainReaderAcceptsNamesNumbersAndNull) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"9", "\"METRIC_VIEW\""},
      {"6", "6"},
      {"-1", "-1"},
      {"2147483647", "2147483647"},
      {"-2147483648", "-2147483648"},
      {"1", "\"MANAGED\""},
      {"0", "\"TABLE_TYPE_UNSPECIFIED\""},
      {"null", "\"TABLE_TYPE_UNSPECIFIED\""},
      {" \"EXTERNAL\"", "\"EXTERNAL\""},
      {"\"\\u004dANAGED\"", "\"MANAGED\""},
      {"\"managed\"", "error: invalid value: string \"managed\", expected a known enum variant name"},
      {"\" MANAGED\"", "error: invalid value: string \" MANAGED\", expected a known enum variant name"},
      {"\"\"", "error: invalid value: string \"\", expected a known enum variant name"},
      {"\"1\"", "error: invalid value: string \"1\", expected a known enum variant name"},
      {"2147483648", "error: invalid value: integer `2147483648`, expected an integer in i32 range"},
      {"1.0", "error: invalid type: floating point `1.0`, expected a protobuf enum name string, integer value, or null"},
      {"true", "error: invalid type: boolean `true`, expected a protobuf enum name string, integer value, or null"},
  };
  for (const Case& c : cases) EXPECT_EQ(read<TableType>(c.input), c.expected) << c.input;
  EXPECT_EQ(read<DataObjectType>("\"VOLUME\""), "\"VOLUME\"");
  EXPECT_EQ(read<DataObjectType>("3"), "3");
  EXPECT_EQ(read<DataObjectType>("\"table\""),
            "error: invalid value: string \"table\", expected a known enum variant name");
  EXPECT_EQ(read<VolumeType>("\"EXTERNAL\""), "\"EXTERNAL\"");
}

TEST(UcEnumJson, OptionalReaderTakesNullAsUnset) {
  // null leaves the optional empty, whereas 0 sets it to the zero variant. Errors from the
  // optional reader use slightly different wording from the plain one.
  EXPECT_EQ(read<std::optional<CatalogType>>("null"), "unset");
  EXPECT_EQ(read<std::optional<CatalogType>>("0"), "\"CATALOG_TYPE_UNSPECIFIED\"");
  EXPECT_EQ(read<std::optional<HistoryStatus>>("\"ENABLED\""), "\"ENABLED\"");
  EXPECT_EQ(read<std::optional<HistoryStatus>>("7"), "7");
  EXPECT_EQ(read<std::optional<CatalogType>>("2147483648"),
            "error: invalid value: integer `2147483648`, expected an i32 enum value");
  EXPECT_EQ(read<std::optional<CatalogType>>("[1]"),
            "error: invalid type: sequence, expected a protobuf enum name string or integer value");
}

}  // namespace
}  // namespace bcc::uc
