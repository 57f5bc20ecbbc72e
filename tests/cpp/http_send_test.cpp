/*
 * Drives send and send_raw against ScriptedServer, which answers each request from a JSON script
 * of statuses, bodies, headers and actions such as reset, close and cut, and records each request
 * it gets with its method, target, body, headers, connection number and arrival time. The tests
 * check the retry loop on server errors, dropped and refused connections and retry_timeout, the
 * mapping of client errors to HttpError kinds, redirects, which headers are sent, connection reuse
 * within one config, streamed bodies and concurrent use. DiagnosticCapture collects the retry
 * loop's log events so their count and text can be compared. fast_config gives the short 0.001
 * second back-off the messages show.
 */
#include <gtest/gtest.h>

#include "http/send.h"
#include "server_process.h"
#include "transport_fixture.h"

namespace bcc::http {
namespace {

using test::ScriptedServer;
using test::test_runtime;

// Returns the mapped HttpError form of a failure, not the raw SendFailure that send_raw gives. The
// method defaults to GET.
Expected<Response, HttpError> get(const HttpConfig& config, const std::string& url, const std::string& method = "GET") {
  return send(test_runtime(), config.request(method, url));
}

TEST(HttpSend, ServerErrorsAreRetriedUntilSuccessWithOneEventPerRetry) {
  // Three 503 replies and then a 200 make four requests, so three retries and one Info event for
  // each retry.
  ScriptedServer server(R"([{"status":503,"times":3},{"status":200,"body":"done"}])");
  test::DiagnosticCapture capture;
  auto reply = get(test::fast_config(), server.url("/thing"), "POST");
  ASSERT_TRUE(reply.has_value()) << reply.error().display_text();
  EXPECT_EQ(reply.value().status(), 200);
  EXPECT_EQ(reply.value().read_all().value(), "done");
  EXPECT_EQ(server.requests().size(), 4u);
  const auto events = capture.captured();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].level, Level::Info);
  EXPECT_EQ(events[0].target, "bramblecrest_http::retry");
  // The text shows fast_config's 0.001 second back-off, a retry limit of 10 and the server error
  // with its URL.
  EXPECT_EQ(events[0].message, "Encountered server error, backing off for 0.001 seconds, retry 1 of 10: HTTP server error "
                               "503 Service Unavailable for url (" + server.url("/thing") + ")");
  EXPECT_TRUE(events[2].message.find("retry 3 of 10") != std::string::npos);
}

TEST(HttpSend, ServerErrorEveryTimeEndsAfterElevenAttempts) {
  // The script's last entry keeps answering once the earlier ones are used up, so every request
  // here gets 503.
  ScriptedServer server(R"([{"status":503}])");
  auto config = test::fast_config();
  auto reply = send_raw(test_runtime(), config.request("GET", server.url()));
  ASSERT_FALSE(reply.has_value());
  const RetryError* retry = reply.error().retry_error();
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->kind(), RetryError::Kind::RequestFailed);
  EXPECT_EQ(retry->retries(), 10u);
  // The first attempt plus 10 retries makes 11 requests.
  EXPECT_EQ(server.requests().size(), 11u);
  // into_http_error turns RequestFailed into a Generic error whose text carries the retry count,
  // the elapsed time, max_retries, retry_timeout and the last source error.
  const HttpError mapped = std::move(reply).error().into_http_error();
  EXPECT_EQ(mapped.kind(), HttpError::Kind::Generic);
  EXPECT_TRUE(mapped.display_text().starts_with("Generic error: Error after 10 retries in ")) << mapped.display_text();
  EXPECT_TRUE(mapped.display_text().ends_with(", max_retries:10, retry_timeout:180s, source:HTTP server error 503 Service "
                                         "Unavailable for url (" + server.url() + ")"))
      << mapped.display_text();
}

