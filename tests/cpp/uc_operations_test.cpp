// Unity Catalog REST operations against the fake server: the exact request of every
// operation, path encoding and refusal, replies read as records, and failures as errors.

#include <gtest/gtest.h>

#include <functional>

#include "uc/client/operations.h"
#include "uc_server_fixture.h"

namespace bcc::uc {
namespace {

using test::UcServer;

// Every test shares the one server from the fixture. Any test that inspects its request log clears
// it first, so requests from other tests do not count.
UcServer& server() { return test::uc_server(); }

// The expected request is compared field by field with what the server recorded. target is joined
// to the server's base path by UcServer::target before the comparison.
struct ExpectedRequest {
  std::string method;
  std::string target;  // below the base path
  std::string body;    // empty: no body and no content type
};

// send builds and sends one operation against the given client. Only the request the server
// recorded is checked, not the outcome.
struct Row {
  std::string label;
  std::function<void(const UcClient&)> send;
  ExpectedRequest expected;
};

// The request is captured by value in the lambda, so the Row stays usable after the temporary
// passed in is gone. OperationBuilder<Request> sends it over a clone of the client through the
// test runtime, and the outcome is discarded.
template <class Request>
Row row(std::string label, Request request, ExpectedRequest expected) {
  return {std::move(label),
          [request](const UcClient& client) {
            (void)OperationBuilder<Request>{client.clone_client(), request}.send(test::test_runtime());
          },
          std::move(expected)};
}

// Expects exactly one recorded request and returns the last. Callers must ensure the log is not
// empty, since back() on an empty vector is undefined; expect_request asserts this first.
const test::RecordedRequest& only_request(const std::vector<test::RecordedRequest>& requests) {
  EXPECT_EQ(requests.size(), 1u);
  return requests.back();
}

void expect_request(const Row& row) {
  SCOPED_TRACE(row.label);
  server().clear();
  // The server is cleared first, so the log holds only this row's requests.
  row.send(server().client());
  auto requests = server().requests();
  ASSERT_FALSE(requests.empty());
  const auto& request = only_request(requests);
  EXPECT_EQ(request.method, row.expected.method);
  EXPECT_EQ(request.target, UcServer::target(row.expected.target));
  EXPECT_EQ(request.body, row.expected.body);
  // A request without a body must carry no content-type header, which the fixture reports as
  // "<absent>". Any body must come with application/json.
  EXPECT_EQ(request.header("content-type"), row.expected.body.empty() ? "<absent>" : "application/json");
}

// Builds a map with one entry, for the properties, values and metadata fields used below.
schema::StringMap<std::string> one_entry(std::string key, std::string value) {
  schema::StringMap<std::string> map;
  map.emplace(std::move(key), std::move(value));
  return map;
}

TEST(UcOperations, CatalogSchemaVolumeTableAndFunctionRequests) {
  CreateFunction function;
  function.name = "f";
  function.is_deterministic = true;
  DependencyList dependencies;
  dependencies.dependencies.emplace_back();
  dependencies.dependencies.emplace_back().set_table(TableDependency{.table_full_name = "c.s.t"});
  Column column;
  column.name = "id";
  // Position 0 is still written in the body, whereas the default Column{} writes {}. Only the
  // explicitly set member appears.
  column.position = 0;
  column.type_name = ColumnTypeName::kLong;
  // Create requests send "{}" even with nothing set. Updates repeat the name in both the path and
  // the body. A flag such as force or include_browse goes in the query when set, whether true or
  // false, and is left out otherwise. Control characters are escaped, while 0x7f, "/" and UTF-8
  // pass through raw. The unnamed table type 7 is written as a number, and query parameters keep a
  // fixed order.
  const Row rows[] = {
      row("create catalog, nothing set", CreateCatalogRequest{}, {"POST", "catalogs", "{}"}),
      row("create catalog",
          CreateCatalogRequest{.name = "main", .comment = "", .properties = one_entry("k", "v"), .share_name = "s"},
          {"POST", "catalogs", R"({"name":"main","comment":"","properties":{"k":"v"},"share_name":"s"})"}),
      row("create catalog, escapes", CreateCatalogRequest{.name = "q\"b\\\b\f\n\r\t\x01\x1f\x7f/\xC3\xA9"},
          {"POST", "catalogs", "{\"name\":\"q\\\"b\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/\xC3\xA9\"}"}),
      row("get catalog", GetCatalogRequest{.name = "main"}, {"GET", "catalogs/main", ""}),
      row("get catalog, browse false", GetCatalogRequest{.name = "main", .include_browse = false},
          {"GET", "catalogs/main?include_browse=false", ""}),
      row("update catalog, name only", UpdateCatalogRequest{.name = "main"},
          {"PATCH", "catalogs/main", R"({"name":"main"})"}),
      row("update catalog", UpdateCatalogRequest{.name = "main", .owner = "o", .new_name = "n"},
          {"PATCH", "catalogs/main", R"({"name":"main","owner":"o","new_name":"n"})"}),
      row("delete catalog", DeleteCatalogRequest{.name = "main"}, {"DELETE", "catalogs/main", ""}),
      row("delete catalog, force", DeleteCatalogRequest{.name = "main", .force = true},
          {"DELETE", "catalogs/main?force=true", ""}),
      row("delete catalog, no force", DeleteCatalogRequest{.name = "main", .force = false},
          {"DELETE", "catalogs/main?force=false", ""}),
      row("create schema", CreateSchemaRequest{.name = "s", .catalog_name = "c", .storage_root = "r"},
          {"POST", "schemas", R"({"name":"s","catalog_name":"c","storage_root":"r"})"}),
      row("get schema", GetSchemaRequest{.full_name = "c.s"}, {"GET", "schemas/c.s", ""}),
      row("update schema", UpdateSchemaRequest{.full_name = "c.s", .comment = "x"},
          {"PATCH", "schemas/c.s", R"({"full_name":"c.s","comment":"x"})"}),
      row("delete schema", DeleteSchemaRequest{.full_name = "c.s", .force = true},
          {"DELETE", "schemas/c.s?force=true", ""}),
      row("create volume",
          CreateVolumeRequest{.catalog_name = "c", .schema_name = "s", .name = "v", .volume_type = VolumeType::kManaged},
          {"POST", "volumes", R"({"catalog_name":"c","schema_name":"s","name":"v","volume_type":"MANAGED"})"}),
      row("create volume, unspecified type", CreateVolumeRequest{.name = "v"},
          {"POST", "volumes", R"({"name":"v"})"}),
      row("get volume", GetVolumeRequest{.name = "c.s.v", .include_browse = true},
          {"GET", "volumes/c.s.v?include_browse=true", ""}),
      row("update volume", UpdateVolumeRequest{.name = "c.s.v", .owner = "o"},
          {"PATCH", "volumes/c.s.v", R"({"name":"c.s.v","owner":"o"})"}),
      row("delete volume", DeleteVolumeRequest{.name = "c.s.v"}, {"DELETE", "volumes/c.s.v", ""}),
      row("create table",
          CreateTableRequest{.name = "t",
                             .table_type = static_cast<TableType>(7),
                             .columns = {column, Column{}},
                             .view_dependencies = dependencies},
          {"POST", "tables",
           R"({"name":"t","table_type":7,"columns":[{"name":"id","position":0,"type_name":"LONG"},{}],)"
           R"("view_dependencies":{"dependencies":[{},{"table":{"table_full_name":"c.s.t"}}]}})"}),
      row("create table, empty dependency list", CreateTableRequest{.view_dependencies = DependencyList{}},
          {"POST", "tables", R"({"view_dependencies":{}})"}),
      row("get table, one flag", GetTableRequest{.full_name = "c.s.t", .include_manifest_capabilities = true},
          {"GET", "tables/c.s.t?include_manifest_capabilities=true", ""}),
      row("get table, all flags",
          GetTableRequest{.full_name = "c.s.t",
                          .include_delta_metadata = true,
                          .include_browse = false,
                          .include_manifest_capabilities = true},
          {"GET",
           "tables/c.s.t?include_delta_metadata=true&include_browse=false&include_manifest_capabilities=true", ""}),
      row("table exists", GetTableExistsRequest{.full_name = "c.s.t"}, {"GET", "tables/c.s.t/exists", ""}),
      row("delete table", DeleteTableRequest{.full_name = "c.s.t"}, {"DELETE", "tables/c.s.t", ""}),
      row("create staging table", CreateStagingTableRequest{.name = "t", .catalog_name = "c", .schema_name = "s"},
          {"POST", "staging-tables", R"({"name":"t","catalog_name":"c","schema_name":"s"})"}),
      row("create function, no record", CreateFunctionRequest{}, {"POST", "functions", "{}"}),
      row("create function, empty record", CreateFunctionRequest{.function_info = CreateFunction{}},
          {"POST", "functions", R"({"function_info":{}})"}),
      row("create function", CreateFunctionRequest{.function_info = function},
          {"POST", "functions", R"({"function_info":{"name":"f","is_deterministic":true}})"}),
      row("get function", GetFunctionRequest{.name = "c.s.f"}, {"GET", "functions/c.s.f", ""}),
      row("update function", UpdateFunctionRequest{.name = "c.s.f"},
          {"PATCH", "functions/c.s.f", R"({"name":"c.s.f"})"}),
      row("delete function", DeleteFunctionRequest{.name = "c.s.f", .force = false},
          {"DELETE", "functions/c.s.f?force=false", ""}),
  };
  // Each row clears the server before sending, so the rows do not depend on each other.
  for (const auto& row : rows) expect_request(row);
}

TEST(UcOperations, ModelPolicyAndTagRequests) {
  TagPolicy tag_policy;
  tag_policy.tag_key = "k";
  EntityTagAssignment assignment{.entity_type = "tables", .entity_name = "c.s.t", .tag_key = "k"};
  PolicyInfo policy;
  // A model version of 0 is left out of the body but still appears in the path. A negative version
  // goes into the body as a string such as "-3" and into the path as a plain number. Policy paths
  // join the securable type, full name and policy name as separate segments. An empty update_mask
  // or page_token is still sent because it is set, and a space in a path segment becomes %20.
  const Row rows[] = {
      row("create registered model, nothing set", CreateRegisteredModelRequest{}, {"POST", "models", "{}"}),
      row("create registered model", CreateRegisteredModelRequest{.name = "m", .comment = ""},
          {"POST", "models", R"({"name":"m","comment":""})"}),
      row("get registered model", GetRegisteredModelRequest{.full_name = "c.s.m", .include_browse = true},
          {"GET", "models/c.s.m?include_browse=true", ""}),
      row("update registered model", UpdateRegisteredModelRequest{.full_name = "c.s.m", .new_name = "n"},
          {"PATCH", "models/c.s.m", R"({"full_name":"c.s.m","new_name":"n"})"}),
      row("delete registered model", DeleteRegisteredModelRequest{.full_name = "c.s.m", .force = true},
          {"DELETE", "models/c.s.m?force=true", ""}),
      row("create model version", CreateModelVersionRequest{.source = "s3://x"},
          {"POST", "models/versions", R"({"source":"s3://x"})"}),
      row("get model version", GetModelVersionRequest{.full_name = "c.s.m", .version = 3},
          {"GET", "models/c.s.m/versions/3", ""}),
      row("update model version 0", UpdateModelVersionRequest{.full_name = "c.s.m", .version = 0},
          {"PATCH", "models/c.s.m/versions/0", R"({"full_name":"c.s.m"})"}),
      row("update model version -3", UpdateModelVersionRequest{.full_name = "c.s.m", .version = -3, .comment = "x"},
          {"PATCH", "models/c.s.m/versions/-3", R"({"full_name":"c.s.m","version":"-3","comment":"x"})"}),
      row("finalize model version", FinalizeModelVersionRequest{.full_name = "c.s.m", .version = -5},
          {"PATCH", "models/c.s.m/versions/-5/finalize", R"({"full_name":"c.s.m","version":"-5"})"}),
      row("finalize model version 0", FinalizeModelVersionRequest{.full_name = "c.s.m"},
          {"PATCH", "models/c.s.m/versions/0/finalize", R"({"full_name":"c.s.m"})"}),
      row("delete model version", DeleteModelVersionRequest{.full_name = "m", .version = -1},
          {"DELETE", "models/m/versions/-1", ""}),
      row("create policy",
          CreatePolicyRequest{.on_securable_type = "table", .on_securable_fullname = "c.s.t", .policy_info = policy},
          {"POST", "policies/table/c.s.t",
           R"({"on_securable_type":"table","on_securable_fullname":"c.s.t","policy_info":{}})"}),
      row("get policy", GetPolicyRequest{.on_securable_type = "table", .on_securable_fullname = "c.s.t", .name = "p"},
          {"GET", "policies/table/c.s.t/p", ""}),
      row("update policy",
          UpdatePolicyRequest{.on_securable_type = "table", .on_securable_fullname = "c.s.t", .name = "p"},
          {"PATCH", "policies/table/c.s.t/p",
           R"({"on_securable_type":"table","on_securable_fullname":"c.s.t","name":"p"})"}),
      row("delete policy",
          DeletePolicyRequest{.on_securable_type = "table", .on_securable_fullname = "c.s.t", .name = "p"},
          {"DELETE", "policies/table/c.s.t/p", ""}),
      row("create tag policy, no record", CreateTagPolicyRequest{}, {"POST", "tag-policies", "{}"}),
      row("create tag policy", CreateTagPolicyRequest{.tag_policy = tag_policy},
          {"POST", "tag-policies", R"({"tag_policy":{"tag_key":"k"}})"}),
      row("get tag policy", GetTagPolicyRequest{.tag_key = "k"}, {"GET", "tag-policies/k", ""}),
      row("update tag policy, empty mask", UpdateTagPolicyRequest{.tag_key = "k", .tag_policy = tag_policy,
                                                                  .update_mask = ""},
          {"PATCH", "tag-policies/k", R"({"tag_key":"k","tag_policy":{"tag_key":"k"},"update_mask":""})"}),
      row("delete tag policy", DeleteTagPolicyRequest{.tag_key = "k"}, {"DELETE", "tag-policies/k", ""}),
      row("create tag assignment", CreateEntityTagAssignmentRequest{.tag_assignment = assignment},
          {"POST", "entity-tag-assignments",
           R"({"tag_assignment":{"entity_type":"tables","entity_name":"c.s.t","tag_key":"k"}})"}),
      row("get tag assignment",
          GetEntityTagAssignmentRequest{.entity_type = "tables", .entity_name = "c.s.t", .tag_key = "k"},
          {"GET", "entity-tag-assignments/tables/c.s.t/tags/k", ""}),
      row("update tag assignment",
          UpdateEntityTagAssignmentRequest{
              .entity_type = "tables", .entity_name = "c.s.t", .tag_key = "k", .update_mask = "tag_value"},
          {"PATCH", "entity-tag-assignments/tables/c.s.t/tags/k",
           R"({"entity_type":"tables","entity_name":"c.s.t","tag_key":"k","update_mask":"tag_value"})"}),
      row("delete tag assignment",
          DeleteEntityTagAssignmentRequest{.entity_type = "tables", .entity_name = "c.s.t", .tag_key = "k"},
          {"DELETE", "entity-tag-assignments/tables/c.s.t/tags/k", ""}),
      row("list tag assignments", ListEntityTagAssignmentsRequest{.entity_type = "tables", .entity_name = "a b"},
          {"GET", "entity-tag-assignments/tables/a%20b/tags", ""}),
      row("list tag assignments, page",
          ListEntityTagAssignmentsRequest{
              .entity_type = "tables", .entity_name = "t", .max_results = -2, .page_token = ""},
          {"GET", "entity-tag-assignments/tables/t/tags?max_results=-2&page_token=", ""}),
  };
  for (const auto& row : rows) expect_request(row);
}

TEST(UcOperations, CredentialLocationConnectionSecretAndTemporaryCredentialRequests) {
  CreateCredentialRequest create_credential{.name = "c", .purpose = Purpose::kStorage};
  UpdateCredentialRequest update_credential{.name = "c", .force = false};
  // The nested credential records are written after the request's scalar members, as in the
  // expected body. force=false is written because it is set.
  update_credential.azure_storage_key = AzureStorageKey{.account_name = "a", .account_key = "k"};
  update_credential.aws_iam_role = AwsIamRoleConfig{.role_arn = "r"};
  CreateConnectionRequest unspecified_connection{.name = "x"};
  // An unspecified connection type is left out of the body. The update of a secret is sent with
  // PUT rather than PATCH. The model version number 3 is written as the string "3", and the
  // unnamed operation value 9 as a bare number.
  const Row rows[] = {
      row("create credential", create_credential, {"POST", "credentials", R"({"name":"c","purpose":"STORAGE"})"}),
      row("get credential", GetCredentialRequest{.name = "c"}, {"GET", "credentials/c", ""}),
      row("update credential", update_credential,
          {"PATCH", "credentials/c",
           R"({"name":"c","force":false,"azure_storage_key":{"account_name":"a","account_key":"k"},)"
           R"("aws_iam_role":{"role_arn":"r"}})"}),
      row("delete credential", DeleteCredentialRequest{.name = "c"}, {"DELETE", "credentials/c", ""}),
      row("create location", CreateExternalLocationRequest{.name = "l", .comment = ""},
          {"POST", "external-locations", R"({"name":"l","comment":""})"}),
      row("get location", GetExternalLocationRequest{.name = "l"}, {"GET", "external-locations/l", ""}),
      row("update location", UpdateExternalLocationRequest{.name = "l", .url = "", .skip_validation = true},
          {"PATCH", "external-locations/l", R"({"name":"l","url":"","skip_validation":true})"}),
      row("delete location", DeleteExternalLocationRequest{.name = "l", .force = true},
          {"DELETE", "external-locations/l?force=true", ""}),
      row("create connection",
          CreateConnectionRequest{.name = "x", .connection_type = ConnectionType::kHttp, .read_only = false},
          {"POST", "connections", R"({"name":"x","connection_type":"HTTP","read_only":false})"}),
      row("create connection, unspecified type", unspecified_connection,
          {"POST", "connections", R"({"name":"x"})"}),
      row("get connection", GetConnectionRequest{.name = "x"}, {"GET", "connections/x", ""}),
      row("update connection", UpdateConnectionRequest{.name = "x", .option_keys_to_remove = {"a", "b"}},
          {"PATCH", "connections/x", R"({"name":"x","option_keys_to_remove":["a","b"]})"}),
      row("delete connection", DeleteConnectionRequest{.name = "x"}, {"DELETE", "connections/x", ""}),
      row("create secret", CreateSecretRequest{.name = "s", .values = one_entry("k", "v")},
          {"POST", "secrets", R"({"name":"s","values":{"k":"v"}})"}),
      row("get secret", GetSecretRequest{.name = "s"}, {"GET", "secrets/s", ""}),
      row("update secret", UpdateSecretRequest{.name = "s"}, {"PUT", "secrets/s", R"({"name":"s"})"}),
      row("delete secret", DeleteSecretRequest{.name = "s"}, {"DELETE", "secrets/s", ""}),
      row("temporary path credentials",
          GenerateTemporaryPathCredentialsRequest{
              .url = "s3://b/p",
              .operation = GenerateTemporaryPathCredentialsRequestOperation::kPathReadWrite,
              .dry_run = false},
          {"POST", "temporary-path-credentials", R"({"url":"s3://b/p","operation":"PATH_READ_WRITE","dry_run":false})"}),
      row("temporary table credentials",
          GenerateTemporaryTableCredentialsRequest{
              .table_id = "t", .operation = GenerateTemporaryTableCredentialsRequestOperation::kRead},
          {"POST", "temporary-table-credentials", R"({"table_id":"t","operation":"READ"})"}),
      row("temporary volume credentials, nothing set", GenerateTemporaryVolumeCredentialsRequest{},
          {"POST", "temporary-volume-credentials", "{}"}),
      row("temporary model version credentials",
          GenerateTemporaryModelVersionCredentialsRequest{
              .catalog_name = "c",
              .model_name = "m",
              .version = 3,
              .operation = static_cast<GenerateTemporaryModelVersionCredentialsRequestOperation>(9)},
          {"POST", "temporary-model-version-credentials",
           R"({"catalog_name":"c","model_name":"m","version":"3","operation":9})"}),
  };
  for (const auto& row : rows) expect_request(row);
}

TEST(UcOperations, RecipientShareProviderAndAgentRequests) {
  DataObject data_object;
  data_object.enable_cdf = false;
  data_object.history_data_sharing_status = HistoryStatus::kDisabled;
  data_object.start_version = 4;
  UpdateShareRequest update_share{.name = "sh"};
  // Three updates show the cases. An action with an empty data_object writes {"data_object":{}}, a
  // default action is left out, and a wholly default update writes {}. Explicit false and DISABLED
  // values are written, and start_version 4 goes out as "4".
  update_share.updates.push_back(DataObjectUpdate{.action = Action::kAdd, .data_object = DataObject{}});
  update_share.updates.push_back(DataObjectUpdate{.data_object = data_object});
  update_share.updates.push_back(DataObjectUpdate{});
  UpdatePermissionsRequest update_permissions{.name = "sh", .omit_permissions_list = true};
  update_permissions.changes.push_back(PermissionsChange{.principal = "p", .add = {"SELECT"}});
  update_permissions.changes.push_back(PermissionsChange{});
  // A query value encodes a space as + and & as %26, unlike a path segment, where a space is %20.
  // max_results 0 is written because it is set. The unspecified invocation protocol is left out of
  // the create body but written by name in the update body.
  const Row rows[] = {
      row("create recipient, nothing set", CreateRecipientRequest{}, {"POST", "recipients", "{}"}),
      row("create recipient",
          CreateRecipientRequest{.name = "r",
                                 .authentication_type = static_cast<AuthenticationType>(7),
                                 .expiration_time = 0},
          {"POST", "recipients", R"({"name":"r","authentication_type":7,"expiration_time":"0"})"}),
      row("get recipient", GetRecipientRequest{.name = "r"}, {"GET", "recipients/r", ""}),
      row("update recipient", UpdateRecipientRequest{.name = "r", .expiration_time = -1},
          {"PATCH", "recipients/r", R"({"name":"r","expiration_time":"-1"})"}),
      row("delete recipient", DeleteRecipientRequest{.name = "r"}, {"DELETE", "recipients/r", ""}),
      row("create share", CreateShareRequest{.name = "sh", .comment = "c"},
          {"POST", "shares", R"({"name":"sh","comment":"c"})"}),
      row("get share", GetShareRequest{.name = "sh", .include_shared_data = false},
          {"GET", "shares/sh?include_shared_data=false", ""}),
      row("update share", update_share,
          {"PATCH", "shares/sh",
           R"({"name":"sh","updates":[{"action":"ADD","data_object":{}},)"
           R"({"data_object":{"enable_cdf":false,"history_data_sharing_status":"DISABLED","start_version":"4"}},{}]})"}),
      row("delete share", DeleteShareRequest{.name = "sh"}, {"DELETE", "shares/sh", ""}),
      row("get permissions", GetPermissionsRequest{.name = "sh", .max_results = 0, .page_token = "a b&c"},
          {"GET", "shares/sh/permissions?max_results=0&page_token=a+b%26c", ""}),
      row("get permissions, no page", GetPermissionsRequest{.name = "sh"}, {"GET", "shares/sh/permissions", ""}),
      row("update permissions", update_permissions,
          {"PATCH", "shares/sh/permissions",
           R"({"name":"sh","changes":[{"principal":"p","add":["SELECT"]},{}],"omit_permissions_list":true})"}),
      row("create provider", CreateProviderRequest{.name = "p", .owner = ""},
          {"POST", "providers", R"({"name":"p","owner":""})"}),
      row("get provider", GetProviderRequest{.name = "p"}, {"GET", "providers/p", ""}),
      row("update provider", UpdateProviderRequest{.name = "p", .recipient_profile_str = "{}"},
          {"PATCH", "providers/p", R"({"name":"p","recipient_profile_str":"{}"})"}),
      row("delete provider", DeleteProviderRequest{.name = "p"}, {"DELETE", "providers/p", ""}),
      row("create agent",
          CreateAgentRequest{.name = "a", .invocation_protocol = InvocationProtocol::kInvocationProtocolUnspecified,
                             .capabilities = {"x", ""}},
          {"POST", "agents", R"({"name":"a","capabilities":["x",""]})"}),
      row("get agent", GetAgentRequest{.name = "c.s.a", .include_browse = false},
          {"GET", "agents/c.s.a?include_browse=false", ""}),
      row("update agent",
          UpdateAgentRequest{.name = "c.s.a", .invocation_protocol = InvocationProtocol::kInvocationProtocolUnspecified},
          {"PATCH", "agents/c.s.a", R"({"name":"c.s.a","invocation_protocol":"INVOCATION_PROTOCOL_UNSPECIFIED"})"}),
      row("delete agent", DeleteAgentRequest{.name = "c.s.a"}, {"DELETE", "agents/c.s.a", ""}),
      row("create agent skill",
          CreateAgentSkillRequest{.catalog_name = "c", .schema_name = "s", .name = "k",
                                  .agent_skill_type = AgentSkillType::kManaged, .metadata = one_entry("a", "b")},
          {"POST", "agent-skills",
           R"({"catalog_name":"c","schema_name":"s","name":"k","agent_skill_type":"MANAGED","metadata":{"a":"b"}})"}),
      row("get agent skill", GetAgentSkillRequest{.name = "c.s.k"}, {"GET", "agent-skills/c.s.k", ""}),
      row("update agent skill", UpdateAgentSkillRequest{.name = "c.s.k", .allowed_tools = {"t"}},
          {"PATCH", "agent-skills/c.s.k", R"({"name":"c.s.k","allowed_tools":["t"]})"}),
      row("delete agent skill", DeleteAgentSkillRequest{.name = "c.s.k"}, {"DELETE", "agent-skills/c.s.k", ""}),
  };
  // Rows are checked one by one, each against a freshly cleared server.
  for (const auto& row : rows) expect_request(row);
}

TEST(UcOperations, NamePartsAreSingleSegments) {
  // Get paths percent-encode everything except letters, digits and -._~. This means "%2e" becomes
  // %252e and cannot be read back as a dot, while "..." stays as it is. Delete paths keep !*'()
  // unencoded but encode the backslash and tab. A "?" inside a name is encoded, so the real
  // force=true is the only query.
  const Row rows[] = {
      row("reserved characters", GetCatalogRequest{.name = "a/b?c#d%e f"}, {"GET", "catalogs/a%2Fb%3Fc%23d%25e%20f", ""}),
      row("encoded dot", GetCatalogRequest{.name = "%2e"}, {"GET", "catalogs/%252e", ""}),
      row("non-ASCII", GetCatalogRequest{.name = "\xC3\xA9"}, {"GET", "catalogs/%C3%A9", ""}),
      row("three dots", GetCatalogRequest{.name = "..."}, {"GET", "catalogs/...", ""}),
      row("only unreserved kept", GetCatalogRequest{.name = "a-b._~!*'()"}, {"GET", "catalogs/a-b._~%21%2A%27%28%29", ""}),
      row("delete: component set", DeleteCatalogRequest{.name = "a/b\\c d%e!*'()\t"},
          {"DELETE", "catalogs/a%2Fb%5Cc%20d%25e!*'()%09", ""}),
      row("model version path", DeleteModelVersionRequest{.full_name = "a/b?", .version = 2},
          {"DELETE", "models/a%2Fb%3F/versions/2", ""}),
      row("delete force with a name holding a query", DeleteSchemaRequest{.full_name = "c?force=false", .force = true},
          {"DELETE", "schemas/c%3Fforce%3Dfalse?force=true", ""}),
  };
  for (const auto& row : rows) expect_request(row);
}

TEST(UcOperations, DotSegmentsAndEmptyNamesAreRefusedBeforeSending) {
  server().clear();
  auto client = server().client();
  auto& runtime = test::test_runtime();
  // A refusal is a Common error of the InvalidArgument kind, whose text names the path field and
  // its refused value.
  auto expect_refused = [](const auto& outcome, const std::string& display) {
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().kind(), uc_client::Error::Kind::Common);
    EXPECT_EQ(outcome.error().common_error().kind(), uc_proto::Error::Kind::InvalidArgument);
    EXPECT_EQ(outcome.error().display_text(), display);
  };
  expect_refused(GetCatalogBuilder{client, {.name = "."}}.send(runtime),
                 "Common Error: Invalid Argument: name cannot be \".\" in a request path");
  expect_refused(GetCatalogBuilder{client, {.name = ".."}}.send(runtime),
                 "Common Error: Invalid Argument: name cannot be \"..\" in a request path");
  expect_refused(UpdateTagPolicyBuilder{client, {.tag_key = ""}}.send(runtime),
                 "Common Error: Invalid Argument: tag_key cannot be \"\" in a request path");
  // The policy name is left empty here, so it is the name segment that is refused even though the
  // other two parts are set.
  expect_refused(GetPolicyBuilder{client, {.on_securable_type = "t", .on_securable_fullname = "x"}}.send(runtime),
                 "Common Error: Invalid Argument: name cannot be \"\" in a request path");
  expect_refused(DeleteCatalogBuilder{client, {.name = ".."}}.send(runtime),
                 "Common Error: Invalid Argument: name cannot be \"..\" in a request path");
  expect_refused(DeleteCatalogBuilder{client, {}}.send(runtime),
                 "Common Error: Invalid Argument: name cannot be \"\" in a request path");
  expect_refused(GetTableExistsBuilder{client, {}}.send(runtime),
                 "Common Error: Invalid Argument: full_name cannot be \"\" in a request path");
  expect_refused(DeleteModelVersionBuilder{client, {.full_name = "."}}.send(runtime),
                 "Common Error: Invalid Argument: full_name cannot be \".\" in a request path");
  // None of the refused requests reached the server.
  EXPECT_TRUE(server().requests().empty());
}

TEST(UcOperations, RepliesBecomeRecords) {
  server().clear();
  auto client = server().client();
  auto& runtime = test::test_runtime();
  // The server keeps the catalogs it creates, so the later get returns a record equal to the
  // created one. After the delete, the same get fails with NotFound.
  auto created = CreateCatalogBuilder{client, {.name = "replies", .comment = "c"}}.send(runtime);
  ASSERT_TRUE(created.has_value()) << created.error().display_text();
  EXPECT_EQ(created->name, "replies");
  EXPECT_EQ(created->comment, "c");

  auto read = GetCatalogBuilder{client, {.name = "replies"}}.send(runtime);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, *created);

  auto updated = UpdateCatalogBuilder{client, {.name = "replies", .owner = "me"}}.send(runtime);
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ(updated->owner, "me");

  ASSERT_TRUE((DeleteCatalogBuilder{client, {.name = "replies"}}.send(runtime).has_value()));
  auto gone = GetCatalogBuilder{client, {.name = "replies"}}.send(runtime);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().api_error().kind(), uc_client::ApiError::Kind::NotFound);

  // script sets the server's reply for a path. Keys the record does not know, such as "other", are
  // skipped when the reply is read.
  server().script(R"({"path":"tables/c.s.t/exists","json":{"table_exists":true,"other":[1,{}]}})");
  auto exists = GetTableExistsBuilder{client, {.full_name = "c.s.t"}}.send(runtime);
  ASSERT_TRUE(exists.has_value());
  EXPECT_TRUE(exists->table_exists);

  // expiration_time arrives as the string "5" and is read as the number 5. Because azure_aad is
  // null, the oneof holds the AWS case, which the accessor returns as non-null.
  server().script(
      R"({"path":"temporary-table-credentials","json":{"url":"s3://b","expiration_time":"5","aws_temp_credentials":)"
      R"({"access_key_id":"a","secret_access_key":"s","session_token":"t"},"azure_aad":null}})");
  auto credential = GenerateTemporaryTableCredentialsBuilder{client, {.table_id = "t"}}.send(runtime);
  ASSERT_TRUE(credential.has_value()) << credential.error().display_text();
  EXPECT_EQ(credential->url, "s3://b");
  EXPECT_EQ(credential->expiration_time, 5);
  ASSERT_NE(credential->aws_temp_credentials(), nullptr);
  EXPECT_EQ(credential->aws_temp_credentials()->session_token, "t");

  server().script(R"({"path":"entity-tag-assignments/t/n/tags","json":)"
                  R"({"tag_assignments":[{"tag_key":"k","tag_value":"v"}],"next_page_token":""}})");
  auto page = ListEntityTagAssignmentsBuilder{client, {.entity_type = "t", .entity_name = "n"}}.send(runtime);
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->tag_assignments.size(), 1u);
  EXPECT_EQ(page->tag_assignments[0].tag_value, "v");
  EXPECT_EQ(page->next_page_token, "");

  // created_by is missing from the reply, so the optional stays empty rather than holding an empty
  // string.
  server().script(R"({"path":"staging-tables","json":{"id":"i","staging_location":"s3://x","created_at":"12"}})");
  auto staging = CreateStagingTableBuilder{client, {.name = "t"}}.send(runtime);
  ASSERT_TRUE(staging.has_value());
  EXPECT_EQ(staging->created_at, 12);
  EXPECT_FALSE(staging->created_by.has_value());

  // A 204 reply with no body still counts as success for a delete.
  server().script(R"({"path":"shares/sh","method":"DELETE","status":204})");
  EXPECT_TRUE((DeleteShareBuilder{client, {.name = "sh"}}.send(runtime).has_value()));
}

TEST(UcOperations, MalformedRepliesAreReported) {
  auto client = server().client();
  auto& runtime = test::test_runtime();
  struct Case {
    std::string body;
    std::string display;
  };
  // Columns count from the start of the line. The empty body fails at column 0, the text after the
  // object at column 14, and the repeated name at column 18.
  const Case cases[] = {
      {"", "Malformed response: EOF while parsing a value at line 1 column 0"},
      {R"({"name":"x"} x)", "Malformed response: trailing characters at line 1 column 14"},
      {R"({"name":"x","name":"y"})", "Malformed response: duplicate field `name` at line 1 column 18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server().clear();
    server().script_body("GET", "catalogs/x", c.body);
    auto outcome = GetCatalogBuilder{client, {.name = "x"}}.send(runtime);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().kind(), uc_client::Error::Kind::MalformedResponse);
    EXPECT_EQ(outcome.error().display_text(), c.display);
  }
  server().clear();
  // A JSON array where a record object is expected is also reported as a malformed response.
  server().script(R"({"path":"temporary-path-credentials","json":[]})");
  auto credential = GenerateTemporaryPathCredentialsBuilder{client, {}}.send(runtime);
  ASSERT_FALSE(credential.has_value());
  EXPECT_EQ(credential.error().kind(), uc_client::Error::Kind::MalformedResponse);
}

TEST(UcOperations, FailedRepliesBecomeErrorsByStatus) {
  auto client = server().client();
  auto& runtime = test::test_runtime();
  struct Case {
    std::string script;
    uc_client::Error::Kind kind;
    std::string display;
  };
  // Statuses 401, 403, 404 and 409 become Api errors whose message is the whole HttpError text.
  // For a 404 the kind follows the status, and the body's error_code is not read. Statuses 412,
  // 304, 400 and a redirect without a location stay ClientError.
  const Case cases[] = {
      {R"("status":401,"body":"who")", uc_client::Error::Kind::Api,
       "API error: Unauthenticated: The operation lacked valid authentication credentials: Client error with status "
       "401 Unauthorized: who"},
      {R"("status":403,"body":"no")", uc_client::Error::Kind::Api,
       "API error: Permission denied: The operation lacked the necessary privileges to complete: Client error with "
       "status 403 Forbidden: no"},
      {R"("status":404,"json":{"error_code":"ALREADY_EXISTS","message":"m"})", uc_client::Error::Kind::Api,
       R"(API error: Resource not found: Object not found: Client error with status 404 Not Found: )"
       R"({"error_code":"ALREADY_EXISTS","message":"m"})"},
      {R"("status":409,"body":"dup")", uc_client::Error::Kind::Api,
       "API error: Resource already exists: Object at location already exists: Client error with status 409 "
       "Conflict: dup"},
      {R"("status":412,"body":"pre")", uc_client::Error::Kind::ClientError,
       "Client Error: Request precondition failure: Client error with status 412 Precondition Failed: pre"},
      {R"("status":304)", uc_client::Error::Kind::ClientError,
       "Client Error: Object not modified: Client error with status 304 Not Modified: No Body"},
      {R"("status":400,"body":"bad")", uc_client::Error::Kind::ClientError,
       "Client Error: Generic error: Client error with status 400 Bad Request: bad"},
      {R"("status":302)", uc_client::Error::Kind::ClientError,
       "Client Error: Generic error: Received redirect without LOCATION, this normally indicates an incorrectly "
       "configured region"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    server().clear();
    server().script(R"({"path":"catalogs/x",)" + c.script + "}");
    auto outcome = GetCatalogBuilder{client, {.name = "x"}}.send(runtime);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().kind(), c.kind);
    EXPECT_EQ(outcome.error().display_text(), c.display);
  }

  server().clear();
  // The 503 is answered to every attempt. The client gives up after the first request plus 10
  // retries, 11 in all, and reports a Generic ClientError.
  server().script(R"({"path":"catalogs/x","status":503,"times":null})");
  auto exhausted = GetCatalogBuilder{client, {.name = "x"}}.send(runtime);
  ASSERT_FALSE(exhausted.has_value());
  EXPECT_EQ(exhausted.error().kind(), uc_client::Error::Kind::ClientError);
  EXPECT_EQ(exhausted.error().http_error().kind(), http::HttpError::Kind::Generic);
  EXPECT_TRUE(exhausted.error().display_text().starts_with("Client Error: Generic error: Error after 10 retries in "))
      << exhausted.error().display_text();
  EXPECT_EQ(server().requests().size(), 11u);
  // Clearing here keeps these 11 requests out of later tests' logs.
  server().clear();
}

TEST(UcOperations, BaseUrls) {
  auto& runtime = test::test_runtime();
  // The opaque base gets a trailing slash, but it cannot be a base for joining. Sending therefore
  // fails with MalformedUrl before any request is made.
  auto opaque = UcClient(test::fast_config(), url::Url::parse("mailto:x").value());
  EXPECT_EQ(opaque.base_url().serialize(), "mailto:x/");
  auto joined = GetCatalogBuilder{opaque, {.name = "c"}}.send(runtime);
  ASSERT_FALSE(joined.has_value());
  EXPECT_EQ(joined.error().kind(), uc_client::Error::Kind::MalformedUrl);
  EXPECT_EQ(joined.error().debug_string(), "MalformedUrl { source: RelativeUrlWithCannotBeABaseBase }");

  auto file = UcClient(test::fast_config(), url::Url::parse("file:///tmp").value());
  // A file base can be joined, but the HTTP client refuses the URL, giving a ClientError of the
  // HttpClientError kind.
  auto refused = GetCatalogBuilder{file, {.name = "c"}}.send(runtime);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), uc_client::Error::Kind::ClientError);
  EXPECT_EQ(refused.error().http_error().kind(), http::HttpError::Kind::HttpClientError);

