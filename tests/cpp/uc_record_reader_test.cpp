/*
 * Feeds JSON bodies to the generated Unity Catalog record readers and checks, through error
 * display texts and the records read back, what each reader accepts. Bodies go either through
 * read_json_body, which parses text and reports line and column, or through json::parse_value
 * followed by read_json_value, which reads an already parsed value and reports no position. The
 * cases cover the body frame, records given as objects or as positional arrays, nulls, duplicate
 * keys, skipping of unknown keys, nested lists and records, oneof groups, enumerations and integer
 * fields.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/schema/json_reader.h"
#include "core/schema/debug_text.h"
#include "uc/proto/records.gen.h"

namespace bcc::uc {
namespace {

// "ok" or the display text of the reading error; the record read goes to `out`.
template <class R>
std::string read_body(std::string_view body, R* out = nullptr) {
  // Syntax errors and shape errors alike come back as one error whose display text carries the
  // position.
  auto result = schema::read_json_body<R>(body);
  if (!result) return result.error().display_text();
  if (out) *out = std::move(*result);
  return "ok";
}

// Syntax errors from parse_value get the prefix "parse: " to tell them apart from reading errors,
// which on this path carry no line or column.
template <class R>
std::string read_value(std::string_view body, R* out = nullptr) {
  auto parsed = json::parse_value(body);
  if (!parsed) return "parse: " + parsed.error().display_text();
  auto result = schema::read_json_value<R>(std::move(*parsed));
  if (!result) return result.error().display_text();
  if (out) *out = std::move(*result);
  return "ok";
}

// For a depth of 3 this gives "[[[]]]"; depth 500 below is deep enough for the enumeration reader
// to hit its recursion limit.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Columns are 1-based and fall on the last character consumed: "   " fails at column 3 after the
// three spaces, an empty body at column 0, and in "{} {}" the second object starts at column 4;
// whitespace after one complete value is accepted.
TEST(UcRecordReader, BodyFrame) {
  EXPECT_EQ(read_body<Catalog>("   "), "EOF while parsing a value at line 1 column 3");
  EXPECT_EQ(read_body<Catalog>(""), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(read_body<Catalog>("{\"name\": \"c\"}\n  "), "ok");
  EXPECT_EQ(read_body<Catalog>("{} {}"), "trailing characters at line 1 column 4");
  EXPECT_EQ(read_body<Catalog>("null"), "invalid type: null, expected struct Catalog at line 1 column 4");
  EXPECT_EQ(read_body<Share>("\"x\""), "invalid type: string \"x\", expected struct Share at line 1 column 3");
  EXPECT_EQ(read_body<Recipient>("{\"tokens\": 5}"), "invalid type: integer `5`, expected a sequence at line 1 column 12");
}

// "{}", "[]" and " [ ] " must each read back equal to default_instance, so an empty array form
// sets no field, just as an empty object does.
TEST(UcRecordReader, EmptyFormsGiveDefaults) {
  const auto expect_defaults = [](auto record) {
    using R = decltype(record);
    for (const char* body : {"{}", "[]", " [ ] "}) {
      R read;
      ASSERT_EQ(read_body<R>(body, &read), "ok") << R::descriptor().name << " " << body;
      EXPECT_TRUE(read == R::default_instance()) << R::descriptor().name << " " << body;
    }
  };
  expect_defaults(Connection{});
  expect_defaults(ExternalLocation{});
  expect_defaults(RegisteredModel{});
  expect_defaults(ModelVersion{});
  expect_defaults(TagPolicy{});
  expect_defaults(EntityTagAssignment{});
  expect_defaults(Table{});
  expect_defaults(Secret{});
  Dependency dependency;
  // The unknown key is skipped, leaving the oneof with no case chosen.
  EXPECT_EQ(read_body<Dependency>("{\"other\": 1}", &dependency), "ok");
  EXPECT_EQ(dependency.dependency_case(), Dependency::DependencyCase::kNone);
}

TEST(UcRecordReader, ObjectFormKeysAndNulls) {
  Connection connection;
  ASSERT_EQ(read_body<Connection>(R"({"read_only": true, "name": "main", "ID": "x", "createdAt": 5,
      "connection_type": "POSTGRESQL", "comment": "dev\nprod", "options": {"port": "5432"}, "url": null,
      "created_at": "120", "full_name": "m\u0061in"})", &connection), "ok");
  EXPECT_EQ(schema::debug_string(connection),
            R"(Connection { name: "main", connection_id: None, connection_type: POSTGRESQL, comment: Some("dev\nprod"), )"
            R"(owner: None, options: {"port": [REDACTED]}, properties: {}, read_only: true, url: None, full_name: "main", )"
            R"(created_at: Some(120), created_by: None, updated_at: None, updated_by: None })");

  ExternalLocation location;
  // null gives plain fields their default, as url "" and read_only false show, and leaves optional
  // fields unset, while an explicit empty comment is kept as a present empty string.
  ASSERT_EQ(read_body<ExternalLocation>(R"({"url": null, "read_only": null, "browse_only": null, "comment": ""})",
                                        &location), "ok");
  EXPECT_EQ(location.url, "");
  EXPECT_FALSE(location.read_only);
  EXPECT_FALSE(location.browse_only.has_value());
  EXPECT_EQ(location.comment, std::optional<std::string>(""));

  EXPECT_EQ(read_body<Recipient>(R"({"name": null, "tokens": null, "properties": null})"), "ok");
  // The wording differs by field: owner reports "expected a string" and name "a string or null";
  // both columns point at the 5.
  EXPECT_EQ(read_body<Catalog>(R"({"owner": 5})"), "invalid type: integer `5`, expected a string at line 1 column 11");
  EXPECT_EQ(read_body<Catalog>(R"({"name": 5})"), "invalid type: integer `5`, expected a string or null at line 1 column 10");
  EXPECT_EQ(read_body<Function>(R"({"is_deterministic": "true"})"),
            "invalid type: string \"true\", expected a boolean or null at line 1 column 27");
  // Map values may not be null, even though the map field itself may; the error column 25 is the
  // last letter of that null.
  EXPECT_EQ(read_body<Catalog>(R"({"properties": {"a": null}})"),
            "invalid type: null, expected a string at line 1 column 25");
}

// These records reject a repeated key even when the first value is null, before reading the second
// value: the columns fall on the end of the second key, or on the space after it when a space
// comes before the colon.
TEST(UcRecordReader, DuplicateKeys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"name": "a", "name": "b"})", "duplicate field `name` at line 1 column 20"},
      {R"({"owner": null, "owner": "x"})", "duplicate field `owner` at line 1 column 23"},
      {"{\"comment\": null, \"comment\" : \"x\"}", "duplicate field `comment` at line 1 column 28"},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(read_body<Catalog>(body), expected) << body;
  EXPECT_EQ(read_body<TagPolicy>(R"({"tag_key": "a", "tag_key": "b"})"), "duplicate field `tag_key` at line 1 column 26");
  EXPECT_EQ(read_body<Credential>(R"({"azure_storage_key": null, "azure_storage_key": {}})"),
            "duplicate field `azure_storage_key` at line 1 column 47");
  // The same rule holds inside a record nested in a list, with the column still counted from the
  // start of the body.
  EXPECT_EQ(read_body<Table>(R"({"columns": [{"name": "a", "name": "b"}]})"),
            "duplicate field `name` at line 1 column 33");

  PolicyInfo policy;
  // PolicyInfo instead lets a later key replace an earlier one, so name ends as "b" and
  // match_columns holds only the single element of the second list.
  ASSERT_EQ(read_body<PolicyInfo>(R"({"name": "a", "name": "b", "match_columns": [["x", "y"]], "match_columns": [{}]})",
                                  &policy), "ok");
  EXPECT_EQ(policy.name, "b");
  ASSERT_EQ(policy.match_columns.size(), 1u);
  EXPECT_EQ(policy.match_columns[0].alias, "");

  TemporaryCredential credential;
  // TemporaryCredential also keeps the last value, and a final null resets the field to its
  // default rather than keeping "u" or 5.
  ASSERT_EQ(read_body<TemporaryCredential>(R"({"url": "u", "url": null, "expiration_time": 5, "expiration_time": null})",
                                           &credential), "ok");
  EXPECT_EQ(credential.url, "");
  EXPECT_EQ(credential.expiration_time, 0);
}

TEST(UcRecordReader, SkippingAndNesting) {
  const std::string deep = nested_arrays(500);
  Catalog catalog;
  // A 500-deep unknown value is skipped without any depth error, and reading continues with the
  // keys after it.
  ASSERT_EQ(read_body<Catalog>("{\"unknown\": " + deep + ", \"name\": \"c\"}", &catalog), "ok");
  EXPECT_EQ(catalog.name, "c");
  // Read into a string field, the same value fails at once, on the first bracket in column 10.
  EXPECT_EQ(read_body<Catalog>("{\"name\": " + deep + "}"),
            "invalid type: sequence, expected a string or null at line 1 column 10");
  // Read into an enumeration field, the arrays are entered and reading stops at column 144, which,
  // after the 17 columns of the opening key, is the 127th bracket.
  EXPECT_EQ(read_body<Catalog>("{\"catalog_type\": " + deep + "}"),
            "recursion limit exceeded at line 1 column 144");
  // Skipped values are still checked for syntax, so the bad literal inside an unknown key fails.
  EXPECT_EQ(read_body<Catalog>("{\"unknown\": [1, {\"a\": tru}]}"), "expected ident at line 1 column 26");
}

TEST(UcRecordReader, ArrayForms) {
  Column column;
  // Column also reads from a positional array: two elements fill name and type_text and leave the
  // later fields at their defaults.
  ASSERT_EQ(read_body<Column>(R"(["a", "INT"])", &column), "ok");
  EXPECT_EQ(column.name, "a");
  EXPECT_EQ(column.type_text, "INT");
  EXPECT_EQ(column.type_name, ColumnTypeName::kColumnTypeNameUnspecified);
  EXPECT_FALSE(column.position.has_value());

  // Twelve elements, ending with column_id, are the most Column takes; this text is 55 columns
  // long, so a thirteenth element fails on its first letter at column 58, a trailing comma at
  // column 57, and a missing bracket at end of input at column 55.
  const std::string twelve = R"(["a", "t", "j", 1, "INT", 2, 3, "i", "c", true, 4, "id")";
  ASSERT_EQ(read_body<Column>(twelve + "]", &column), "ok");
  EXPECT_EQ(column.column_id, std::optional<std::string>("id"));
  EXPECT_EQ(read_body<Column>(twelve + ", null]"), "trailing characters at line 1 column 58");
  EXPECT_EQ(read_body<Column>(twelve + ",]"), "trailing comma at line 1 column 57");
  EXPECT_EQ(read_body<Column>(twelve), "EOF while parsing a list at line 1 column 55");
  EXPECT_EQ(read_body<Column>(R"(["a",])"), "trailing comma at line 1 column 6");
  EXPECT_EQ(read_body<Column>(R"(["a" "b"])"), "expected `,` or `]` at line 1 column 6");

  TagPolicy policy;
  // TagPolicy takes up to six elements, nulls included, and FunctionDependency takes only one, so
  // an element past the last is reported as trailing characters.
  ASSERT_EQ(read_body<TagPolicy>(R"(["t", null, null, null, null, null])", &policy), "ok");
  EXPECT_EQ(policy.tag_key, "t");
  EXPECT_EQ(read_body<TagPolicy>(R"(["t", null, null, null, null, null, null])"),
            "trailing characters at line 1 column 37");
  EXPECT_EQ(read_body<FunctionDependency>(R"(["a", "b"])"), "trailing characters at line 1 column 7");

  Recipient recipient;
  // Recipient's array form starts with id, then name.
  ASSERT_EQ(read_body<Recipient>(R"(["i1", "r1"])", &recipient), "ok");
  EXPECT_EQ(recipient.id, std::optional<std::string>("i1"));
  EXPECT_EQ(recipient.name, "r1");
  // One list may mix forms: the first token comes from an array, the second from an object
  // carrying a quoted int64.
  ASSERT_EQ(read_body<Recipient>(R"({"tokens": [["t1", 5], {"expiration_time": "1700000000000"}]})", &recipient), "ok");
  ASSERT_EQ(recipient.tokens.size(), 2u);
  EXPECT_EQ(recipient.tokens[0].id, "t1");
  EXPECT_EQ(recipient.tokens[0].created_at, 5);
  EXPECT_EQ(recipient.tokens[1].expiration_time, 1700000000000);

  // PolicyInfo, which holds a oneof group, is rejected in array form, both as an empty array and
  // as one holding an object, at column 2 and column 1 respectively.
  for (const char* oneof_record_body : {"[]", "[{}]"}) {
    EXPECT_EQ(read_body<PolicyInfo>(oneof_record_body),
              "invalid type: sequence, expected struct PolicyInfo at line 1 column " +
                  std::to_string(std::string_view(oneof_record_body) == "[]" ? 2 : 1));
  }
}

TEST(UcRecordReader, ListsAndNestedRecords) {
  // A null element is rejected in lists of records and of strings alike, although null is accepted
  // for a whole field.
  EXPECT_EQ(read_body<Table>(R"({"columns": [null]})"), "invalid type: null, expected struct Column at line 1 column 17");
  EXPECT_EQ(read_body<TagPolicy>(R"({"values": [null]})"), "invalid type: null, expected struct Value at line 1 column 16");
  EXPECT_EQ(read_body<Recipient>(R"({"tokens": [null]})"),
            "invalid type: null, expected struct RecipientToken at line 1 column 16");
  EXPECT_EQ(read_body<PrivilegeAssignment>(R"({"privileges": ["a", null]})"),
            "invalid type: null, expected a string at line 1 column 25");
  EXPECT_EQ(read_body<Table>(R"({"columns": {}})"), "invalid type: map, expected a sequence at line 1 column 14");

  Table table;
  // A null nested record stays unset, while a present one whose list is null is set and holds an
  // empty list.
  ASSERT_EQ(read_body<Table>(R"({"view_dependencies": null, "columns": null})", &table), "ok");
  EXPECT_FALSE(table.view_dependencies.has_value());
  ASSERT_EQ(read_body<Table>(R"({"view_dependencies": {"dependencies": null}})", &table), "ok");
  ASSERT_TRUE(table.view_dependencies.has_value());
  EXPECT_TRUE(table.view_dependencies->dependencies.empty());
  // DependencyList comes here as a one-element array holding the dependencies list; each
  // Dependency inside is an object, and its table member is itself in array form.
  ASSERT_EQ(read_body<Table>(R"({"view_dependencies": [[{"table": ["t1"]}, {"function": {}}]]})", &table), "ok");
  ASSERT_EQ(table.view_dependencies->dependencies.size(), 2u);
  EXPECT_EQ(table.view_dependencies->dependencies[0].table()->table_full_name, "t1");
  EXPECT_EQ(table.view_dependencies->dependencies[1].function()->function_full_name, "");
  EXPECT_EQ(read_body<Table>(R"({"view_dependencies": 5})"),
            "invalid type: integer `5`, expected struct DependencyList at line 1 column 23");

  Function function;
  // An empty array still marks input_params as present, while [[], 1] fails at column 23 on the 1,
  // since this array form takes one element.
  ASSERT_EQ(read_body<Function>(R"({"input_params": []})", &function), "ok");
  EXPECT_TRUE(function.input_params.has_value());
  EXPECT_EQ(read_body<Function>(R"({"input_params": [[], 1]})"), "trailing characters at line 1 column 23");
  EXPECT_EQ(read_body<Function>(R"({"return_params": {}})"), "invalid type: map, expected a string at line 1 column 20");

  Credential credential;
  // Credential accepts two credential members in one body, and aws_iam_role reads from a
  // one-element array that leaves region unset.
  ASSERT_EQ(read_body<Credential>(R"({"aws_iam_role": ["r"], "azure_managed_identity": {"access_connector_id": "a"}})",
                                  &credential), "ok");
  EXPECT_EQ(credential.aws_iam_role->role_arn, "r");
  EXPECT_FALSE(credential.aws_iam_role->region.has_value());
  EXPECT_EQ(credential.azure_managed_identity->access_connector_id, "a");
  // AzureServicePrincipal, by contrast, is rejected in array form.
  EXPECT_EQ(read_body<Credential>(R"({"azure_service_principal": ["a", "b"]})"),
            "invalid type: sequence, expected struct AzureServicePrincipal at line 1 column 29");
}

TEST(UcRecordReader, OneofGroups) {
  // A null member does not count as set, in either order; two set members, or one member given
  // twice, fail with the group's name rather than as a duplicate field; and an error inside a
  // member's own value, as at column 68, is reported instead of the conflict.
  const std::vector<std::pair<std::string, std::string>> dependency_cases = {
      {R"([{"table": {}, "function": null}])", "ok"},
      {R"([{"function": null, "table": {}}])", "ok"},
      {R"([{"table": {}, "function": {}}])", "multiple oneof fields set for 'dependency' at line 1 column 47"},
      {R"([{"table": {}, "table": {}}])", "multiple oneof fields set for 'dependency' at line 1 column 44"},
      {R"([{"table": {}, "function": {"function_full_name": 5}}])",
       "invalid type: integer `5`, expected a string or null at line 1 column 68"},
      {R"([{"table": {"table_full_name": "a", "table_full_name": "b"}}])",
       "duplicate field `table_full_name` at line 1 column 70"},
      {R"([[]])", "invalid type: sequence, expected struct Dependency at line 1 column 20"},
  };
  for (const auto& [list, expected] : dependency_cases) {
    EXPECT_EQ(read_body<DependencyList>("{\"dependencies\": " + list + "}"), expected) << list;
  }

  FunctionRef ref;
  // FunctionRef's array form gives the function name and then the arguments; in the first argument
  // the null alias is ignored and the empty constant is chosen.
  ASSERT_EQ(read_body<FunctionRef>(R"(["f", [{"alias": null, "constant": ""}, {"alias": "a"}]])", &ref), "ok");
  EXPECT_EQ(ref.function_name, "f");
  ASSERT_EQ(ref.using_.size(), 2u);
  EXPECT_EQ(*ref.using_[0].constant(), "");
  EXPECT_EQ(*ref.using_[1].alias(), "a");
  EXPECT_EQ(read_body<FunctionRef>(R"({"using": [{"alias": "a", "constant": "c"}]})"),
            "multiple oneof fields set for 'value' at line 1 column 42");
  EXPECT_EQ(read_body<FunctionRef>(R"({"using": [{"alias": 5}]})"),
            "invalid type: integer `5`, expected a string at line 1 column 22");

  PolicyInfo policy;
  // column_mask is chosen from its array form while the null row_filter stays unset, and the
  // unnamed policy_type 7 keeps its number.
  ASSERT_EQ(read_body<PolicyInfo>(R"({"row_filter": null, "column_mask": ["m"], "policy_type": 7})", &policy), "ok");
  EXPECT_EQ(policy.column_mask()->function_name, "m");
  EXPECT_EQ(static_cast<int>(policy.policy_type), 7);
  // The type error at column 53, inside column_mask, is reported rather than the conflict with
  // row_filter.
  EXPECT_EQ(read_body<PolicyInfo>(R"({"row_filter": {}, "column_mask": {"function_name": 5}})"),
            "invalid type: integer `5`, expected a string or null at line 1 column 53");

  AzureServicePrincipal principal;
  ASSERT_EQ(read_body<AzureServicePrincipal>(R"({"client_secret": null, "federated_token_file": "f"})", &principal),
            "ok");
  // The debug string shows the chosen member under its group name, credential, with the null
  // client_secret ignored.
  EXPECT_EQ(schema::debug_string(principal),
            R"(AzureServicePrincipal { directory_id: "", application_id: "", credential: Some(FederatedTokenFile("f")) })");
  EXPECT_EQ(read_body<AzureServicePrincipal>(R"({"client_secret": "a", "client_secret": "b"})"),
            "multiple oneof fields set for 'credential' at line 1 column 44");
}

TEST(UcRecordReader, Enumerations) {
  const auto table_type = [](std::string_view value) {
    Table table;
    const std::string outcome = read_body<Table>("{\"table_type\": " + std::string(value) + "}", &table);
    return outcome == "ok" ? std::to_string(static_cast<int>(table.table_type)) : outcome;
  };
  // Names map to their numbers, with escapes inside names decoded; any integer in i32 range is
  // kept, even with no name; and null gives 0.
  EXPECT_EQ(table_type("\"METRIC_VIEW\""), "9");
  EXPECT_EQ(table_type("\"\\u004dANAGED\""), "1");
  EXPECT_EQ(table_type("6"), "6");
  EXPECT_EQ(table_type("-2147483648"), "-2147483648");
  EXPECT_EQ(table_type("null"), "0");
  // Names are case-sensitive and a numeric string is not a number; integers outside i32, and any
  // float, even -0 (shown as -0.0), boolean or array, are rejected.
  EXPECT_EQ(table_type("\"managed\""),
            "invalid value: string \"managed\", expected a known enum variant name at line 1 column 24");
  EXPECT_EQ(table_type("\"1\""), "invalid value: string \"1\", expected a known enum variant name at line 1 column 18");
  EXPECT_EQ(table_type("2147483648"), "invalid value: integer `2147483648`, expected an integer in i32 range at line 1 "
                                      "column 25");
  EXPECT_EQ(table_type("1.0"), "invalid type: floating point `1.0`, expected a protobuf enum name string, integer "
                               "value, or null at line 1 column 18");
  EXPECT_EQ(table_type("-0"), "invalid type: floating point `-0.0`, expected a protobuf enum name string, integer "
                              "value, or null at line 1 column 17");
  EXPECT_EQ(table_type("true"), "invalid type: boolean `true`, expected a protobuf enum name string, integer value, "
                                "or null at line 1 column 19");
  EXPECT_EQ(table_type("[1]"), "invalid type: sequence, expected a protobuf enum name string, integer value, or null "
                               "at line 1 column 16");

  const auto catalog_type = [](std::string_view value) {
    Catalog catalog;
    const std::string outcome = read_body<Catalog>("{\"catalog_type\": " + std::string(value) + "}", &catalog);
    if (outcome != "ok") return outcome;
    // catalog_type is optional: null leaves it unset while the zero name sets it to 0, and its
    // messages differ from those for table_type.
    return catalog.catalog_type ? std::to_string(static_cast<int>(*catalog.catalog_type)) : std::string("unset");
  };
  EXPECT_EQ(catalog_type("null"), "unset");
  EXPECT_EQ(catalog_type("\"CATALOG_TYPE_UNSPECIFIED\""), "0");
  EXPECT_EQ(catalog_type("17"), "17");
  EXPECT_EQ(catalog_type("\"managed\""), "unknown variant `managed`, there are no variants at line 1 column 27");
  EXPECT_EQ(catalog_type("2147483648"),
            "invalid value: integer `2147483648`, expected an i32 enum value at line 1 column 28");
  EXPECT_EQ(catalog_type("1.5"),
            "invalid type: floating point `1.5`, expected a protobuf enum name string or integer value at line 1 "
            "column 21");
  EXPECT_EQ(catalog_type("[1, {\"a\": 2}]"),
            "invalid type: sequence, expected a protobuf enum name string or integer value at line 1 column 31");
  // Here a truncated array gives a syntax error, at the closing brace in column 21, rather than
  // the type error seen for a whole array.
  EXPECT_EQ(catalog_type("[1,"), "expected value at line 1 column 21");
}

TEST(UcRecordReader, Int64Fields) {
  const auto version = [](std::string_view value) {
    ModelVersion model_version;
    const std::string outcome = read_body<ModelVersion>("{\"version\": " + std::string(value) + "}", &model_version);
    return outcome == "ok" ? std::to_string(model_version.version) : outcome;
  };
  // version accepts a quoted decimal, a bare integer, a whole float and null as 0; a fractional
  // float and 9223372036854775808, one past the int64 maximum, are rejected.
  EXPECT_EQ(version("\"42\""), "42");
  EXPECT_EQ(version("42"), "42");
  EXPECT_EQ(version("42.0"), "42");
  EXPECT_EQ(version("null"), "0");
  EXPECT_EQ(version("42.5"), "invalid value: floating point `42.5`, expected an i64 as a quoted decimal string, "
                             "integer, float, or null at line 1 column 16");
  EXPECT_EQ(version("9223372036854775808"),
            "invalid value: integer `9223372036854775808`, expected an i64 value at line 1 column 31");
  Catalog catalog;
  // A null created_at stays unset, and a leading plus sign is accepted in a quoted int64.
  ASSERT_EQ(read_body<Catalog>(R"({"created_at": null, "updated_at": "+5"})", &catalog), "ok");
  EXPECT_FALSE(catalog.created_at.has_value());
  EXPECT_EQ(catalog.updated_at, std::optional<std::int64_t>(5));
  Column column;
  // position is an i32: 2147483648 is one past its maximum and fails, while the quoted maximum is
  // accepted.
  EXPECT_EQ(read_body<Column>(R"({"position": 2147483648})"),
            "invalid value: integer `2147483648`, expected an i32 as integer, string, float, or null at line 1 "
            "column 23");
  ASSERT_EQ(read_body<Column>(R"({"position": "2147483647"})", &column), "ok");
  EXPECT_EQ(column.position, std::optional<std::int32_t>(2147483647));
}

// The same replies through the text reader and through the parsed-value reader.
TEST(UcRecordReader, TemporaryCredentialTextAndValue) {
  struct Case {
    std::string body;
    std::string from_text;
    std::string from_value;
  };
  // Each case gives the outcome from the text reader and then from the value reader. Messages
  // match except that the value reader carries no position. The exceptions: a two-element
  // azure_aad array fails as trailing characters in text but as an invalid length from the value,
  // and a repeated key fails only in text. A float of 4503599627370496.0 is rejected while
  // 1700000000000.0 is accepted, and awsTempCredentials is accepted by both.
  const std::vector<Case> cases = {
      {"{}", "ok", "ok"},
      {R"({"url": "u", "expiration_time": "900", "aws_temp_credentials": {"access_key_id": "k"}})", "ok", "ok"},
      {R"({"expiration_time": 1700000000000.0, "azure_aad": null, "gcp_oauth_token": {"oauth_token": "t"}})", "ok",
       "ok"},
      {R"({"azure_aad": {}, "gcp_oauth_token": {}})",
       "multiple oneof fields set for 'credentials' at line 1 column 40", "multiple oneof fields set for 'credentials'"},
      {R"({"azure_aad": ["a", "b"]})", "trailing characters at line 1 column 21",
       "invalid length 2, expected fewer elements in array"},
      {R"({"azure_aad": "a"})", "invalid type: string \"a\", expected struct AzureAad at line 1 column 17",
       "invalid type: string \"a\", expected struct AzureAad"},
      {R"({"azure_user_delegation_sas": {"sas_token": 5}})",
       "invalid type: integer `5`, expected a string or null at line 1 column 45",
       "invalid type: integer `5`, expected a string or null"},
      {R"({"expiration_time": 4503599627370496.0})",
       "invalid value: floating point `4503599627370496.0`, expected an i64 as a quoted decimal string, integer, "
       "float, or null at line 1 column 38",
       "invalid value: floating point `4503599627370496.0`, expected an i64 as a quoted decimal string, integer, "
       "float, or null"},
      {R"({"expiration_time": 9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected an i64 value at line 1 column 39",
       "invalid value: integer `9223372036854775808`, expected an i64 value"},
      {R"({"r2_temp_credentials": {"session_token": "a", "session_token": "b"}})",
       "duplicate field `session_token` at line 1 column 62", "ok"},
      {"[]", "invalid type: sequence, expected struct TemporaryCredential at line 1 column 2",
       "invalid type: sequence, expected struct TemporaryCredential"},
      {"null", "invalid type: null, expected struct TemporaryCredential at line 1 column 4",
       "invalid type: null, expected struct TemporaryCredential"},
      {R"({"awsTempCredentials": {"access_key_id": "k"}})", "ok", "ok"},
  };
  for (const auto& [body, from_text, from_value] : cases) {
    TemporaryCredential text_record;
    TemporaryCredential value_record;
    EXPECT_EQ(read_body<TemporaryCredential>(body, &text_record), from_text) << body;
    EXPECT_EQ(read_value<TemporaryCredential>(body, &value_record), from_value) << body;
    // When both readers succeed, the two records must be equal.
    if (from_text == "ok" && from_value == "ok") {
      EXPECT_TRUE(text_record == value_record) << body;
    }
  }

  TemporaryCredential credential;
  // Through the value reader the repeated url ends as "u", and aws_temp_credentials reads from a
  // four-element array.
  ASSERT_EQ(read_value<TemporaryCredential>(
                R"({"url": "a", "url": "u", "expiration_time": "1700000000000", "aws_temp_credentials": ["k", "p", "s", "t"]})",
                &credential),
            "ok");
  EXPECT_EQ(credential.url, "u");
  EXPECT_EQ(credential.expiration_time, 1700000000000);
  // The debug string shows access_key_id and access_point but redacts secret_access_key and
  // session_token.
  EXPECT_EQ(schema::debug_string(credential),
            R"(TemporaryCredential { expiration_time: 1700000000000, url: "u", credentials: Some(AwsTempCredentials()"
            R"(AwsTemporaryCredentials { access_key_id: "k", access_point: "p", secret_access_key: [REDACTED], )"
            R"(session_token: [REDACTED] })) })");
}

}  // namespace
}  // namespace bcc::uc