TEST(HttpSend, RetryTimeoutStopsRetryingBeforeTheCount) {
  ScriptedServer server(R"([{"status":500}])");
  auto config = test::fast_config();
  // With a zero timeout the budget is already spent after the first failure, so no retry is made:
  // one request and zero retries.
  config.retry.retry_timeout = std::chrono::milliseconds(0);
  auto reply = get(config, server.url());
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().retry_error()->retries(), 0u);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpSend, ClientErrorIsNotRetriedAndCarriesItsBody) {
  // 404 is mapped to NotFound with the reply body appended, and it is sent only once because
  // client errors are not retried.
  ScriptedServer server(R"([{"status":404,"body":"{\"error_code\":\"NOT_FOUND\"}"}])");
  auto config = test::fast_config();
  auto reply = send(test_runtime(), config.request("DELETE", server.url()));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind(), HttpError::Kind::NotFound);
  EXPECT_EQ(reply.error().display_text(),
            "Object not found: Client error with status 404 Not Found: {\"error_code\":\"NOT_FOUND\"}");
  EXPECT_EQ(server.requests().size(), 1u);

  // The same failure through send_raw is a SendFailure of kind Retry holding a Client RetryError
  // with the status.
  auto raw = send_raw(test_runtime(), config.request("GET", server.url()));
  ASSERT_FALSE(raw.has_value());
  ASSERT_EQ(raw.error().kind(), SendFailure::Kind::Retry);
  EXPECT_EQ(raw.error().retry_error()->kind(), RetryError::Kind::Client);
  EXPECT_EQ(raw.error().retry_error()->status(), 404);
}

TEST(HttpSend, ClientErrorBodiesAreDecodedLossilyAndEmptyMeansNoBody) {
  struct Case {
    const char* script;
    HttpError::Kind kind;
    const char* display;
  } cases[] = {
      {R"([{"status":400,"body_hex":"61ff62e282"}])", HttpError::Kind::Generic,
       "Generic error: Client error with status 400 Bad Request: a\xef\xbf\xbd" "b\xef\xbf\xbd"},
      {R"([{"status":401}])", HttpError::Kind::Unauthenticated,
       "The operation lacked valid authentication credentials: Client error with status 401 Unauthorized: No Body"},
      {R"([{"status":418,"body":"short and stout"}])", HttpError::Kind::Generic,
       "Generic error: Client error with status 418 I'm a teapot: short and stout"},
      {R"([{"status":409}])", HttpError::Kind::AlreadyExists,
       "Object at location already exists: Client error with status 409 Conflict: No Body"},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.script);
    auto reply = get(test::fast_config(), server.url());
    ASSERT_FALSE(reply.has_value()) << c.script;
    EXPECT_EQ(reply.error().kind(), c.kind) << c.script;
    EXPECT_EQ(reply.error().display_text(), c.display);
  }
}

TEST(HttpSend, ResetBeforeOrWhileTheReplyArrivesIsRetriedForPost) {
  // A reset before the reply and two resets while the head is arriving give three transport
  // failures and four requests. The last request still carries the POST body, so the body is sent
  // again on each retry.
  ScriptedServer server(R"([{"action":"reset"},{"action":"reset_in_head","times":2},{"status":201,"body":"made"}])");
  test::DiagnosticCapture capture;
  auto reply = send(test_runtime(), test::fast_config().request("POST", server.url()).body("{}"));
  ASSERT_TRUE(reply.has_value()) << reply.error().display_text();
  EXPECT_EQ(reply.value().status(), 201);
  EXPECT_EQ(server.requests().size(), 4u);
  EXPECT_EQ(server.requests()[3].body, "{}");
  ASSERT_EQ(capture.captured().size(), 3u);
  EXPECT_TRUE(capture.captured()[0].message.starts_with(
      "Encountered transport error backing off for 0.001 seconds, retry 1 of 10: error sending request"))
      << capture.captured()[0].message;
}

// Sends a request that succeeds, so that its connection is kept alive for the next one.
void open_kept_alive_connection(const HttpConfig& config, const ScriptedServer& server) {
  // Reading the whole body ends the exchange, so the connection can be kept for the next request.
  auto reply = get(config, server.url());
  ASSERT_TRUE(reply.has_value()) << reply.error().display_text();
  ASSERT_TRUE(reply.value().read_all().has_value());
}

