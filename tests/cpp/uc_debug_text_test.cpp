/*
 * Checks the text debug_string gives for Unity Catalog records. Fields appear in order as name:
 * value, with absent optionals as None, set ones as Some(...), unset message fields as
 * MessageField::Unset, unnamed enumeration numbers as Unknown(n), and strings escaped. Fields that
 * can hold secrets print [REDACTED] whether set or not, so records differing only in those fields
 * print the same. Passing true puts each field on its own indented line.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/schema/debug_text.h"
#include "uc/proto/records.gen.h"

namespace bcc::uc {
namespace {

using schema::debug_string;

TEST(UcDebugText, ConnectionShowsOptionKeysOnly) {
  Connection connection{.name = "main",
                        .connection_type = ConnectionType::kPostgresql,
                        .comment = "dev\nprod",
                        .options = {{"port", "5432"}},
                        .read_only = true,
                        .full_name = "main",
                        .created_at = 120};
  // Option keys are shown, but their values are redacted. The newline in comment is escaped, and
  // the optional created_at prints as Some(120) while the unset connection_id prints None.
  EXPECT_EQ(debug_string(connection),
            "Connection { name: \"main\", connection_id: None, connection_type: POSTGRESQL, "
            "comment: Some(\"dev\\nprod\"), owner: None, options: {\"port\": [REDACTED]}, properties: {}, "
            "read_only: true, url: None, full_name: \"main\", created_at: Some(120), created_by: None, "
            "updated_at: None, updated_by: None }");
}

TEST(UcDebugText, WorkedExamples) {
  AzureServicePrincipal principal{.directory_id = "dev", .application_id = "prod"};
  principal.set_client_secret("hunter2");
  // The oneof prints which case is set, with a client secret's value redacted.
  EXPECT_EQ(debug_string(principal),
            "AzureServicePrincipal { directory_id: \"dev\", application_id: \"prod\", "
            "credential: Some(ClientSecret([REDACTED])) }");
  // Setting another case replaces the secret. A federated token file path is not secret, so it is
  // printed in full.
  principal.set_federated_token_file("/var/token");
  EXPECT_EQ(debug_string(principal),
            "AzureServicePrincipal { directory_id: \"dev\", application_id: \"prod\", "
            "credential: Some(FederatedTokenFile(\"/var/token\")) }");
  principal.clear_credential();
  EXPECT_EQ(debug_string(principal),
            "AzureServicePrincipal { directory_id: \"dev\", application_id: \"prod\", credential: None }");

  TagPolicy policy{.tag_key = "email", .values = {Value{.name = "host"}, Value{.name = "port"}}};
  EXPECT_EQ(debug_string(policy),
            "TagPolicy { tag_key: \"email\", description: None, values: [Value { name: \"host\" }, "
            "Value { name: \"port\" }], id: None, created_at: None, updated_at: None }");

  // In a default record the required role_arn prints "" and optional fields print None. The two
  // secret fields print [REDACTED] even though they are empty.
  EXPECT_EQ(debug_string(AwsIamRoleConfig()),
            "AwsIamRoleConfig { role_arn: \"\", region: None, access_key_id: None, secret_access_key: [REDACTED], "
            "session_token: [REDACTED], external_id: None }");

  TemporaryCredential credential{.expiration_time = 5, .url = "s3://b"};
  credential.set_azure_aad(AzureAad{.aad_token = "token"});
  // A secret inside a set oneof case stays redacted, while the case names around it are shown.
  EXPECT_EQ(debug_string(credential),
            "TemporaryCredential { expiration_time: 5, url: \"s3://b\", "
            "credentials: Some(AzureAad(AzureAad { aad_token: [REDACTED] })) }");
}

TEST(UcDebugText, SecretsAreHiddenWhetherSetOrNot) {
  Credential bare{.name = "c"};
  Credential full = bare;
  full.azure_service_principal = AzureServicePrincipal{.directory_id = "d"};
  full.azure_managed_identity = AzureManagedIdentity{};
  full.azure_storage_key = AzureStorageKey{.account_key = "k"};
  full.aws_iam_role = AwsIamRoleConfig{.secret_access_key = "s"};
  full.databricks_gcp_service_account = DatabricksGcpServiceAccount{};
  std::string hidden =
      "azure_service_principal: [REDACTED], azure_managed_identity: [REDACTED], azure_storage_key: [REDACTED], "
      "aws_iam_role: [REDACTED], databricks_gcp_service_account: [REDACTED] }";
  // bare has every credential member absent, yet each prints [REDACTED], so setting them in full
  // changes nothing in the text.
  EXPECT_TRUE(debug_string(bare).ends_with(hidden)) << debug_string(bare);
  EXPECT_EQ(debug_string(full), debug_string(bare));

  Provider provider{.name = "p"};
  std::string unset = debug_string(provider);
  provider.recipient_profile_str = "{\"bearerToken\": \"t\"}";
  // Setting recipient_profile_str leaves the text unchanged, since the field prints [REDACTED]
  // either way.
  EXPECT_EQ(debug_string(provider), unset);
  EXPECT_NE(unset.find("recipient_profile_str: [REDACTED]"), std::string::npos);

  Secret secret{.name = "s", .keys = {"user"}, .values = {{"user", "pw"}}};
  EXPECT_TRUE(debug_string(secret).starts_with(
      "Secret { name: \"s\", id: None, keys: [\"user\"], version: 0, values: [REDACTED], "));

  AwsTemporaryCredentials a{.access_key_id = "AK", .secret_access_key = "x", .session_token = "y"};
  AwsTemporaryCredentials b = a;
  b.session_token = "z";
  // The two records compare unequal because of session_token, but their debug texts match.
  EXPECT_NE(a, b);
  EXPECT_EQ(debug_string(a), debug_string(b));
  EXPECT_EQ(debug_string(a),
            "AwsTemporaryCredentials { access_key_id: \"AK\", access_point: \"\", secret_access_key: [REDACTED], "
            "session_token: [REDACTED] }");
}

TEST(UcDebugText, ValueForms) {
  Table table{.table_type = static_cast<TableType>(17)};
  std::string text = debug_string(table);
  // The number 17 has no name in TableType, so it prints as Unknown(17). An empty repeated field
  // prints [] and an empty map prints {}.
  EXPECT_NE(text.find("table_type: Unknown(17)"), std::string::npos) << text;
  EXPECT_NE(text.find("columns: [], "), std::string::npos);
  EXPECT_NE(text.find("view_dependencies: MessageField::Unset, "), std::string::npos);
  EXPECT_NE(text.find("properties: {}, "), std::string::npos);
  // Assigning even an empty DependencyList switches the field from Unset to Set(...).
  table.view_dependencies = DependencyList();
  EXPECT_NE(debug_string(table).find("view_dependencies: MessageField::Set(DependencyList { dependencies: [] }), "),
            std::string::npos);

  Catalog catalog{.owner = "", .catalog_type = static_cast<CatalogType>(-3)};
  text = debug_string(catalog);
  // An owner holding empty text prints Some(""), which is distinct from None. An optional
  // enumeration with an unnamed value nests as Some(Unknown(-3)).
  EXPECT_NE(text.find("owner: Some(\"\"), "), std::string::npos) << text;
  EXPECT_NE(text.find("catalog_type: Some(Unknown(-3)), "), std::string::npos) << text;

  Dependency dependency;
  dependency.set_function(FunctionDependency{.function_full_name = "a.b.\"f\""});
  EXPECT_EQ(debug_string(dependency),
            "Dependency { dependency: Some(Function(FunctionDependency { function_full_name: \"a.b.\\\"f\\\"\" })) }");

  Column column{.name = "\u00e9\u00a0\u0301\t'"};
  EXPECT_TRUE(debug_string(column).starts_with("Column { name: \"\u00e9\\u{a0}\\u{301}\\t'\", ")) << debug_string(column);

  DataObject object{.history_data_sharing_status = HistoryStatus::kDisabled};
  EXPECT_NE(debug_string(object).find("history_data_sharing_status: Some(DISABLED)"), std::string::npos);

  RecipientToken token{.activation_url = "https://example.com/activate/secret"};
  EXPECT_EQ(debug_string(token),
            "RecipientToken { id: \"\", created_at: 0, created_by: \"\", activation_url: [REDACTED], "
            "expiration_time: 0, updated_at: 0, updated_by: \"\" }");
  // Unknown fields never appear in the text. After the URL is cleared, the token prints the same
  // as a default one.
  token.activation_url.clear();
  token.unknown_fields.push_back({.number = 9, .kind = proto::UnknownField::Kind::Varint, .scalar = 1});
  EXPECT_EQ(debug_string(token), debug_string(RecipientToken()));
}

TEST(UcDebugText, AlternateFormPutsFieldsOnLines) {
  EXPECT_EQ(debug_string(MatchColumn{.alias = "a", .condition = "c"}, true),
            "MatchColumn {\n    alias: \"a\",\n    condition: \"c\",\n}");
}

}  // namespace
}  // namespace bcc::uc
