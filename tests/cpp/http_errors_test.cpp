/*
 * Checks the HTTP layer's texts and policies: how durations and statuses print, and how retry and
 * client errors display and debug-print with passwords and tokens hidden. It also checks which
 * HttpError kind each retry failure maps to, the range of backoff delays and random draws, and
 * which transfer failures are retried. Most tests compare exact strings, so any change to a
 * message's wording shows up here.
 */
#include <gtest/gtest.h>

#include "http/backoff.h"
#include "http/config.h"
#include "http/duration.h"
#include "http/errors.h"
#include "http/retry.h"
#include "http/status.h"

namespace bcc::http {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(HttpTexts, DurationNotation) {
  // Durations print in the largest unit of s, ms, µs or ns that the value reaches, with a fraction
  // only as long as needed. For example, 1,500,000 ns is 1.5ms, while 1,000,001 ns keeps every
  // digit as 1.000001ms, and zero is 0ns.
  const std::pair<Duration, const char*> cases[] = {
      {seconds(180), "180s"},
      {milliseconds(2500), "2.5s"},
      {milliseconds(181500), "181.5s"},
      {seconds(1) + nanoseconds(1), "1.000000001s"},
      {milliseconds(100), "100ms"},
      {nanoseconds(1'500'000), "1.5ms"},
      {nanoseconds(1'000'001), "1.000001ms"},
      {nanoseconds(1'500), "1.5\u00b5s"},
      {nanoseconds(999), "999ns"},
      {nanoseconds(0), "0ns"},
  };
  for (const auto& [duration, text] : cases) EXPECT_EQ(duration_text(duration), text);
}

TEST(HttpTexts, StatusWithReasonPhrase) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(418), "418 I'm a teapot");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  // A status without a known reason phrase prints as <unknown status code>.
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(status_text(100), "100 Continue");
}

TEST(HttpTexts, RetryErrorDisplay) {
  EXPECT_EQ(RetryError::client(404, std::nullopt).display_text(), "Client error with status 404 Not Found: No Body");
  EXPECT_EQ(RetryError::server(500, "boom").display_text(),
            "Server error, body contains Error, with status 500 Internal Server Error: boom");
  const auto source = std::make_shared<const ClientError>(ClientError::status_error(503, "http://h/x"));
  // Ten retries out of ten over 181.5s with a 180s timeout. The display lists these values and
  // then the source's own text, and source() points to the same object.
  const auto failed = RetryError::request_failed(10, 10, milliseconds(181500), seconds(180), source);
  EXPECT_EQ(failed.display_text(),
            "Error after 10 retries in 181.5s, max_retries:10, retry_timeout:180s, source:" + source->display_text());
  EXPECT_EQ(failed.source(), source.get());
  EXPECT_EQ(RetryError::transport(std::make_shared<const HttpError>(HttpError::clock_error())).display_text(),
            "Transport error: System clock error: time is before Unix epoch");
}

// The password in the URL is replaced by [REDACTED] in both the display and debug text, and the
// secret appears in neither.
TEST(HttpTexts, ClientErrorsShowTheUrlWithoutItsPassword) {
  const ClientError errors[] = {
      ClientError::status_error(503, "http://alice:secret@h/x"),
      ClientError::transfer(ClientError::Kind::Connect, "http://alice:secret@h/x", 7, 111, "refused"),
  };
  for (const ClientError& error : errors) {
    EXPECT_NE(error.display_text().find(" for url (http://alice:[REDACTED]@h/x)"), std::string::npos);
    EXPECT_NE(error.debug_string().find("url: \"http://alice:[REDACTED]@h/x\""), std::string::npos);
    EXPECT_EQ((error.display_text() + error.debug_string()).find("secret"), std::string::npos);
  }
}

TEST(HttpTexts, ErrorFromRetryChoosesTheKindByStatus) {
  const auto status_failure = [](std::uint16_t status) {
    return RetryError::request_failed(1, 10, seconds(1), seconds(180),
                                      std::make_shared<const ClientError>(ClientError::status_error(status, "u")));
  };
  // The status picks the kind whether the error came as client or server, so 409 is AlreadyExists
  // even from server(). A request_failed error maps by its source's status, so 404 is NotFound and
  // 503 is Generic. Every mapping keeps the retry error with the same text.
  const std::pair<RetryError, HttpError::Kind> cases[] = {
      {RetryError::client(304, std::nullopt), HttpError::Kind::NotModified},
      {RetryError::client(401, std::nullopt), HttpError::Kind::Unauthenticated},
      {RetryError::client(402, std::nullopt), HttpError::Kind::Generic},
      {RetryError::client(403, std::nullopt), HttpError::Kind::PermissionDenied},
      {RetryError::client(404, std::nullopt), HttpError::Kind::NotFound},
      {RetryError::server(409, std::nullopt), HttpError::Kind::AlreadyExists},
      {RetryError::client(412, std::nullopt), HttpError::Kind::Precondition},
      {RetryError::bare_redirect(), HttpError::Kind::Generic},
      {status_failure(503), HttpError::Kind::Generic},
      {status_failure(404), HttpError::Kind::NotFound},
  };
  for (const auto& [retry, kind] : cases) {
    const HttpError mapped = error_from_retry(retry);
    EXPECT_EQ(mapped.kind(), kind) << retry.display_text();
    ASSERT_NE(mapped.retry_error(), nullptr);
    EXPECT_EQ(mapped.retry_error()->display_text(), retry.display_text());
  }
}

TEST(HttpTexts, HttpErrorDisplayAndDebug) {
  EXPECT_EQ(HttpError::unknown_configuration_key("k").display_text(), "Configuration key: 'k' is not valid.");
  EXPECT_EQ(HttpError::unknown_configuration_key("k").debug_string(), "UnknownConfigurationKey { key: \"k\" }");
  EXPECT_EQ(HttpError::recording_io("disk full").display_text(), "Failed to write recording: disk full");
  EXPECT_EQ(HttpError::clock_error().debug_string(), "ClockError");
  const HttpError not_found = error_from_retry(RetryError::client(404, "a\"b"));
  EXPECT_EQ(not_found.debug_string(), "NotFound { source: Client { status: 404, body: Some(\"a\\\"b\") } }");
  // The alternate form puts each field on its own line, indents by four spaces and ends each field
  // with a comma.
  EXPECT_EQ(not_found.debug_string(true),
            "NotFound {\n"
            "    source: Client {\n"
            "        status: 404,\n"
            "        body: Some(\n"
            "            \"a\\\"b\",\n"
            "        ),\n"
            "    },\n"
            "}");
  EXPECT_EQ(error_from_retry(RetryError::bare_redirect()).debug_string(), "Generic { source: BareRedirect }");
  EXPECT_EQ(HttpError::client_error(ClientError::builder("URL scheme is not allowed")).debug_string(),
            "HttpClientError(ClientError { kind: Builder, detail: \"URL scheme is not allowed\" })");
}

TEST(HttpTexts, ConfigDebugHidesTheToken) {
  auto config = bearer_http_config("very-secret-token");
  ASSERT_TRUE(config.has_value());
  // The token must be hidden in both the plain and the alternate debug forms.
  for (bool alternate : {false, true}) {
    const std::string debug =
        debug::to_debug_string([&](debug::Writer& writer) { config.value().debug_text(writer); }, alternate);
    EXPECT_EQ(debug.find("very-secret-token"), std::string::npos);
    EXPECT_NE(debug.find("[REDACTED]"), std::string::npos);
  }
  const auto debug_of = [](const auto& value) {
    return debug::to_debug_string([&](debug::Writer& writer) { value.debug_text(writer); });
  };
  EXPECT_EQ(debug_of(BearerTokenSigner("x")), "BearerTokenSigner { token: [REDACTED] }");
  // The RetryConfig defaults: backoff from 100ms up to 15s with base 2, ten retries and a 180s
  // timeout.
  EXPECT_EQ(debug_of(RetryConfig{}),
            "RetryConfig { backoff: BackoffConfig { init_backoff: 100ms, max_backoff: 15s, base: 2.0 }, "
            "max_retries: 10, retry_timeout: 180s }");
}

TEST(Backoff, FirstDelayIsTheInitialOneAndLaterOnesStayInRange) {
  // Repeated 50 times because every delay after the first is random. The first delay is always the
  // initial 100ms, the second falls in [100ms, 200ms), and later ones stay between 100ms and the
  // 15s cap.
  for (int run = 0; run < 50; ++run) {
    Backoff backoff{BackoffConfig{}};
    EXPECT_EQ(backoff.next(), milliseconds(100));
    const Duration second = backoff.next();
    EXPECT_GE(second, milliseconds(100));
    EXPECT_LT(second, milliseconds(200));
    for (int i = 0; i < 20; ++i) {
      const Duration delay = backoff.next();
      EXPECT_GE(delay, milliseconds(100));
      EXPECT_LE(delay, seconds(15));
    }
  }
}

TEST(Backoff, UnitDrawIsInTheHalfOpenInterval) {
  double low = 1, high = 0;
  // Over 10,000 draws every value lies in [0, 1), and the smallest and largest must come near both
  // ends, which a generator confined to a narrow range would fail.
  for (int i = 0; i < 10000; ++i) {
    const double u = uniform_unit();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    low = std::min(low, u);
    high = std::max(high, u);
  }
  EXPECT_LT(low, 0.01);
  EXPECT_GT(high, 0.99);
}

TEST(RetryClassification, TimeoutsAreRetriedOnlyForIdempotentMethods) {
  // Builds a transfer failure with the given kind, curl code and system errno.
  const auto failure = [](ClientError::Kind kind, int code, int os_errno) {
    return ClientError::transfer(kind, "u", code, os_errno, "");
  };
  struct Case {
    ClientError error;
    bool idempotent;
    bool retryable;
  } cases[] = {
      {failure(ClientError::Kind::Connect, CURLE_COULDNT_CONNECT, ECONNREFUSED), false, true},
      {failure(ClientError::Kind::Connect, CURLE_COULDNT_CONNECT, ETIMEDOUT), false, true},
      {failure(ClientError::Kind::Request, CURLE_RECV_ERROR, ECONNRESET), false, true},
      {failure(ClientError::Kind::Request, CURLE_GOT_NOTHING, 0), false, true},
      {failure(ClientError::Kind::Request, CURLE_RECV_ERROR, ETIMEDOUT), false, false},
      {failure(ClientError::Kind::Request, CURLE_RECV_ERROR, ETIMEDOUT), true, true},
      {failure(ClientError::Kind::Request, CURLE_OPERATION_TIMEDOUT, 0), false, false},
      {failure(ClientError::Kind::Redirect, CURLE_TOO_MANY_REDIRECTS, 0), true, false},
      {ClientError::builder("x"), true, false},
  };
  // Connection failures, resets and empty replies are retried for any method. A receive timeout is
  // retried only for idempotent methods, and an operation timeout is not retried for a
  // non-idempotent call. Too many redirects and builder errors are never retried.
  for (const auto& c : cases) EXPECT_EQ(is_retryable(c.error, c.idempotent), c.retryable) << c.error.display_text();
  for (const char* method : {"GET", "HEAD", "OPTIONS", "TRACE"}) EXPECT_TRUE(is_idempotent(method));
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "CONNECT", "PURGE"}) EXPECT_FALSE(is_idempotent(method));
}

}  // namespace
}  // namespace bcc::http