// A kept-alive connection the server drops after reading the request, before any byte of the
// reply: the HTTP client does not send the request again by itself; the retry loop does, after its
// first wait (the product's, 100 ms), over a new connection, reporting the failure as it would on
// a fresh connection.
TEST(HttpSend, ReusedConnectionLostBeforeTheReplyIsRetriedByTheRetryLoopAfterItsWait) {
  struct Case {
    const char* action;
    const char* failure;
  } cases[] = {
      {"reset", "Failure when receiving data from the peer: Recv failure: Connection reset by peer"},
      {"close", "Server returned nothing (no headers, no data): Empty reply from server"},
  };
  for (const auto& c : cases) {
    // The middle entry of the script is the case's action, so the dropped exchange is always the
    // second request.
    ScriptedServer server(R"([{"status":200},{"action":")" + std::string(c.action) +
                          R"("},{"status":201,"body":"made"}])");
    // The default config is used rather than fast_config so that the first back-off is the real
    // 0.1 seconds the gap check below relies on.
    auto config = default_http_config().value();
    open_kept_alive_connection(config, server);
    test::DiagnosticCapture capture;
    auto reply = send(test_runtime(), config.request("POST", server.url("/make")).body("{}"));
    ASSERT_TRUE(reply.has_value()) << c.action << ": " << reply.error().display_text();
    EXPECT_EQ(reply.value().read_all().value(), "made");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u) << c.action;
    // The dropped request went over the kept-alive connection opened by the first request.
    EXPECT_EQ(requests[1].connection, requests[0].connection) << c.action;
    EXPECT_EQ(requests[2].connection, requests[1].connection + 1) << c.action;  // none opened for nothing
    EXPECT_EQ(requests[2].body, "{}");
    // A gap of at least 100 ms shows that the resend came from the retry loop's wait and not from
    // an immediate resend by the client.
    EXPECT_GE(requests[2].received_at - requests[1].received_at, std::chrono::milliseconds(100)) << c.action;
    const auto events = capture.captured();
    ASSERT_EQ(events.size(), 1u) << c.action;
    EXPECT_EQ(events[0].message, "Encountered transport error backing off for 0.1 seconds, retry 1 of 10: "
                                 "error sending request for url (" + server.url("/make") + "): " + c.failure);
  }
}

TEST(HttpSend, ServerDroppingEveryRequestOnAKeptAliveConnectionGetsElevenAttempts) {
  // After the kept-alive 200, every request is reset. That is 1 request to open the connection
  // plus 11 attempts (one try and 10 retries).
  ScriptedServer server(R"([{"status":200},{"action":"reset"}])");
  auto config = test::fast_config();
  open_kept_alive_connection(config, server);
  auto reply = send(test_runtime(), config.request("GET", server.url()));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(server.requests().size(), 1u + 11u);
  const RetryError* retry = reply.error().retry_error();
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->retries(), 10u);
  EXPECT_TRUE(reply.error().display_text().starts_with("Generic error: Error after 10 retries in "));
  EXPECT_TRUE(reply.error().display_text().ends_with(
      "source:error sending request for url (" + server.url() +
      "): Failure when receiving data from the peer: Recv failure: Connection reset by peer"))
      << reply.error().display_text();
}

// Each redirect is a request of its own and is sent; a connection lost after one is retried from
// the start by the retry loop.
TEST(HttpSend, RedirectOnAKeptAliveConnectionIsFollowedAndALossAfterItRetriedFromTheStart) {
  // The 302 on the kept-alive connection is followed to /next, which is reset. The retry starts
  // again at /start on a new connection and is answered by the final 200.
  ScriptedServer server(
      R"([{"status":200},{"status":302,"headers":[["Location","/next"]]},{"action":"reset"},{"status":200,"body":"there"}])");
  auto config = test::fast_config();
  open_kept_alive_connection(config, server);
  auto reply = get(config, server.url("/start"));
  ASSERT_TRUE(reply.has_value()) << reply.error().display_text();
  EXPECT_EQ(reply.value().read_all().value(), "there");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].target, "/start");
  EXPECT_EQ(requests[2].target, "/next");
  EXPECT_EQ(requests[2].connection, requests[0].connection);
  EXPECT_EQ(requests[3].target, "/start");
  EXPECT_EQ(requests[3].connection, requests[0].connection + 1);
}

