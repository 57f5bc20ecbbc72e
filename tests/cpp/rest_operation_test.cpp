// The REST operation engine by itself: how a request record becomes one HTTP request under an
// operation's spec (path template and segment rule, query, body), whatever service's table the
// spec comes from. The records are the Unity Catalog and control-plane requests.
#include "rest/operation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control_plane/proto/records.gen.h"
#include "transport_fixture.h"
#include "uc/proto/records.gen.h"

namespace bcc::rest {
namespace {

using schema::JsonKeys;

RestClient client() { return RestClient(test::fast_config(), url::Url::parse("https://host/api").value()); }

// The request the engine builds, or the failure's reason.
template <class Request>
Expected<http::Request, std::string> built(const OperationSpec& spec, const Request& request,
                                           JsonKeys keys = JsonKeys::kFieldName) {
  // The record is passed as its descriptor plus a pointer, so the engine reads fields by
  // descriptor. Only the reason text of a failure is kept.
  auto builder = build_request(client(), spec, keys, Request::descriptor(), &request);
  if (!builder) return unexpected(std::move(builder.error().reason()));
  return *builder->builder.request();
}

template <class Request>
std::string url_of(const OperationSpec& spec, const Request& request) {
  auto request_built = built(spec, request);
  // Success and refusal fold into one string, so each case can be checked with a single EXPECT_EQ.
  return request_built ? request_built->url : "refused: " + request_built.error();
}

TEST(RestOperation, EachSegmentRulePlacesTheTextItsWay) {
  const uc::GetCatalogRequest request{.name = "a/b?c#d%e f!~"};
  // kUnreserved percent-encodes everything outside the unreserved set, including "!", and keeps
  // "~". kComponent leaves "!" alone. kVerbatim keeps "/" so the text spans several segments.
  EXPECT_EQ(url_of({"GET", "catalogs/{name}", SegmentRule::kUnreserved}, request),
            "https://host/api/catalogs/a%2Fb%3Fc%23d%25e%20f%21~");
  EXPECT_EQ(url_of({"GET", "catalogs/{name}", SegmentRule::kComponent}, request),
            "https://host/api/catalogs/a%2Fb%3Fc%23d%25e%20f!~");
  EXPECT_EQ(url_of({"GET", "v1/{name}", SegmentRule::kVerbatim}, control_plane::GetCallRequest{.name = "runs/r/calls/c"}),
            "https://host/api/v1/runs/r/calls/c");
}

TEST(RestOperation, TextsThatWouldLeaveTheirPlaceAreRefusedBeforeAnythingIsBuilt) {
  // Escaping leaves "." and ".." unchanged and turns an empty text into an empty segment, so these
  // texts are refused outright under both escaping rules.
  for (const char* text : {"", ".", ".."}) {
    for (SegmentRule rule : {SegmentRule::kUnreserved, SegmentRule::kComponent}) {
      EXPECT_EQ(url_of({"GET", "catalogs/{name}", rule}, uc::GetCatalogRequest{.name = text}),
                std::string("refused: name cannot be \"") + text + "\" in a request path");
    }
  }
  const OperationSpec verbatim{"GET", "v1/{name}", SegmentRule::kVerbatim};
  auto refused = [&](std::string text) { return url_of(verbatim, control_plane::GetCallRequest{.name = text}); };
  // In a verbatim text, "?" and "#" would begin a query or fragment. The URL standard reads "%2E"
  // as a dot segment, and for http(s) it reads "\" as "/", which makes "%2E" a segment of its own.
  EXPECT_EQ(refused("a?b"), "refused: the text \"a?b\" cannot be placed in a request path: it holds \"?\"");
  EXPECT_EQ(refused("a#b"), "refused: the text \"a#b\" cannot be placed in a request path: it holds \"#\"");
  EXPECT_EQ(refused("runs/../x"),
            "refused: the text \"runs/../x\" cannot be placed in a request path: it holds the segment \"..\"");
  EXPECT_EQ(refused("runs\\%2E"),
            "refused: the text \"runs\\%2E\" cannot be placed in a request path: it holds the segment \"%2E\"");
  // The parser would drop the tab and read "..": the tab is refused first.
  EXPECT_EQ(refused("runs/.\t."),
            "refused: the text \"runs/.\\t.\" cannot be placed in a request path: it holds \"\\t\"");
}

// What the URL parser would change without a word: tabs and line breaks anywhere (it drops
// them), C0 controls and spaces at either end of the whole path (it strips them).
TEST(RestOperation, VerbatimTextsTheParserWouldChangeAreRefused) {
  struct Case {
    OperationSpec spec;
    std::string name;
    std::string refusal;  // what the text "<name, quoted>" holds
  };
  // The placeholder either sits inside the path, sits before a ":cancel" suffix, or is the whole
  // path and so both starts and ends it.
  const OperationSpec get{"GET", "v1/{name}", SegmentRule::kVerbatim};
  const OperationSpec cancel{"POST", "v1/{name}:cancel", SegmentRule::kVerbatim};
  const OperationSpec whole{"GET", "{name}", SegmentRule::kVerbatim};
  const std::vector<Case> cases = {
      {get, "a\nb", R"("a\nb" cannot be placed in a request path: it holds "\n")"},
      {get, "t\tn", R"("t\tn" cannot be placed in a request path: it holds "\t")"},
      {cancel, "c\rr", R"("c\rr" cannot be placed in a request path: it holds "\r")"},
      {whole, "\n", R"("\n" cannot be placed in a request path: it holds "\n")"},
      // The first of them names the refusal, before the ends and "?".
      {get, " a\r\n?", R"(" a\r\n?" cannot be placed in a request path: it holds "\r")"},
      {get, "abc ", R"("abc " cannot be placed in a request path: it holds " " at the end of the path)"},
      {get, std::string("abc\0", 4),
       R"("abc\0" cannot be placed in a request path: it holds "\0" at the end of the path)"},
      {get, "abc\x01", R"("abc\u{1}" cannot be placed in a request path: it holds "\u{1}" at the end of the path)"},
      {get, "r/\x1f", R"("r/\u{1f}" cannot be placed in a request path: it holds "\u{1f}" at the end of the path)"},
      {get, ". ", R"(". " cannot be placed in a request path: it holds " " at the end of the path)"},
      {get, "a? ", R"("a? " cannot be placed in a request path: it holds " " at the end of the path)"},
      {whole, " w/e", R"(" w/e" cannot be placed in a request path: it holds " " at the start of the path)"},
      {whole, "\x01w/e", R"("\u{1}w/e" cannot be placed in a request path: it holds "\u{1}" at the start of the path)"},
      {whole, "w/e\x0e", R"("w/e\u{e}" cannot be placed in a request path: it holds "\u{e}" at the end of the path)"},
      {whole, " ", R"(" " cannot be placed in a request path: it holds " " at the start of the path)"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.spec.path) + " " + row.name);
    EXPECT_EQ(url_of(row.spec, control_plane::GetCallRequest{.name = row.name}), "refused: the text " + row.refusal);
    // The same reason comes straight from refused_verbatim_text. That call is told whether the
    // placeholder starts or ends the path from the template's first and last characters.
    EXPECT_EQ(refused_verbatim_text(row.name, {.starts_path = row.spec.path.starts_with("{"),
                                               .ends_path = row.spec.path.ends_with("}")}),
              "the text " + row.refusal);
  }
  // The ends are the whole path's: a text followed or preceded by an empty one ends or begins it.
  const OperationSpec two{"GET", "{name}{invocation_id}", SegmentRule::kVerbatim};
  // An empty text after "a " leaves the space at the end of the path, so it is refused.
  EXPECT_EQ(url_of(two, control_plane::MarkAttemptClaimedRequest{.name = "a ", .invocation_id = ""}),
            R"(refused: the text "a " cannot be placed in a request path: it holds " " at the end of the path)");
  EXPECT_EQ(url_of(two, control_plane::MarkAttemptClaimedRequest{.name = "", .invocation_id = " b"}),
            R"(refused: the text " b" cannot be placed in a request path: it holds " " at the start of the path)");
  // With both texts nonempty, the two spaces are inside the path and are percent-encoded as
  // %20%20.
  EXPECT_EQ(url_of(two, control_plane::MarkAttemptClaimedRequest{.name = "a ", .invocation_id = " b"}),
            "https://host/api/a%20%20b");
}

// Kept texts reach the URL as written, the standard's percent-encoding of the path aside.
TEST(RestOperation, VerbatimTextsAreKeptAsWritten) {
  struct Case {
    OperationSpec spec;
    std::string name;
    std::string url;
  };
  const OperationSpec get{"GET", "v1/{name}", SegmentRule::kVerbatim};
  const OperationSpec cancel{"POST", "v1/{name}:cancel", SegmentRule::kVerbatim};
  const OperationSpec whole{"GET", "{name}", SegmentRule::kVerbatim};
  // Percent sequences are kept even when malformed, like "%zz" and a trailing "%". A leading space
  // after "v1/" or a trailing one before ":cancel" is inside the path, so it is encoded rather
  // than refused.
  const std::vector<Case> cases = {
      {get, "", "https://host/api/v1/"},
      {get, "runs/r1/calls/c1", "https://host/api/v1/runs/r1/calls/c1"},
      {get, "a%2Fb%41%zz%", "https://host/api/v1/a%2Fb%41%zz%"},
      {get, "a b", "https://host/api/v1/a%20b"},
      {get, " abc", "https://host/api/v1/%20abc"},
      {get, "a\x01\x1f" "b", "https://host/api/v1/a%01%1Fb"},
      {get, "a\"<>`{}^|\x7f\xc3\xa9/b", "https://host/api/v1/a%22%3C%3E%60%7B%7D^|%7F%C3%A9/b"},
      {cancel, "abc ", "https://host/api/v1/abc%20:cancel"},
      {cancel, "abc\x01", "https://host/api/v1/abc%01:cancel"},
      {whole, "workspace/w/inference-endpoints/a b", "https://host/api/workspace/w/inference-endpoints/a%20b"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.spec.path) + " " + row.name);
    EXPECT_EQ(url_of(row.spec, control_plane::GetCallRequest{.name = row.name}), row.url);
  }
}

