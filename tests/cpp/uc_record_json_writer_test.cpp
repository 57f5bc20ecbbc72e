// Unity Catalog records written as compact JSON objects with their declared keys, as request
// bodies carry them: defaults left out, nested records, enumerations and escapes.
#include <gtest/gtest.h>

#include <string>

#include "core/schema/json_writer.h"
#include "uc/proto/records.gen.h"

namespace bcc::uc {
namespace {

// Writes through the record's generated descriptor with field names as keys; a failure returns
// "error: " plus its message, so a mismatch shows the reason in the assertion output.
template <class R>
std::string write(const R& record) {
  std::string out;
  auto failure = schema::write_json_object(out, R::descriptor(), &record, schema::JsonKeys::kFieldName);
  return failure ? "error: " + *failure : out;
}

// The int64 created_at is written as the quoted string "42" and the enumeration by its name; the
// empty principal stays in the list because only whole fields holding their default are left out.
TEST(UcRecordJsonWriter, PolicyInfoExample) {
  PolicyInfo policy{.name = "p1", .policy_type = PolicyType::kPolicyTypeRowFilter, .to_principals = {"a", ""},
                    .created_at = 42};
  FunctionRef& row_filter = policy.mutable_row_filter();
  row_filter.function_name = "f";
  // Each emplace_back appends an argument whose setter picks its member; the empty constant is
  // still written, because a chosen oneof member counts as set whatever it holds.
  row_filter.using_.emplace_back().set_alias("c1");
  row_filter.using_.emplace_back().set_constant("");
  EXPECT_EQ(write(policy),
            R"({"name":"p1","policy_type":"POLICY_TYPE_ROW_FILTER","to_principals":["a",""],)"
            R"("created_at":"42","row_filter":{"function_name":"f","using":[{"alias":"c1"},{"constant":""}]}})");
}

TEST(UcRecordJsonWriter, FieldsHoldingTheirDefaultsAreLeftOut) {
  AzureServicePrincipal principal{.directory_id = "d"};
  principal.set_client_secret("s");
  struct Case {
    const char* what;
    std::string written;
    const char* expected;
  };
  // Plain text is left out when empty, but optional text is written whenever present, even when
  // empty; an enumeration number without a name, 7 here, is written bare; secrets are written in
  // clear; and in the escape case the quote, backslash, newline and 0x01 control character are
  // escaped while the slash and non-ASCII text pass through.
  const Case cases[] = {
      {"all defaults", write(EntityTagAssignment()), "{}"},
      {"empty optional text written, empty text left out", write(EntityTagAssignment{.tag_key = "", .tag_value = ""}),
       R"({"tag_value":""})"},
      {"unnamed enumeration number", write(PolicyInfo{.policy_type = PolicyType(7)}), R"({"policy_type":7})"},
      {"negative int64 as a string", write(TagPolicy{.created_at = -1}), R"({"created_at":"-1"})"},
      {"empty elements", write(TagPolicy{.values = {Value(), Value{.name = "v"}}}), R"({"values":[{},{"name":"v"}]})"},
      {"argument with no member", write(FunctionRef{.using_ = {FunctionArg()}}), R"({"using":[{}]})"},
      {"only an empty text in a list", write(PolicyInfo{.except_principals = {""}}), R"({"except_principals":[""]})"},
      {"secret in a oneof member", write(principal), R"({"directory_id":"d","client_secret":"s"})"},
      {"secrets in clear", write(AzureStorageKey{.account_name = "n", .account_key = "k"}),
       R"({"account_name":"n","account_key":"k"})"},
      {"empty optional secret", write(AwsIamRoleConfig{.role_arn = "r", .secret_access_key = "x", .session_token = ""}),
       R"({"role_arn":"r","secret_access_key":"x","session_token":""})"},
      {"two texts", write(AzureManagedIdentity{.access_connector_id = "a", .managed_identity_id = "m"}),
       R"({"access_connector_id":"a","managed_identity_id":"m"})"},
      {"one text", write(DatabricksGcpServiceAccount{.email = "e"}), R"({"email":"e"})"},
      {"escapes", write(EntityTagAssignment{.entity_name = "q\"b\\n\n\x01/\u00e9"}),
       "{\"entity_name\":\"q\\\"b\\\\n\\n\\u0001/\u00e9\"}"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.written, c.expected) << c.what;
}

// Named values, the zero value included, are written as quoted names, and numbers without a name,
// 6 and -1 here, are written bare, whereas a record leaves its default enumeration field out.
TEST(UcRecordJsonWriter, EnumerationsByNameOrNumber) {
  std::string out;
  schema::write_enum_json(out, TableType::kTableTypeUnspecified);
  out.push_back(' ');
  schema::write_enum_json(out, TableType(6));
  out.push_back(' ');
  schema::write_enum_json(out, TableType(-1));
  out.push_back(' ');
  schema::write_enum_json(out, DataObjectType::kAgentSkill);
  EXPECT_EQ(out, R"("TABLE_TYPE_UNSPECIFIED" 6 -1 "AGENT_SKILL")");
}

}  // namespace
}  // namespace bcc::uc