TEST(HttpSend, RefusedConnectionIsRetriedForPostUntilTheCountIsSpent) {
  int port;
  {
    ScriptedServer server;
    port = server.port();
  }
  auto config = test::fast_config();
  // With three retries allowed, the refused POST is tried four times, and the result reports 3
  // retries.
  config.retry.max_retries = 3;
  auto reply = send_raw(test_runtime(), config.request("POST", "http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_FALSE(reply.has_value());
  const RetryError* retry = reply.error().retry_error();
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->kind(), RetryError::Kind::RequestFailed);
  EXPECT_EQ(retry->retries(), 3u);
  EXPECT_TRUE(retry->display_text().find("source:error connecting for url") != std::string::npos) << retry->display_text();
}

TEST(HttpSend, SuccessfulReplyCutShortIsABodyErrorAndNotRetried) {
  // The headers of the 200 arrive, so send succeeds. The cut-short body then fails in read_all,
  // and the second script entry is never asked for because body errors are not retried.
  ScriptedServer server(R"([{"status":200,"body":"0123456789","action":"cut"},{"status":200,"body":"again"}])");
  auto reply = get(test::fast_config(), server.url());
  ASSERT_TRUE(reply.has_value());
  auto body = reply.value().read_all();
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().kind(), ClientError::Kind::Body);
  EXPECT_EQ(server.requests().size(), 1u);
}

// libcurl keeps the errno of a failed socket call in its handle for good, also when the transfer
// then succeeds (on another address of the host, say): a connection lost in one exchange must not
// show in the error of a later exchange on a reused handle.
TEST(HttpSend, FailureCarriesNoOperatingSystemErrorOfAnEarlierExchange) {
  // The second get is reset once and its retry succeeds on the same handle. The third get's
  // cut-short body must then report no leftover errno from that reset.
  ScriptedServer server(
      R"([{"status":200,"body":"first"},{"action":"reset"},{"status":200,"body":"second"},)"
      R"({"status":200,"body":"0123456789","action":"cut"}])");
  const auto config = test::fast_config();
  EXPECT_EQ(get(config, server.url()).value().read_all().value(), "first");
  EXPECT_EQ(get(config, server.url()).value().read_all().value(), "second");
  auto body = get(config, server.url()).value().read_all();
  ASSERT_FALSE(body.has_value());
  // CURLE_PARTIAL_FILE is libcurl's code for a transfer that ended before the announced size.
  EXPECT_EQ(body.error().curl_code(), CURLE_PARTIAL_FILE);
  EXPECT_EQ(body.error().os_errno(), 0) << body.error().display_text();
}

TEST(HttpSend, RedirectsAreFollowedAndABareOneIsAnError) {
  // The relative Location "/next" is resolved against the first URL, and reply.url() reports the
  // final URL.
  ScriptedServer followed(R"([{"status":302,"headers":[["Location","/next"]]},{"status":200,"body":"there"}])");
  auto reply = get(test::fast_config(), followed.url("/start"));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply.value().read_all().value(), "there");
  EXPECT_EQ(reply.value().url(), followed.url("/next"));
  ASSERT_EQ(followed.requests().size(), 2u);
  EXPECT_EQ(followed.requests()[1].target, "/next");

  // A 302 without Location is an error, not a reply.
  ScriptedServer bare(R"([{"status":302}])");
  auto failed = get(test::fast_config(), bare.url());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().display_text(),
            "Generic error: Received redirect without LOCATION, this normally indicates an incorrectly configured region");

  // A 304 is an error of kind NotModified, not a success.
  ScriptedServer not_modified(R"([{"status":304}])");
  auto unchanged = get(test::fast_config(), not_modified.url());
  ASSERT_FALSE(unchanged.has_value());
  EXPECT_EQ(unchanged.error().kind(), HttpError::Kind::NotModified);
}

TEST(HttpSend, TooManyRedirectsFail) {
  // Every request is redirected to /again, so 11 requests (the first plus 10 followed redirects)
  // are made before the request fails.
  ScriptedServer server(R"([{"status":307,"headers":[["Location","/again"]]}])");
  auto reply = get(test::fast_config(), server.url());
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(server.requests().size(), 11u);
  EXPECT_EQ(reply.error().kind(), HttpError::Kind::Generic);
}

TEST(HttpSend, AuthorizationIsNotForwardedToAnotherHost) {
  ScriptedServer target(R"([{"status":200}])");
  // The redirect points at a server on another port, so the bearer token from
  // fast_config("secret") must be dropped there. "<absent>" is what header() gives for a missing
  // header.
  ScriptedServer origin(R"([{"status":302,"headers":[["Location",")" + target.url("/moved") + R"("]]}])");
  auto reply = get(test::fast_config("secret"), origin.url());
  ASSERT_TRUE(reply.has_value()) << reply.error().display_text();
  EXPECT_EQ(origin.requests().at(0).header("authorization"), "Bearer secret");
  EXPECT_EQ(target.requests().at(0).header("authorization"), "<absent>");
}

