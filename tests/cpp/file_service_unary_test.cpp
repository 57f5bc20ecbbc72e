// How a unary call takes its reply apart, against scripted HTTP replies: the content type, the
// encoding, statuses and bodies that the real peer does not send.
#include <gtest/gtest.h>

#include "file_service/client/client.h"
#include "file_service_test_util.h"
#include "server_process.h"
#include "transport_fixture.h"

namespace bcc::file_service {
namespace {

using bcc::test::ScriptedServer;
using bcc::test::test_runtime;

// Builds a client whose base URL has both a path and a query; the target checked below shows that
// the path is kept and the query is not. Retries are made fast so that failing cases do not wait.
FilesServiceClient client_of(const ScriptedServer& server, std::optional<std::string> token = std::nullopt) {
  auto base = url::Url::parse(server.url("/files/?q=1"));
  auto client = token ? FilesServiceClient::with_token(*base, *token) : FilesServiceClient::create(*base);
  client->transport.retry = bcc::test::fast_retry();
  return std::move(*client);
}

// Turns either result into one string: "path" plus the path on success, or the error text on
// failure, so every case compares as text.
std::string outcome(const Expected<FileMetadata, RpcError>& result) {
  return result ? "path " + result->path : result.error().display_text();
}

// Each case is one scripted reply, served in order, one per call below. A reply with no body
// decodes to an empty message. Content types with parameters, or the protobuf name, pass; JSON is
// internal and other types unknown. Only identity encoding passes, and even an empty encoding is
// refused. A truncated body fails in decoding.
TEST(FileServiceUnary, ReplyHeadsAreCheckedBeforeTheBodyIsDecoded) {
  struct Case {
    const char* reply;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"status":200})", "path "},
      {R"({"status":204})", "path "},
      {R"({"headers":[["content-type","application/proto"]],"body_hex":"0a0161"})", "path a"},
      {R"({"headers":[["content-type","application/proto; charset=utf-8"]],"body_hex":"0a0161"})", "path a"},
      {R"({"headers":[["content-type","application/protobuf"]],"body_hex":"0a0161"})", "path a"},
      {R"({"headers":[["content-type","application/json"]],"body":"{}"})",
       "internal: unexpected content-type: application/json"},
      {R"({"headers":[["content-type","text/plain"]],"body":"hi"})", "unknown: unexpected content-type: text/plain"},
      {R"({"headers":[["content-encoding","identity"]],"body_hex":"0a0161"})", "path a"},
      {R"({"headers":[["content-encoding","gzip"]],"body_hex":"0a0161"})",
       "internal: unsupported compression encoding: gzip"},
      {R"({"headers":[["content-encoding",""]],"body_hex":"0a0161"})", "internal: unsupported compression encoding: "},
      {R"({"body_hex":"0a"})", "internal: failed to decode response: unexpected end of buffer"},
  };
  std::string script = "[";
  // Joins the replies into a JSON array with a comma before every reply but the first, since
  // script holds more than "[" only after the first.
  for (const Case& c : cases) script += std::string(script.size() > 1 ? "," : "") + c.reply;
  ScriptedServer server(script + "]");
  const FilesServiceClient client = client_of(server);
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(client.call<methods::kGetFileMetadata>(test_runtime(), {.path = "a"})), c.expected) << c.reply;
  }
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.target, "/files/bramblecrest.filesystem.v1.FilesService/GetFileMetadata");
  EXPECT_EQ(test::hex(request.body), "0A 01 61");
}

TEST(FileServiceUnary, RepliesWithoutAMessageAreStillDecoded) {
  // Three replies for methods without a reply message: an empty body counts as success, a
  // truncated one is a decode error, and the third body decodes without error.
  ScriptedServer server(R"([{"status":200},{"body_hex":"0a"},{"body_hex":"980605"}])");
  // An empty token still sends the authorization header, as "Bearer ".
  const FilesServiceClient client = client_of(server, "");
  EXPECT_EQ(client.call<methods::kDeleteFile>(test_runtime(), {}), std::nullopt);
  auto malformed = client.call<methods::kDeleteDirectory>(test_runtime(), {.path = "d"});
  ASSERT_TRUE(malformed);
  EXPECT_EQ(malformed->display_text(), "internal: failed to decode response: unexpected end of buffer");
  EXPECT_EQ(client.call<methods::kDeleteFile>(test_runtime(), {.path = "x"}), std::nullopt);
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.body, "");
  EXPECT_EQ(request.header("content-length"), "0");
  EXPECT_EQ(request.header("authorization"), "Bearer ");
}

TEST(FileServiceUnary, TransportFailuresAreUnavailable) {
  ScriptedServer server(R"([{"status":503,"body":"busy"}])");
  FilesServiceClient client = client_of(server);
  // One retry means two requests before the 503 surfaces as Unavailable.
  client.transport.retry.max_retries = 1;
  const std::string failure = outcome(client.call<methods::kGetFileMetadata>(test_runtime(), {}));
  EXPECT_TRUE(failure.starts_with("unavailable: request failed: Generic error: Error after 1 retries")) << failure;
  EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace bcc::file_service