  struct Case {
    std::string input;
    std::string built;
  };
  const Case cases[] = {
      {"https://h/a/b", "https://h/a/b/"},
      {"https://h/a/", "https://h/a/"},
      {"https://h", "https://h/"},
      {"https://h/a?x=1#f", "https://h/a/?x=1#f"},
      {"foo://h", "foo://h/"},
  };
  // A base always ends up ending with a slash, while its query and fragment are kept in base_url.
  // Building a client again from its own config and base leaves the base unchanged.
  for (const auto& c : cases) {
    auto client = UcClient(test::fast_config(), url::Url::parse(c.input).value());
    EXPECT_EQ(client.base_url().serialize(), c.built);
    EXPECT_EQ(UcClient(client.config(), client.base_url()).base_url(), client.base_url());
  }

  // The base URL's query and fragment do not reach a request.
  server().clear();
  // The query and fragment stay in the base, but the request target holds only the path.
  auto with_query = UcClient(test::fast_config(), url::Url::parse(server().url() + "?x=1#f").value());
  (void)DeleteCatalogBuilder{with_query, {.name = "c"}}.send(runtime);
  EXPECT_EQ(only_request(server().requests()).target, UcServer::target("catalogs/c"));
}

TEST(UcOperations, StartersFillNamesFromResourceClients) {
  auto client = server().client();
  ResourceClient<2> schema{{"c", "s"}, client};
  ResourceClient<3> table{{"c", "s", "t"}, client};
  // for_resource joins the resource client's name parts with dots into the chosen member.
  EXPECT_EQ(for_resource(schema, &UpdateSchemaRequest::full_name).request.full_name, "c.s");
  EXPECT_EQ(for_resource(table, &DeleteTableRequest::full_name).request.full_name, "c.s.t");
  // in_schema fills the catalog and schema names from the two parts.
  auto in = in_schema<CreateAgentRequest>(schema);
  EXPECT_EQ(in.request.catalog_name, "c");
  EXPECT_EQ(in.request.schema_name, "s");
  // for_policy fills the three policy names and leaves update_mask unset.
  auto policy = for_policy<UpdatePolicyRequest>(client, "table", "c.s.t", "p");
  EXPECT_EQ(policy.request.on_securable_type, "table");
  EXPECT_EQ(policy.request.on_securable_fullname, "c.s.t");
  EXPECT_EQ(policy.request.name, "p");
  EXPECT_FALSE(policy.request.update_mask.has_value());
}

}  // namespace
}  // namespace bcc::uc