TEST(HttpSend, RequestCarriesOnlyTheExpectedHeaders) {
  ScriptedServer server;
  auto reply = send(test_runtime(), test::fast_config().request("PUT", server.url("/a%20b?x=1")).header(
                                       "content-type", "application/json").body("[1]"));
  ASSERT_TRUE(reply.has_value());
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.method, "PUT");
  // The percent-encoded path and the query reach the server exactly as given.
  EXPECT_EQ(request.target, "/a%20b?x=1");
  EXPECT_EQ(request.body, "[1]");
  // Only accept is added by the client. No user-agent, no Expect header, and no authorization,
  // since this config has no token.
  EXPECT_EQ(request.header("accept"), "*/*");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_EQ(request.header("user-agent"), "<absent>");
  EXPECT_EQ(request.header("expect"), "<absent>");
  EXPECT_EQ(request.header("authorization"), "<absent>");
}

// Exchanges of every method and body one after another on one thread reuse one handle: each
// sends its own method, body and headers, nothing of the one before.
TEST(HttpSend, EachExchangeOnAReusedHandleSendsOnlyItsOwnRequest) {
  ScriptedServer server(R"([{"status":200,"body":"ok"}])");
  const auto config = test::fast_config();
  enum class Body { None, Bytes, Lent };
  struct Case {
    std::string method;
    Body body;
    std::string tag;  // sent as "x-case" when not empty
  } cases[] = {{"POST", Body::Bytes, "1"}, {"HEAD", Body::None, ""},  {"GET", Body::None, "3"},
               {"DELETE", Body::None, "3"}, {"PUT", Body::Bytes, ""}, {"POST", Body::Lent, "6"},
               {"GET", Body::None, ""},     {"POST", Body::None, ""}, {"PATCH", Body::Lent, "9"},
               {"GET", Body::None, "9"}};
  for (const auto& c : cases) {
    // The text must stay alive while the exchange runs, because LentBody reads from it instead of
    // owning a copy. The expected body below is "lent to " followed by the method.
    const std::string lent = "to " + c.method;  // lent while the exchange runs
    auto request = config.request(c.method, server.url());
    if (!c.tag.empty()) request.header("x-case", c.tag);
    if (c.body == Body::Bytes) request.body("bytes of " + c.method);
    if (c.body == Body::Lent) request.lent_body(std::make_shared<LentBody>("lent ", lent));
    auto reply = send(test_runtime(), std::move(request));
    ASSERT_TRUE(reply.has_value()) << c.method;
    // A HEAD reply has no body, so read_all gives an empty string for it.
    EXPECT_EQ(reply.value().read_all().value(), c.method == "HEAD" ? "" : "ok") << c.method;
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const Case& c = cases[i];
    const std::string body = c.body == Body::Bytes  ? "bytes of " + c.method
                             : c.body == Body::Lent ? "lent to " + c.method
                                                    : "";
    EXPECT_EQ(requests[i].method, c.method) << i;
    EXPECT_EQ(requests[i].body, body) << i;
    EXPECT_EQ(requests[i].header("x-case"), c.tag.empty() ? "<absent>" : c.tag) << i;
    // No content-type is added even when a body is sent, so no leftover from an earlier case can
    // show here.
    EXPECT_EQ(requests[i].header("content-type"), "<absent>") << i;
    // Every exchange went over the first connection, so the same handle and connection served all
    // ten cases.
    EXPECT_EQ(requests[i].connection, requests[0].connection) << i;
  }
}

TEST(HttpSend, NoContentIsASuccessWithAnEmptyBody) {
  ScriptedServer server(R"([{"status":204}])");
  auto reply = get(test::fast_config(), server.url());
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply.value().status(), 204);
  EXPECT_EQ(reply.value().read_all().value(), "");
}