TEST(RestOperation, ATemplateNamingNoPlainTextOrIntegerFieldIsRefused) {
  // "owner" is not a field of the record. include_browse is a field but not a text or 64-bit
  // integer, so both are refused with the same wording.
  EXPECT_EQ(url_of({"GET", "catalogs/{owner}", SegmentRule::kUnreserved}, uc::GetCatalogRequest{.name = "c"}),
            "refused: the path template names \"owner\", which is no text or 64-bit integer field of "
            "GetCatalogRequest");
  EXPECT_EQ(url_of({"GET", "catalogs/{include_browse}", SegmentRule::kUnreserved}, uc::GetCatalogRequest{}),
            "refused: the path template names \"include_browse\", which is no text or 64-bit integer field of "
            "GetCatalogRequest");
}

TEST(RestOperation, ABodilessRequestSendsEveryOtherFieldInTheQueryInDeclarationOrder) {
  const OperationSpec version{"GET", "models/{full_name}/versions/{version}", SegmentRule::kUnreserved};
  // Fields used in the path stay out of the query. The negative int64 is written in decimal.
  EXPECT_EQ(url_of(version, uc::GetModelVersionRequest{.full_name = "c.s.m", .version = -5}),
            "https://host/api/models/c.s.m/versions/-5");
  EXPECT_EQ(url_of(version, uc::GetModelVersionRequest{.full_name = "m", .version = 2, .include_browse = false}),
            "https://host/api/models/m/versions/2?include_browse=false");
  // A plain text always, an optional field when set: an enumeration value by name, or a
  // number without a name in decimal.
  EXPECT_EQ(url_of({"GET", "tables", SegmentRule::kComponent},
                   uc::ListTablesRequest{.catalog_name = "c", .max_results = 7, .omit_columns = true}),
            "https://host/api/tables?catalog_name=c&schema_name=&max_results=7&omit_columns=true");
  // DELETE is treated like GET here: the fields go into the query and no body is sent.
  const OperationSpec credentials{"DELETE", "credentials", SegmentRule::kComponent};
  EXPECT_EQ(url_of(credentials, uc::ListCredentialsRequest{.purpose = uc::Purpose::kService, .page_token = "t u"}),
            "https://host/api/credentials?purpose=SERVICE&page_token=t+u");
  EXPECT_EQ(url_of(credentials, uc::ListCredentialsRequest{.purpose = static_cast<uc::Purpose>(9)}),
            "https://host/api/credentials?purpose=9");
}

