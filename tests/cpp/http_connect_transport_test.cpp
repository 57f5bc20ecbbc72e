/*
 * Tests connect_transport_send, which sends a request built from an HttpConfig and returns the
 * reply with its status, headers and a readable body, retrying on failure. Its errors carry a kind
 * that separates HTTP failures, request-building failures and body failures. LentBody joins an
 * owned head with borrowed bytes and is read by offset. It refuses reads once end_loan is called,
 * and is sent whole again on a redirect or retry.
 */
#include <gtest/gtest.h>

#include "http/connect_transport.h"
#include "server_process.h"
#include "transport_fixture.h"

namespace bcc::http {
namespace {

using test::ScriptedServer;
using test::test_runtime;

// A request as the RPC client builds it, with `body` as its whole body.
HttpRequestBuilder rpc_request(const HttpConfig& config, const std::string& uri, std::string body) {
  auto request = config.request("POST", uri);
  // Only the content type and Connect version are set here; authorization comes from the config's
  // token.
  request.header("content-type", "application/proto").header("connect-protocol-version", "1").body(std::move(body));
  return request;
}

TEST(ConnectTransport, UnaryExchangeSendsTheBodyAndStreamsTheReply) {
  ScriptedServer server(R"([{"status":200,"headers":[["content-type","application/proto"]],"body":"reply"}])");
  auto reply =
      connect_transport_send(test_runtime(), rpc_request(test::fast_config("tok"), server.url("/svc/Method"), "abcd"));
  ASSERT_TRUE(reply.has_value()) << reply.error().display_text();
  EXPECT_EQ(reply.value().status(), 200);
  EXPECT_EQ(reply.value().header("content-type"), "application/proto");
  EXPECT_EQ(reply.value().read_all().value(), "reply");
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/svc/Method");
  EXPECT_EQ(request.body, "abcd");
  EXPECT_EQ(request.header("authorization"), "Bearer tok");
  ASSERT_GE(request.headers.size(), 2u);
  EXPECT_EQ(request.header("connect-protocol-version"), "1");
}

TEST(ConnectTransport, EmptyBodyIsSentEmpty) {
  ScriptedServer server;
  // An empty body still goes out with content-length 0.
  ASSERT_TRUE(connect_transport_send(test_runtime(), rpc_request(test::fast_config(), server.url(), "")).has_value());
  EXPECT_EQ(server.requests().at(0).body, "");
  EXPECT_EQ(server.requests().at(0).header("content-length"), "0");
}

TEST(ConnectTransport, BodyErrorNamesTheRequestBodyAndHasItsCauseAsSource) {
  const auto error = ConnectTransportError::body(SharedError(std::make_shared<const MessageError>("stream broke")));
  EXPECT_EQ(error.kind(), ConnectTransportError::Kind::Body);
  EXPECT_EQ(error.display_text(), "failed to read request body: stream broke");
  EXPECT_EQ(error.source()->display_text(), "stream broke");
}

// With the default ten retries, a 503 costs 11 requests before failing with kind Http.
TEST(ConnectTransport, FailuresAreMappedLikeAnyRequest) {
  ScriptedServer server(R"([{"status":503}])");
  auto retried = connect_transport_send(test_runtime(), rpc_request(test::fast_config(), server.url(), "x"));
  ASSERT_FALSE(retried.has_value());
  EXPECT_EQ(retried.error().kind(), ConnectTransportError::Kind::Http);
  EXPECT_TRUE(retried.error().display_text().starts_with("Generic error: Error after 10 retries"));
  EXPECT_EQ(server.requests().size(), 11u);

  // A token containing a newline is not a valid header value.
  auto bad_token = connect_transport_send(test_runtime(), rpc_request(test::fast_config("a\nb"), server.url(), ""));
  ASSERT_FALSE(bad_token.has_value());
  EXPECT_EQ(bad_token.error().display_text(), "Invalid HTTP header value: failed to parse header value");
  EXPECT_EQ(bad_token.error().debug_string(), "Http(InvalidHeader(InvalidHeaderValue))");

  auto unparsable = connect_transport_send(test_runtime(), rpc_request(test::fast_config(), "no scheme", ""));
  ASSERT_FALSE(unparsable.has_value());
  EXPECT_EQ(unparsable.error().kind(), ConnectTransportError::Kind::Build);
  EXPECT_TRUE(unparsable.error().display_text().starts_with("failed to build request: builder error: invalid URL"));
  // Neither the bad token nor the bad URL reached the server, since the request count is still 11.
  EXPECT_EQ(server.requests().size(), 11u);
}

// The head "head:" and the ten lent bytes make 15. Each read fills at most six bytes from the
// offset, so offset 3 spans both parts, offset 12 gets the last three bytes and offset 15 gets
// none. After end_loan every read fails.
TEST(ConnectTransport, LentBodyIsReadAcrossItsPartsUntilTheLoanEnds) {
  const std::string lent = "0123456789";
  LentBody body("head:", lent);
  EXPECT_EQ(body.size(), 15u);
  const std::pair<std::uint64_t, std::string> cases[] = {{0, "head:0"}, {3, "d:0123"}, {5, "012345"}, {12, "789"}, {15, ""}};
  for (const auto& [offset, expected] : cases) {
    char out[6];
    const auto read = body.read(offset, out);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(std::string(out, *read), expected) << offset;
  }
  body.end_loan();
  char out[6];
  EXPECT_FALSE(body.read(0, out).has_value());
}

// A lent body is sent again from its start when libcurl follows a redirect and when the
// request goes out again after a reset connection.
TEST(ConnectTransport, LentBodyIsSentWholeAfterRedirectAndRetry) {
  // A 307 keeps the POST and its body, and the reset makes the request go out a third time, so
  // each of the three requests must carry the whole body.
  ScriptedServer server(
      R"([{"status":307,"headers":[["Location","/again"]]},{"action":"reset"},{"status":200,"body":"done"}])");
  const std::string lent(200'000, 'x');
  auto request = rpc_request(test::fast_config(), server.url("/first"), "");
  request.lent_body(std::make_shared<LentBody>("head", lent));
  auto reply = connect_transport_send(test_runtime(), std::move(request));
  ASSERT_TRUE(reply.has_value()) << reply.error().display_text();
  EXPECT_EQ(reply.value().read_all().value(), "done");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& sent : requests) {
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, "head" + lent);
  }
}

}  // namespace
}  // namespace bcc::http
