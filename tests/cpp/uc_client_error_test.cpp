// The Unity Catalog client's errors: reading error replies, the conversions from transport
// failures, and every display and debug text.

#include <gtest/gtest.h>

#include "uc/client/error.h"

namespace bcc::uc_client {
namespace {

using Kind = ApiError::Kind;

// One error reply holds the HTTP status and optional body given to error_from_body, and the kind,
// message and display text expected back. The Error's own text prefixes the display with "API
// error: ".
struct BodyCase {
  std::string label;
  std::uint16_t status;
  std::optional<std::string> body;
  Kind kind;
  std::string message;
  std::string display;  // of the ApiError
};

TEST(UcClientError, ErrorBodies) {
  // The value under "x" is 126 arrays inside the top object, 127 levels of nesting in all, which
  // the reader still accepts. too_deep adds one more level, which is expected to fail reading and
  // fall back to Other with the whole body as the message.
  const std::string deep_ok = R"({"error_code":"INTERNAL_ERROR","message":"m","x":)" + std::string(126, '[') +
                              std::string(126, ']') + "}";
  const std::string too_deep = R"({"error_code":"INTERNAL_ERROR","message":"m","x":)" + std::string(127, '[') +
                               std::string(127, ']') + "}";
  // A body is understood when it is an object with error_code or errorCode and message strings, or
  // an array of exactly two strings. Codes match only in exact upper case, and an unknown code
  // keeps its text in brackets. For example, status 418 with code C reads "API error 418: [C] m".
  // Invalid UTF-8 in a fallback body has each bad byte replaced by U+FFFD.
  const BodyCase cases[] = {
      {"object", 404, R"({"error_code":"RESOURCE_NOT_FOUND","message":"m"})", Kind::NotFound, "m",
       "Resource not found: m"},
      {"alias, keys in any order", 404, R"( {"message":"m","errorCode":"RESOURCE_NOT_FOUND"} )", Kind::NotFound, "m",
       "Resource not found: m"},
      {"array", 403, R"(["PERMISSION_DENIED","m"])", Kind::PermissionDenied, "m", "Permission denied: m"},
      {"unknown code", 418, R"({"error_code":"C","message":"m"})", Kind::Other, "m", "API error 418: [C] m"},
      {"lower-case code", 404, R"({"error_code":"resource_not_found","message":"m"})", Kind::Other, "m",
       "API error 404: [resource_not_found] m"},
      {"other keys skipped", 400,
       R"({"details":[{"a":[1,{}]}],"error_code":"INVALID_PARAMETER_VALUE","x":null,"message":"m\n"})",
       Kind::InvalidParameter, "m\n", "Invalid parameter: m\n"},
      {"escapes decoded", 401, R"({"error_code":"UNAUTHENTICATED","message":"\u00e9\""})", Kind::Unauthenticated,
       "\xC3\xA9\"", "Unauthenticated: \xC3\xA9\""},
      {"already exists", 409, R"({"error_code":"RESOURCE_ALREADY_EXISTS","message":"m"})", Kind::AlreadyExists, "m",
       "Resource already exists: m"},
      {"limit", 429, R"({"error_code":"REQUEST_LIMIT_EXCEEDED","message":"m"})", Kind::RequestLimitExceeded, "m",
       "Request limit exceeded: m"},
      {"unavailable", 503, R"({"error_code":"TEMPORARILY_UNAVAILABLE","message":"m"})", Kind::TemporarilyUnavailable,
       "m", "Temporarily unavailable: m"},
      {"nested 127 deep", 500, deep_ok, Kind::InternalError, "m", "Internal server error: m"},
      // Every other body falls back to Other with the body's text.
      {"both spellings of the code", 404, R"({"error_code":"A","errorCode":"B","message":"m"})", Kind::Other,
       R"({"error_code":"A","errorCode":"B","message":"m"})",
       R"(API error 404: [] {"error_code":"A","errorCode":"B","message":"m"})"},
      {"message twice", 400, R"({"error_code":"A","message":"m","message":"n"})", Kind::Other,
       R"({"error_code":"A","message":"m","message":"n"})", R"(API error 400: [] {"error_code":"A","message":"m","message":"n"})"},
      {"one element", 400, R"(["A"])", Kind::Other, R"(["A"])", R"(API error 400: [] ["A"])"},
      {"three elements", 400, R"(["A","m","x"])", Kind::Other, R"(["A","m","x"])", R"(API error 400: [] ["A","m","x"])"},
      {"no message", 400, R"({"error_code":"A"})", Kind::Other, R"({"error_code":"A"})",
       R"(API error 400: [] {"error_code":"A"})"},
      {"null message", 400, R"({"error_code":"A","message":null})", Kind::Other, R"({"error_code":"A","message":null})",
       R"(API error 400: [] {"error_code":"A","message":null})"},
      {"number code", 400, R"({"error_code":1,"message":"m"})", Kind::Other, R"({"error_code":1,"message":"m"})",
       R"(API error 400: [] {"error_code":1,"message":"m"})"},
      {"trailing text", 400, R"({"error_code":"A","message":"m"}x)", Kind::Other, R"({"error_code":"A","message":"m"}x)",
       R"(API error 400: [] {"error_code":"A","message":"m"}x)"},
      {"nested 128 deep", 500, too_deep, Kind::Other, too_deep, "API error 500: [] " + too_deep},
      {"absent", 502, std::nullopt, Kind::Other, "", "API error 502: [] "},
      {"empty", 400, "", Kind::Other, "", "API error 400: [] "},
      {"whitespace", 400, " \n", Kind::Other, " \n", "API error 400: []  \n"},
      {"invalid UTF-8", 400, "a\xFF" "b", Kind::Other, "a\xEF\xBF\xBD" "b", "API error 400: [] a\xEF\xBF\xBD" "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A present body is passed as a view of the case's string. std::nullopt stands for a reply
    // with no body, which the "absent" case expects to read as Other with an empty message.
    Error error = error_from_body(c.status, c.body ? std::optional<std::string_view>(*c.body) : std::nullopt);
    ASSERT_EQ(error.kind(), Error::Kind::Api);
    const ApiError& api = error.api_error();
    EXPECT_EQ(api.kind(), c.kind);
    EXPECT_EQ(api.message(), c.message);
    EXPECT_EQ(api.display_text(), c.display);
    EXPECT_EQ(error.display_text(), "API error: " + c.display);
    // Only Other keeps the HTTP status; a recognised kind reports 0. For example, a 404 with
    // RESOURCE_NOT_FOUND gives status 0.
    if (c.kind == Kind::Other) {
      EXPECT_EQ(api.status(), c.status);
    } else {
      EXPECT_EQ(api.status(), 0);
    }
  }
}

TEST(UcClientError, FromHttpError) {
  // The RetryError records a 404 client reply with body "gone"; every HttpError below wraps this
  // same source.
  auto retry = std::make_shared<http::RetryError>(http::RetryError::client(404, std::string("gone")));
  Error not_found = Error::from_http_error(http::HttpError::with_source(http::HttpError::Kind::NotFound, retry));
  ASSERT_EQ(not_found.kind(), Error::Kind::Api);
  EXPECT_EQ(not_found.api_error().kind(), Kind::NotFound);
  // The message nests each layer's text. First comes the HttpError's "Object not found", then the
  // RetryError's client error line, which carries the 404 reason phrase and the body.
  EXPECT_EQ(not_found.api_error().message(), "Object not found: Client error with status 404 Not Found: gone");
  EXPECT_EQ(not_found.debug_string(),
            R"(Api(NotFound { message: "Object not found: Client error with status 404 Not Found: gone" }))");

  // These three HttpError kinds map to the ApiError kinds of the same name.
  const std::pair<http::HttpError::Kind, Kind> api_kinds[] = {
      {http::HttpError::Kind::AlreadyExists, Kind::AlreadyExists},
      {http::HttpError::Kind::PermissionDenied, Kind::PermissionDenied},
      {http::HttpError::Kind::Unauthenticated, Kind::Unauthenticated},
  };
  for (auto [http_kind, api_kind] : api_kinds) {
    EXPECT_EQ(Error::from_http_error(http::HttpError::with_source(http_kind, retry)).api_error().kind(), api_kind);
  }

  // Precondition has no ApiError counterpart, so the result stays a ClientError holding the
  // HttpError. Both of its texts wrap the HttpError's own texts.
  auto precondition = http::HttpError::with_source(http::HttpError::Kind::Precondition, retry);
  Error client_error = Error::from_http_error(precondition);
  ASSERT_EQ(client_error.kind(), Error::Kind::ClientError);
  EXPECT_EQ(client_error.http_error().kind(), http::HttpError::Kind::Precondition);
  EXPECT_EQ(client_error.display_text(), "Client Error: " + precondition.display_text());
  EXPECT_EQ(client_error.debug_string(), "ClientError { source: " + precondition.debug_string() + " }");
}

TEST(UcClientError, FromSendFailure) {
  using http::RetryError;
  using http::SendFailure;
  // The source is a bare status error with no reply body. The Api error built from it therefore
  // has an empty code and message.
  auto status_failure = [](std::uint16_t status) {
    auto source = std::make_shared<const http::ClientError>(http::ClientError::status_error(status, "http://h/"));
    return RetryError::request_failed(10, 10, std::chrono::seconds(1), std::chrono::seconds(180), source);
  };
  // The failure happens at connect, with no HTTP status at all. It is expected to become a
  // ClientError of the Generic kind rather than an Api error.
  auto connect_failure = [] {
    auto source = std::make_shared<const http::ClientError>(
        http::ClientError::transfer(http::ClientError::Kind::Connect, "http://h/", 7, 111, "refused"));
    return RetryError::request_failed(10, 10, std::chrono::seconds(1), std::chrono::seconds(180), source);
  };

  // A client reply with a readable body is read the same way as error_from_body, giving
  // InvalidParameter with the message "m".
  Error invalid = Error::from_send_failure(
      SendFailure::retry(RetryError::client(400, std::string(R"({"error_code":"INVALID_PARAMETER_VALUE","message":"m"})"))));
  EXPECT_EQ(invalid.api_error().kind(), Kind::InvalidParameter);
  EXPECT_EQ(invalid.display_text(), "API error: Invalid parameter: m");

  Error limited = Error::from_send_failure(
      SendFailure::retry(RetryError::client(429, std::string(R"({"error_code":"REQUEST_LIMIT_EXCEEDED","message":"m"})"))));
  EXPECT_EQ(limited.api_error().kind(), Kind::RequestLimitExceeded);

  // A body that cannot be read falls back to Other, showing the status and the raw body text.
  Error unreadable = Error::from_send_failure(SendFailure::retry(RetryError::client(404, std::string("nope"))));
  EXPECT_EQ(unreadable.display_text(), "API error: API error 404: [] nope");

  Error server = Error::from_send_failure(SendFailure::retry(RetryError::server(500, std::nullopt)));
  EXPECT_EQ(server.display_text(), "API error: API error 500: [] ");

  // A request that gave up on a 503 still becomes an Api Other error carrying that status, as its
  // debug text shows.
  Error exhausted = Error::from_send_failure(SendFailure::retry(status_failure(503)));
  EXPECT_EQ(exhausted.display_text(), "API error: API error 503: [] ");
  EXPECT_EQ(exhausted.debug_string(), R"(Api(Other { status: 503, error_code: "", message: "" }))");

  // A redirect without a location header gives a ClientError with a fixed generic text, not an Api
  // error.
  Error redirect = Error::from_send_failure(SendFailure::retry(RetryError::bare_redirect()));
  ASSERT_EQ(redirect.kind(), Error::Kind::ClientError);
  EXPECT_EQ(redirect.display_text(),
            "Client Error: Generic error: Received redirect without LOCATION, this normally indicates an incorrectly "
            "configured region");

  Error connect = Error::from_send_failure(SendFailure::retry(connect_failure()));
  ASSERT_EQ(connect.kind(), Error::Kind::ClientError);
  EXPECT_EQ(connect.http_error().kind(), http::HttpError::Kind::Generic);

  // A failure while preparing the request, before anything is sent, becomes a ClientError with the
  // invalid header text.
  Error header = Error::from_send_failure(SendFailure::prepare(http::HttpError::invalid_header()));
  ASSERT_EQ(header.kind(), Error::Kind::ClientError);
  EXPECT_EQ(header.display_text(), "Client Error: Invalid HTTP header value: failed to parse header value");
}

TEST(UcClientError, EveryVariantsTexts) {
  struct Case {
    Error error;
    std::string display;
    std::string debug;
  };
  auto client_error =
      http::ClientError::transfer(http::ClientError::Kind::Body, "http://h/x", 56, 104, "connection reset");
  // Each Error constructor is paired with its display text and its one-line debug text. The
  // display prefix names the variant, for example "Common Error: " or "Malformed response: ". The
  // Delta display shows the code and the error type's name, and its debug text shows the stack as
  // None or Some.
  const Case cases[] = {
      {Error::common(uc_proto::Error::invalid_argument("x")), "Common Error: Invalid Argument: x",
       R"(Common { source: InvalidArgument("x") })"},
      {Error::delta(DeltaErrorModel{"m", DeltaErrorType::NoSuchTableException, 404, std::nullopt}),
       "Delta API error 404: [NoSuchTableException] m",
       R"(Delta(DeltaErrorModel { message: "m", error_type: NoSuchTableException, code: 404, stack: None }))"},
      {Error::delta(DeltaErrorModel{"m", DeltaErrorType::NotImplementedException, 501, "s"}),
       "Delta API error 501: [NotImplementedException] m",
       R"(Delta(DeltaErrorModel { message: "m", error_type: NotImplementedException, code: 501, stack: Some("s") }))"},
      {Error::malformed_response(json::JsonReadError{"trailing characters", 1, 5}),
       "Malformed response: trailing characters at line 1 column 5",
       R"(MalformedResponse { source: Error("trailing characters", line: 1, column: 5) })"},
      {Error::malformed_url(url::ParseError::RelativeUrlWithoutBase), "Malformed url: relative URL without a base",
       "MalformedUrl { source: RelativeUrlWithoutBase }"},
      {Error::request_error(client_error), "libcurl error: " + client_error.display_text(),
       "RequestError(" + client_error.debug_string() + ")"},
      {Error::api(ApiError::other(418, "C", "m")), "API error: API error 418: [C] m",
       R"(Api(Other { status: 418, error_code: "C", message: "m" }))"},
      {Error::api(ApiError::of_kind(Kind::InternalError, "m")), "API error: Internal server error: m",
       R"(Api(InternalError { message: "m" }))"},
      {Error::generic("g\""), "Generic error: g\"", R"(Generic("g\""))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display_text(), c.display);
    EXPECT_EQ(c.error.debug_string(), c.debug);
  }
  // Passing true gives the multi-line form. It indents four spaces per level and puts a trailing
  // comma after each field and nested value.
  EXPECT_EQ(Error::api(ApiError::of_kind(Kind::NotFound, "m")).debug_string(true),
            "Api(\n    NotFound {\n        message: \"m\",\n    },\n)");
  EXPECT_EQ(Error::malformed_url(url::ParseError::EmptyHost).debug_string(true),
            "MalformedUrl {\n    source: EmptyHost,\n}");
  // display_text of a DeltaErrorType is the variant's name as spelled in the enumeration.
  EXPECT_EQ(display_text(DeltaErrorType::BadRequestException), "BadRequestException");
  EXPECT_EQ(display_text(DeltaErrorType::TooManyRequestsException), "TooManyRequestsException");
}

TEST(UcClientError, ParseErrorCode) {
  EXPECT_EQ(parse_error_code(500, "INTERNAL_ERROR", "m").kind(), Kind::InternalError);
  // The code must match exactly, so a trailing space makes it unknown and the kind Other.
  EXPECT_EQ(parse_error_code(500, "INTERNAL_ERROR ", "m").kind(), Kind::Other);
  // An empty code also gives Other. Its display shows empty brackets, the same form used for
  // bodies that cannot be read.
  ApiError empty = parse_error_code(400, "", "m");
  EXPECT_EQ(empty.kind(), Kind::Other);
  EXPECT_EQ(empty.error_code(), "");
  EXPECT_EQ(empty.display_text(), "API error 400: [] m");
}

}  // namespace
}  // namespace bcc::uc_client