TEST(HttpSend, BodyCanBeReadChunkByChunk) {
  // 3 << 20 is 3 MiB, large enough to come back in more than one chunk.
  const std::size_t size = 3 << 20;
  ScriptedServer server(R"([{"status":200,"body":"x","repeat":)" + std::to_string(size) + "}]");
  auto reply = get(test::fast_config(), server.url());
  ASSERT_TRUE(reply.has_value());
  std::size_t total = 0, chunks = 0;
  for (;;) {
    auto chunk = reply.value().next_chunk();
    ASSERT_TRUE(chunk.has_value());
    // A null chunk marks the end of the body. An error would have failed the has_value check
    // above.
    if (!chunk.value()) break;
    total += chunk.value()->size();
    ++chunks;
  }
  EXPECT_EQ(total, size);
  EXPECT_GT(chunks, 1u);
}

TEST(HttpSend, SlowReaderPausesTheTransferAndGetsTheWholeBody) {
  const std::size_t size = 12 << 20;
  // 12 MiB is sent as 16 bytes repeated size / 16 = 786432 times, so the last 16 bytes must be the
  // pattern.
  ScriptedServer server(R"([{"status":200,"body":"0123456789abcdef","repeat":)" + std::to_string(size / 16) + "}]");
  auto reply = get(test::fast_config(), server.url());
  ASSERT_TRUE(reply.has_value());
  // Sleeping before reading lets the transfer run ahead of the reader. The whole body must still
  // arrive intact.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto body = reply.value().read_all();
  ASSERT_TRUE(body.has_value());
  ASSERT_EQ(body.value().size(), size);
  EXPECT_EQ(body.value().substr(size - 16), "0123456789abcdef");
}

TEST(HttpSend, UrlWithoutHostFailsBeforeSending) {
  // A file URL is rejected by the request builder before anything is sent, and this is reported as
  // an HttpClientError.
  auto reply = get(test::fast_config(), "file:///tmp/x");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind(), HttpError::Kind::HttpClientError);
  EXPECT_EQ(reply.error().display_text(), "libcurl error: builder error: URL scheme is not allowed");
}

TEST(HttpSend, BearerTokensAreCheckedBeforeAnythingIsSent) {
  struct Case {
    std::string token;
    bool accepted;
  } cases[] = {{"", true},           {"a\tb", true},     {"caf\xc3\xa9", true}, {"a\nb", false},
               {"a\rb", false},      {std::string("a\0b", 3), false},           {"a\x7f", false}};
  for (const auto& c : cases) {
    ScriptedServer server;
    auto reply = get(test::fast_config(c.token), server.url());
    ASSERT_EQ(reply.has_value(), c.accepted) << c.token;
    if (c.accepted) {
      // An empty token is still sent, as "Bearer " with nothing after it.
      EXPECT_EQ(server.requests().at(0).header("authorization"), "Bearer " + c.token);
    } else {
      EXPECT_EQ(reply.error().kind(), HttpError::Kind::InvalidHeader);
      EXPECT_EQ(reply.error().display_text(), "Invalid HTTP header value: failed to parse header value");
      EXPECT_EQ(reply.error().debug_string(), "InvalidHeader(InvalidHeaderValue)");
      // A rejected token fails before any connection is made, so the server records nothing.
      EXPECT_TRUE(server.requests().empty());
    }
  }
}

TEST(HttpSend, CopiesOfOneConfigShareAPoolAndSeparateConfigsDoNot) {
  ScriptedServer server(R"([{"status":200,"body":"x"}])");
  auto first = test::fast_config();
  // A copy shares the original's connection pool, while a separately made config gets its own. The
  // connection numbers below show this.
  auto copy = first;
  auto second = test::fast_config();
  for (const auto* config : {&first, &copy, &second}) {
    auto reply = get(*config, server.url());
    ASSERT_TRUE(reply.has_value());
    ASSERT_TRUE(reply.value().read_all().has_value());
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].connection, requests[1].connection);
  EXPECT_NE(requests[1].connection, requests[2].connection);
}

TEST(HttpSend, ManyThreadsSendAtOnce) {
  ScriptedServer server(R"([{"status":200,"body":"ok"}])");
  const auto config = test::fast_config();
  std::vector<std::thread> threads;
  std::atomic<int> successes{0};
  // 8 threads times 10 requests gives the 80 successes expected below.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        auto reply = get(config, server.url());
        if (reply && reply.value().read_all().value() == "ok") ++successes;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(successes.load(), 80);
}

}  // namespace
}  // namespace bcc::http
