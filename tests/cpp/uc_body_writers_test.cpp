/*
 * Checks the JSON request bodies that write_json produces for Unity Catalog records. Each case
 * writes one or more records as named members of a fresh object through the body helper, then
 * compares the whole text. The cases settle which fields are left out when they hold defaults, how
 * enumerations and 64-bit integers are spelled, and that members already in the object keep their
 * place ahead of record members. The last test calls schema::write_enum_json directly to show when
 * a name is written and when a bare number is.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/json/writer.h"
#include "core/schema/json_writer.h"
#include "uc/proto/body_writers.h"

namespace bcc::uc {
namespace {

// The body object with the given members written into it, closed.
std::string body(const std::function<void(json::ObjectWriter&)>& write_members) {
  // The callback only appends members; close() then adds the outer closing brace, which every
  // expected string ends with, so it must run after the callback.
  std::string out;
  json::ObjectWriter object(out);
  write_members(object);
  object.close();
  return out;
}

TEST(UcBodyWriters, PolicyInfoExample) {
  // The empty string in to_principals is still written, so list elements are kept even when they
  // hold a default. The int64 created_at of 42 comes out as the JSON string "42".
  PolicyInfo policy{.name = "p1", .policy_type = PolicyType::kPolicyTypeRowFilter, .to_principals = {"a", ""},
                    .created_at = 42};
  FunctionRef& row_filter = policy.mutable_row_filter();
  row_filter.function_name = "f";
  // Each emplace_back adds a FunctionArg, and the setter picks the one member it carries. The
  // second argument is a constant with empty text, yet it is still written as {"constant":""}
  // because the choice is set.
  row_filter.using_.emplace_back().set_alias("c1");
  row_filter.using_.emplace_back().set_constant("");
  EXPECT_EQ(body([&](auto& b) { write_json(b, policy); }),
            R"({"policy_info":{"name":"p1","policy_type":"POLICY_TYPE_ROW_FILTER","to_principals":["a",""],)"
            R"("created_at":"42","row_filter":{"function_name":"f","using":[{"alias":"c1"},{"constant":""}]}}})");
}

TEST(UcBodyWriters, FieldsHoldingTheirDefaultsAreLeftOut) {
  struct Case {
    const char* what;
    std::function<void(json::ObjectWriter&)> write;
    const char* expected;
  };
  // In the second case, tag_key holds empty text and is left out, while tag_value is written as ""
  // because it is set. PolicyType(7) has no name, so it is written as the bare number 7.
  const Case cases[] = {
      {"all defaults", [](auto& b) { write_json(b, EntityTagAssignment()); }, R"({"tag_assignment":{}})"},
      {"empty optional text written, empty text left out",
       [](auto& b) { write_json(b, EntityTagAssignment{.tag_key = "", .tag_value = ""}); },
       R"({"tag_assignment":{"tag_value":""}})"},
      {"unnamed enumeration number", [](auto& b) { write_json(b, PolicyInfo{.policy_type = PolicyType(7)}); },
       R"({"policy_info":{"policy_type":7}})"},
      {"negative int64 as a string", [](auto& b) { write_json(b, TagPolicy{.created_at = -1}); },
       R"({"tag_policy":{"created_at":"-1"}})"},
      {"empty elements", [](auto& b) { write_json(b, TagPolicy{.values = {Value(), Value{.name = "v"}}}); },
       R"({"tag_policy":{"values":[{},{"name":"v"}]}})"},
      {"argument with no member", [](auto& b) { write_json(b, "column_mask", FunctionRef{.using_ = {FunctionArg()}}); },
       R"({"column_mask":{"using":[{}]}})"},
      {"only an empty text in a list", [](auto& b) { write_json(b, PolicyInfo{.except_principals = {""}}); },
       R"({"policy_info":{"except_principals":[""]}})"},
      {"secrets in clear",
       [](auto& b) {
         // The secrets appear in the body as given, unlike debug text. The session_token holding
         // empty text is still written.
         AzureServicePrincipal principal{.directory_id = "d"};
         principal.set_client_secret("s");
         write_json(b, principal);
         write_json(b, AzureStorageKey{.account_name = "n", .account_key = "k"});
         write_json(b, AwsIamRoleConfig{.role_arn = "r", .secret_access_key = "x", .session_token = ""});
       },
       R"({"azure_service_principal":{"directory_id":"d","client_secret":"s"},)"
       R"("azure_storage_key":{"account_name":"n","account_key":"k"},)"
       R"("aws_iam_role":{"role_arn":"r","secret_access_key":"x","session_token":""}})"},
      {"members after the operation's own",
       [](auto& b) {
         // A member appended before the record writers run keeps its place first. This shows the
         // writers add to an object that already holds members rather than starting their own.
         json::append_string(b.key("name"), "c");
         write_json(b, AzureManagedIdentity{.access_connector_id = "a", .managed_identity_id = "m"});
         write_json(b, DatabricksGcpServiceAccount{.email = "e"});
       },
       R"({"name":"c","azure_managed_identity":{"access_connector_id":"a","managed_identity_id":"m"},)"
       R"("databricks_gcp_service_account":{"email":"e"}})"},
      {"escapes", [](auto& b) { write_json(b, EntityTagAssignment{.entity_name = "q\"b\\n\n\x01/\u00e9"}); },
       "{\"tag_assignment\":{\"entity_name\":\"q\\\"b\\\\n\\n\\u0001/\u00e9\"}}"},
  };
  for (const Case& c : cases) EXPECT_EQ(body(c.write), c.expected) << c.what;
}

TEST(UcBodyWriters, EnumerationsByNameOrNumber) {
  std::string out;
  // The zero value is written by its name, not as 0. TableType(6) and TableType(-1) have no names,
  // so they come out as bare numbers, negatives included.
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
