// Temporary credentials of `UcClient` against the fake server: lookups, credential bodies,
// filled URLs, identifiers, the model-version name check, and the credential reply forms.

#include <gtest/gtest.h>

#include "uc/client/operations.h"
#include "uc/client/temporary_credentials.h"
#include "uc_server_fixture.h"

namespace bcc::uc {
namespace {

using test::UcServer;

// All tests share one server process, so its script and recorded requests persist between cases.
// Each scenario calls clear() first.
UcServer& server() { return test::uc_server(); }

// Uppercase on purpose: the parsed id prints in lowercase, while the credential request body
// repeats the text as the lookup returned it.
constexpr const char* kTableId = "67E55044-10B1-426F-9247-BB680E5FE0C8";

// One request the server should have recorded. target is relative and is prefixed with the base
// path before comparison.
struct Sent {
  std::string method;
  std::string target;  // below the base path
  std::string body;
};

// Requests must match in count and order. A JSON content type is expected only when a body was
// sent; otherwise the header reads "<absent>".
void expect_sent(const std::vector<Sent>& expected) {
  auto requests = server().requests();
  ASSERT_EQ(requests.size(), expected.size());
  for (std::size_t index = 0; index < expected.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(requests[index].method, expected[index].method);
    EXPECT_EQ(requests[index].target, UcServer::target(expected[index].target));
    EXPECT_EQ(requests[index].body, expected[index].body);
    EXPECT_EQ(requests[index].header("content-type"), expected[index].body.empty() ? "<absent>" : "application/json");
  }
}

// reply is a bare list of JSON members, such as "status":403 or "json":{...}, spliced after method
// and path into one script object.
void script_credential(const std::string& path, const std::string& reply) {
  server().script(R"({"method":"POST","path":")" + path + R"(",)" + reply + "}");
}

// The body carries url and the operation name. dry_run appears only when given, with false written
// out.
TEST(UcTemporaryCredentials, PathCredentials) {
  auto client = server().client();
  auto& runtime = test::test_runtime();
  struct Case {
    PathOperation operation;
    std::optional<bool> dry_run;
    std::string body;
  };
  const Case cases[] = {
      {PathOperation::kRead, std::nullopt, R"({"url":"s3://bucket/dir/file","operation":"PATH_READ"})"},
      {PathOperation::kReadWrite, true, R"({"url":"s3://bucket/dir/file","operation":"PATH_READ_WRITE","dry_run":true})"},
      {PathOperation::kCreateTable, false,
       R"({"url":"s3://bucket/dir/file","operation":"PATH_CREATE_TABLE","dry_run":false})"},
  };
  for (const auto& c : cases) {
    server().clear();
    // The reply's url is empty, so credential.url stays "" while vended->url is the parsed request
    // URL.
    script_credential("temporary-path-credentials", R"("json":{"url":"","expiration_time":7})");
    auto vended = client.temporary_path_credential(runtime, "s3://bucket/dir/file", c.operation, c.dry_run);
    ASSERT_TRUE(vended.has_value()) << vended.error().display_text();
    EXPECT_EQ(vended->url.serialize(), "s3://bucket/dir/file");
    EXPECT_EQ(vended->credential.url, "");
    EXPECT_EQ(vended->credential.expiration_time, 7);
    expect_sent({{"POST", "temporary-path-credentials", c.body}});
  }

  server().clear();
  // A scheme-less path and a file URL are both refused with RequestError, and the empty request
  // list shows nothing was sent.
  for (const char* path : {"bucket/dir", "file:///x"}) {
    auto refused = client.temporary_path_credential(runtime, path, PathOperation::kRead, std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), uc_client::Error::Kind::RequestError);
  }
  EXPECT_TRUE(server().requests().empty());

  // Rejected credential requests are read from the reply.
  struct Rejection {
    std::string reply;
    std::string display;
  };
  // A known error_code gets a readable text ("Permission denied"). A non-JSON body shows an empty
  // code in brackets followed by the raw body. The 503 and 304 replies display an empty code and
  // message.
  const Rejection rejections[] = {
      {R"("status":403,"json":{"error_code":"PERMISSION_DENIED","message":"m"})", "API error: Permission denied: m"},
      {R"("status":400,"body":"not json")", "API error: API error 400: [] not json"},
      {R"("status":503,"times":null,"json":{"error_code":"TEMPORARILY_UNAVAILABLE","message":"m"})",
       "API error: API error 503: [] "},
      {R"("status":304)", "API error: API error 304: [] "},
  };
  for (const auto& rejection : rejections) {
    SCOPED_TRACE(rejection.reply);
    server().clear();
    script_credential("temporary-path-credentials", rejection.reply);
    auto rejected = client.temporary_path_credential(runtime, "s3://b/p", PathOperation::kRead, std::nullopt);
    ASSERT_FALSE(rejected.has_value());
    EXPECT_EQ(rejected.error().display_text(), rejection.display);
  }
  server().clear();
}

// Table credentials take two requests: a GET for table_id and storage_location, then a POST keyed
// by the id. The empty credential url is filled from storage_location.
TEST(UcTemporaryCredentials, TableAndVolumeCredentials) {
  auto client = server().client();
  auto& runtime = test::test_runtime();
  server().clear();
  server().script(std::string(R"({"method":"GET","path":"tables/main.default.t","json":{"table_id":")") + kTableId +
                  R"(","storage_location":"s3://b/t"}})");
  script_credential("temporary-table-credentials", R"("json":{"url":"","aws_temp_credentials":{"access_key_id":"a"}})");
  auto table = client.temporary_table_credential(runtime, "main.default.t", TableOperation::kReadWrite);
  ASSERT_TRUE(table.has_value()) << table.error().display_text();
  EXPECT_EQ(table->id.to_string(), "67e55044-10b1-426f-9247-bb680e5fe0c8");
  EXPECT_EQ(table->credential.url, "s3://b/t");
  ASSERT_NE(table->credential.aws_temp_credentials(), nullptr);
  // The lookup adds three query flags, all false.
  expect_sent({{"GET",
                "tables/main.default.t?include_delta_metadata=false&include_browse=false&include_manifest_capabilities=false",
                ""},
               {"POST", "temporary-table-credentials",
                std::string(R"({"table_id":")") + kTableId + R"(","operation":"READ_WRITE"})"}});

  server().clear();
  // A volume id without hyphens is accepted and sent unchanged.
  server().script(R"({"method":"GET","path":"volumes/main.default.v","json":{"volume_id":"67e5504410b1426f9247bb680e5fe0c8"}})");
  script_credential("temporary-volume-credentials", R"("json":{"url":"s3://x"})");
  auto volume = client.temporary_volume_credential(runtime, "main.default.v", VolumeOperation::kWrite);
  ASSERT_TRUE(volume.has_value()) << volume.error().display_text();
  EXPECT_EQ(volume->credential.url, "s3://x");
  expect_sent({{"GET", "volumes/main.default.v?include_browse=false", ""},
               {"POST", "temporary-volume-credentials",
                R"({"volume_id":"67e5504410b1426f9247bb680e5fe0c8","operation":"WRITE_VOLUME"})"}});

  // No id: refused before the credential request.
  server().clear();
  // The lookup reply has no table_id, so id parsing fails on an empty string ("found 0") and only
  // the GET is sent.
  server().script(R"({"method":"GET","path":"tables/t","json":{"storage_location":"s3://b/t"}})");
  auto no_id = client.temporary_table_credential(runtime, "t", TableOperation::kRead);
  ASSERT_FALSE(no_id.has_value());
  EXPECT_EQ(no_id.error().common_error().kind(), uc_proto::Error::Kind::InvalidIdentifier);
  EXPECT_EQ(no_id.error().display_text(), "Common Error: Invalid identifier: invalid length: found 0");
  EXPECT_EQ(server().requests().size(), 1u);

  // A failed lookup ends the operation with its error.
  server().clear();
  // Nothing is scripted for this volume, so the lookup returns NotFound and no credential request
  // follows.
  auto missing = client.temporary_volume_credential(runtime, "c.s.missing", VolumeOperation::kRead);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().api_error().kind(), uc_client::ApiError::Kind::NotFound);
  EXPECT_EQ(server().requests().size(), 1u);
}

// full_name splits into three parts on dots. Empty parts are left out of the body: "a..c" has no
// schema_name. version is sent as text and left out at 0.
TEST(UcTemporaryCredentials, ModelVersionCredentials) {
  auto client = server().client();
  auto& runtime = test::test_runtime();
  struct Case {
    std::string full_name;
    std::int64_t version;
    ModelVersionOperation operation;
    std::string lookup;
    std::string body;
  };
  const Case cases[] = {
      {"main.default.my_model", 3, ModelVersionOperation::kRead, "models/main.default.my_model/versions/3",
       R"({"catalog_name":"main","schema_name":"default","model_name":"my_model","version":"3","operation":"READ_MODEL_VERSION"})"},
      {"a..c", 0, ModelVersionOperation::kReadWrite, "models/a..c/versions/0",
       R"({"catalog_name":"a","model_name":"c","operation":"READ_WRITE_MODEL_VERSION"})"},
      {"a.b.", -2, ModelVersionOperation::kRead, "models/a.b./versions/-2",
       R"({"catalog_name":"a","schema_name":"b","version":"-2","operation":"READ_MODEL_VERSION"})"},
      {"..", 1, ModelVersionOperation::kRead, "models/../versions/1",
       R"({"version":"1","operation":"READ_MODEL_VERSION"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full_name);
    server().clear();
    script_credential("temporary-model-version-credentials", R"("json":{"url":""})");
    auto vended = client.temporary_model_version_credential(runtime, c.full_name, c.version, c.operation);
    // Here only the POST is sent, and the call still succeeds.
    if (c.full_name == "..") {
      // ".." cannot be a path segment: the lookup is refused, which only costs the url.
      ASSERT_TRUE(vended.has_value());
      expect_sent({{"POST", "temporary-model-version-credentials", c.body}});
      continue;
    }
    ASSERT_TRUE(vended.has_value()) << vended.error().display_text();
    EXPECT_EQ(vended->url, "");
    expect_sent({{"GET", c.lookup, ""}, {"POST", "temporary-model-version-credentials", c.body}});
  }

  server().clear();
  // Names without exactly three parts are refused before any request.
  for (const char* name : {"a.b", "abc", "", "a.b.c.d"}) {
    auto refused = client.temporary_model_version_credential(runtime, name, 1, ModelVersionOperation::kRead);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display_text(),
              "Common Error: Invalid Argument: full_name must be a three-level catalog.schema.model name");
  }
  EXPECT_TRUE(server().requests().empty());

  // The looked-up storage location fills an empty url.
  server().clear();
  // The looked-up storage_location replaces the empty url of the credential reply.
  server().script(R"({"method":"GET","path":"models/c.s.m/versions/1","json":{"storage_location":"s3://m/1"}})");
  script_credential("temporary-model-version-credentials", R"("json":{"url":""})");
  auto filled = client.temporary_model_version_credential(runtime, "c.s.m", 1, ModelVersionOperation::kRead);
  ASSERT_TRUE(filled.has_value());
  EXPECT_EQ(filled->url, "s3://m/1");

  // An error_code without a readable text, such as "X", is shown in brackets with the message.
  script_credential("temporary-model-version-credentials", R"("status":403,"json":{"error_code":"X","message":"m"})");
  auto denied = client.temporary_model_version_credential(runtime, "c.s.m", 1, ModelVersionOperation::kRead);
  ASSERT_FALSE(denied.has_value());
  EXPECT_EQ(denied.error().display_text(), "API error: API error 403: [X] m");
}

// Checks how credential reply bodies are read. A repeated key keeps its last value, and a null
// oneof member is ignored. A camelCase key selects nothing. Two members set, a non-object, an
// empty body or trailing text each give a Malformed response error.
TEST(UcTemporaryCredentials, CredentialReplyForms) {
  auto client = server().client();
  auto& runtime = test::test_runtime();
  struct Case {
    std::string body;
    std::string outcome;  // the url, or the error's display text
  };
  const Case cases[] = {
      {R"({"url":"a","url":"b"})", "b"},
      {R"({"aws_temp_credentials":{"access_key_id":"k"},"azure_aad":null,"url":"u"})", "u"},
      {R"({"awsTempCredentials":{"access_key_id":"k"}})", ""},
      {R"({"aws_temp_credentials":{},"gcp_oauth_token":{}})",
       "Malformed response: multiple oneof fields set for 'credentials'"},
      {"[]", "Malformed response: invalid type: sequence, expected struct TemporaryCredential"},
      {"null", "Malformed response: invalid type: null, expected struct TemporaryCredential"},
      {"", "Malformed response: EOF while parsing a value at line 1 column 0"},
      {R"({"url":"u"} x)", "Malformed response: trailing characters at line 1 column 13"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server().clear();
    // script_body serves the raw text, so bodies that are not valid JSON can be tested, which the
    // "json" member of script_credential cannot express.
    server().script_body("POST", "temporary-path-credentials", c.body);
    auto vended = client.temporary_path_credential(runtime, "s3://b/p", PathOperation::kRead, std::nullopt);
    // Compares the url on success and the error text on failure against one expected string.
    EXPECT_EQ(vended ? vended->credential.url : vended.error().display_text(), c.outcome);
    if (vended && c.body.starts_with("{\"aws_temp")) {
      EXPECT_NE(vended->credential.aws_temp_credentials(), nullptr);
    }
    if (vended && c.body.starts_with("{\"awsTemp")) {
      EXPECT_EQ(vended->credential.credentials_case(), TemporaryCredential::CredentialsCase::kNone);
    }
  }
}

// Only an empty url is replaced, and only by a non-empty storage location. An absent or empty
// location leaves it empty, and a set url is kept.
TEST(UcTemporaryCredentials, FillCredentialUrl) {
  struct Case {
    std::string url;
    std::optional<std::string_view> storage_location;
    std::string filled;
  };
  const Case cases[] = {
      {"", "s3://b/t", "s3://b/t"},
      {"s3://x", "s3://b/t", "s3://x"},
      {"", "", ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    TemporaryCredential credential;
    credential.url = c.url;
    fill_credential_url(credential, c.storage_location);
    EXPECT_EQ(credential.url, c.filled);
  }
}

}  // namespace
}  // namespace bcc::uc