TEST(RestOperation, OtherMethodsSendTheRecordAsJsonInTheServicesKeys) {
  uc::CreateCatalogRequest catalog{.name = "c", .comment = "x"};
  auto post = built({"POST", "catalogs", SegmentRule::kUnreserved}, catalog);
  ASSERT_TRUE(post.has_value());
  EXPECT_EQ(post->method, "POST");
  EXPECT_EQ(post->url, "https://host/api/catalogs");
  // The body lists only the fields set, in declaration order, and a JSON content-type header goes
  // with it.
  EXPECT_EQ(*post->body, R"({"name":"c","comment":"x"})");
  EXPECT_NE(std::find(post->headers.begin(), post->headers.end(), http::Header{"content-type", "application/json"}),
            post->headers.end());

  control_plane::CreateCallRequest call{.run = "runs/r"};
  // emplace_if_unset creates the nested message, so "call" appears in the body holding only the
  // field that was set.
  call.call.emplace_if_unset().caller = "me";
  // kJsonName selects the service's JSON names for the keys instead of the field names.
  auto created = built({"POST", "v1/{run}/calls", SegmentRule::kVerbatim}, call, JsonKeys::kJsonName);
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->url, "https://host/api/v1/runs/r/calls");
  EXPECT_EQ(*created->body, R"({"run":"runs/r","call":{"caller":"me"}})");

  auto get = built({"GET", "catalogs/{name}", SegmentRule::kUnreserved}, uc::GetCatalogRequest{.name = "c"});
  ASSERT_TRUE(get.has_value());
  // GET requests carry no body at all, not even an empty one.
  EXPECT_EQ(get->body, nullptr);
}

}  // namespace
}  // namespace bcc::rest
