// Paged list streams against scripted pages of the fake server: the requests each stream
// sends, the records it hands out, and where it stops.

#include <gtest/gtest.h>

#include "uc/client/operations.h"
#include "uc_server_fixture.h"

namespace bcc::uc {
namespace {

using test::UcServer;

// Every test talks to the one shared fake server, so each case calls clear() before it scripts
// pages or reads the recorded requests.
UcServer& server() { return test::uc_server(); }

// Scripts the replies of the next GETs of `path`, one per page, in order.
void script_pages(const std::string& path, const std::vector<std::string>& pages) {
  // Each page is a fragment of JSON members with no outer braces, such as "json":{} or
  // "status":404,"body":"gone", and it is spliced after the method and path. So "json":{} becomes
  // {"method":"GET","path":"recipients","json":{}} and is queued behind any earlier scripts.
  for (const auto& page : pages) server().script(R"({"method":"GET","path":")" + path + R"(",)" + page + "}");
}

// Gives the targets of all requests the server has recorded since the last clear(), in the order
// they were sent.
std::vector<std::string> targets() {
  std::vector<std::string> targets;
  for (const auto& request : server().requests()) targets.push_back(request.target);
  return targets;
}

// Builds a "json" member whose recipients are named r<first> onward. For example, count 2, first 2
// gives "json":{"recipients":[{"name":"r2"},{"name":"r3"}]} with the tail inserted before the
// final brace, so a tail must start with a comma.
std::string names_page(int count, int first, const std::string& tail = "") {
  std::string page = R"("json":{"recipients":[)";
  for (int index = 0; index < count; ++index) {
    // A comma goes before every element except the first, so count 0 yields an empty array.
    page += (index ? "," : "") + std::string(R"({"name":"r)") + std::to_string(first + index) + "\"}";
  }
  return page + "]" + tail + "}";
}

// Records what a drained stream handed out: the names in arrival order, and the last error it
// yielded, if any.
struct Drained {
  std::vector<std::string> names;
  std::optional<uc_client::Error> error;
};

// Runs the stream to its end, and checks that it stays ended.
Drained drain(ListRecipientsRequest request) {
  auto stream = ListRecipientsBuilder{server().client(), std::move(request)}.into_pages();
  Drained drained;
  // next() returns an empty optional once the stream has ended, and otherwise one item that holds
  // either a record or an error. The loop keeps going after an error, so the stream itself must
  // end after a failure for drain() to stop.
  while (auto item = stream.next(test::test_runtime())) {
    if (item->has_value()) {
      drained.names.push_back((*item)->name);
    } else {
      drained.error = std::move(*item).error();
    }
  }
  // One more next() after the end must still yield nothing, which checks that an ended stream does
  // not start fetching again.
  EXPECT_FALSE(stream.next(test::test_runtime()).has_value());
  return drained;
}

// Gives the names that names_page produces for the same count and first index.
std::vector<std::string> recipient_names(int count, int first = 0) {
  std::vector<std::string> names;
  for (int index = 0; index < count; ++index) names.push_back("r" + std::to_string(first + index));
  return names;
}

struct PageCase {
  std::string label;
  std::optional<std::int32_t> max_results;
  std::vector<std::string> pages;
  std::vector<std::string> names;
  // Each target is relative and becomes a full target through UcServer::target before it is
  // compared.
  std::vector<std::string> targets;  // below the base path
};

TEST(UcPageStream, PagingAndStopRules) {
  // Every case presets page_token "preset", yet no first target carries it, so a stream starts
  // from the first page. A bound does not trim records: a bound of 5 still yields all 10 names.
  // Paging stops once the records received reach the bound. With a bound of 4, pages of 3 reach 3
  // and then 6, so two requests go out and token "b" is never followed. A bound of 0 or below
  // stops after one page. A page with no records but with a token keeps paging, while an empty or
  // null token ends it. A null recipients list counts as empty, and an unknown member is ignored.
  // A token is form-encoded, so "a b&c" becomes a+b%26c. The array form is [records, token].
  const PageCase cases[] = {
      {"pages of 2, 2 and 1",
       std::nullopt,
       {names_page(2, 0, R"(,"next_page_token":"a")"), names_page(2, 2, R"(,"next_page_token":"b")"), names_page(1, 4)},
       recipient_names(5),
       {"recipients", "recipients?page_token=a", "recipients?page_token=b"}},
      {"a bound of 5 against a page of 10", 5, {names_page(10, 0, R"(,"next_page_token":"a")")}, recipient_names(10),
       {"recipients?max_results=5"}},
      {"a bound of 4 against pages of 3",
       4,
       {names_page(3, 0, R"(,"next_page_token":"a")"), names_page(3, 3, R"(,"next_page_token":"b")")},
       recipient_names(6),
       {"recipients?max_results=4", "recipients?max_results=4&page_token=a"}},
      {"bound 0", 0, {names_page(2, 0, R"(,"next_page_token":"a")")}, recipient_names(2), {"recipients?max_results=0"}},
      {"negative bound", -3, {names_page(2, 0, R"(,"next_page_token":"a")")}, recipient_names(2),
       {"recipients?max_results=-3"}},
      {"the lowest bound", std::numeric_limits<std::int32_t>::min(), {names_page(1, 0, R"(,"next_page_token":"a")")},
       recipient_names(1), {"recipients?max_results=-2147483648"}},
      {"an empty page with a token",
       std::nullopt,
       {names_page(0, 0, R"(,"next_page_token":"a")"), names_page(1, 0)},
       recipient_names(1),
       {"recipients", "recipients?page_token=a"}},
      {"an empty token", std::nullopt, {names_page(1, 0, R"(,"next_page_token":"")")}, recipient_names(1), {"recipients"}},
      {"null members", std::nullopt,
       {R"("json":{"recipients":null,"next_page_token":"a b&c","x":{"y":[]}})", names_page(1, 0, R"(,"next_page_token":null)")},
       recipient_names(1), {"recipients", "recipients?page_token=a+b%26c"}},
      {"an empty object", std::nullopt, {R"("json":{})"}, {}, {"recipients"}},
      {"the array form", std::nullopt, {R"("json":[[{"name":"r0"}],"a"])", R"("json":[])"}, recipient_names(1),
       {"recipients", "recipients?page_token=a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server().clear();
    script_pages("recipients", c.pages);
    auto drained = drain({.max_results = c.max_results, .page_token = "preset"});
    // The streamed message is only built when the expectation fails, and that happens only when an
    // error is present.
    EXPECT_FALSE(drained.error.has_value()) << drained.error->display_text();
    EXPECT_EQ(drained.names, c.names);
    std::vector<std::string> expected;
    for (const auto& target : c.targets) expected.push_back(UcServer::target(target));
    EXPECT_EQ(targets(), expected);

    // Gathered whole, the same pages give the same records.
    script_pages("recipients", c.pages);
    // collect() runs the whole stream into one result, either all the records or an error, and
    // does not return part of them.
    auto collected = ListRecipientsBuilder{server().client(), {.max_results = c.max_results, .page_token = "preset"}}
                         .into_pages()
                         .collect(test::test_runtime());
    ASSERT_TRUE(collected.has_value()) << collected.error().display_text();
    std::vector<std::string> collected_names;
    for (const auto& recipient : *collected) collected_names.push_back(recipient.name);
    EXPECT_EQ(collected_names, c.names);
  }
}

TEST(UcPageStream, AFailedPageEndsTheStream) {
  struct Case {
    std::string second_page;
    std::string display;
  };
  // In each case the second page fails in a different way: an HTTP 404, a body with a duplicate
  // field, an empty body, and JSON of the wrong type. The expected text is the error's
  // display_text().
  const Case cases[] = {
      {R"("status":404,"body":"gone")",
       "API error: Resource not found: Object not found: Client error with status 404 Not Found: gone"},
      {R"("body":"{\"recipients\":[],\"next_page_token\":\"x\",\"next_page_token\":\"y\"}")",
       "Malformed response: duplicate field `next_page_token` at line 1 column 56"},
      {R"("body":"")", "Malformed response: EOF while parsing a value at line 1 column 0"},
      {R"("json":42)", "Malformed response: invalid type: integer `42`, expected struct ListRecipientsResponse at line 1 column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second_page);
    server().clear();
    script_pages("recipients", {names_page(2, 0, R"(,"next_page_token":"a")"), c.second_page});
    auto drained = drain({});
    // The records from the first page are still handed out before the error.
    EXPECT_EQ(drained.names, recipient_names(2));
    ASSERT_TRUE(drained.error.has_value());
    EXPECT_EQ(drained.error->display_text(), c.display);
    // Only two requests go out, so the stream does not retry or follow any further page after the
    // failure.
    EXPECT_EQ(targets().size(), 2u);
  }

  server().clear();
  auto client = server().client();
  auto collected = ListRecipientsBuilder{client, {}}.into_pages();
  // The pages are scripted only after the stream is built and collect() still receives them, so
  // building the stream sends no request.
  script_pages("recipients", {names_page(1, 0, R"(,"next_page_token":"a")"), R"("status":403,"body":"")"});
  // collect() is called on an rvalue stream. Here a failure on the second page discards the first
  // page's record and returns the error, whose API kind is PermissionDenied for a 403.
  auto all = std::move(collected).collect(test::test_runtime());
  ASSERT_FALSE(all.has_value());
  EXPECT_EQ(all.error().api_error().kind(), uc_client::ApiError::Kind::PermissionDenied);
}

TEST(UcPageStream, QueryOfEachStream) {
  auto client = server().client();
  auto& runtime = test::test_runtime();
  // Supplies catalog "c" and schema "s", which in_schema copies into the ListFunctionsRequest.
  ResourceClient<2> schema{{"c", "s"}, client};
  struct Case {
    std::string label;
    std::function<void()> list;
    std::string target;
  };
  // Nothing is scripted here, and only the single request target is checked; the listing results
  // are discarded. Unset optional fields are left out of the query, while an empty string field is
  // still sent, as in catalog_name=. Booleans are written as true and false, and spaces become +.
  // A full_name in the path is percent-encoded, so a/b?c becomes a%2Fb%3Fc. Purpose values are
  // sent in upper case.
  const Case cases[] = {
      {"catalogs", [&] { (void)ListCatalogsBuilder{client, {}}.into_pages().collect(runtime); }, "catalogs"},
      {"schemas", [&] { (void)ListSchemasBuilder{client, {.catalog_name = "a b"}}.into_pages().collect(runtime); },
       "schemas?catalog_name=a+b"},
      {"volumes",
       [&] {
         (void)ListVolumesBuilder{client, {.schema_name = "s", .max_results = 5, .include_browse = false}}
             .into_pages()
             .collect(runtime);
       },
       "volumes?catalog_name=&schema_name=s&max_results=5&include_browse=false"},
      {"functions in a schema", [&] { (void)in_schema<ListFunctionsRequest>(schema).into_pages().collect(runtime); },
       "functions?catalog_name=c&schema_name=s"},
      {"tables",
       [&] {
         (void)ListTablesBuilder{client, {.catalog_name = "c", .schema_name = "s", .max_results = 10,
                                          .omit_columns = false, .omit_username = true, .include_browse = true}}
             .into_pages()
             .collect(runtime);
       },
       "tables?catalog_name=c&schema_name=s&max_results=10&omit_columns=false&omit_username=true&include_browse=true"},
      {"registered models, no filter", [&] { (void)ListRegisteredModelsBuilder{client, {}}.into_pages().collect(runtime); },
       "models"},
      {"registered models, schema only",
       [&] { (void)ListRegisteredModelsBuilder{client, {.schema_name = "s"}}.into_pages().collect(runtime); },
       "models?schema_name=s"},
      {"model versions",
       [&] { (void)ListModelVersionsBuilder{client, {.full_name = "main.default.m1"}}.into_pages().collect(runtime); },
       "models/main.default.m1/versions"},
      {"model versions, reserved characters",
       [&] { (void)ListModelVersionsBuilder{client, {.full_name = "a/b?c"}}.into_pages().collect(runtime); },
       "models/a%2Fb%3Fc/versions"},
      {"agents", [&] { (void)ListAgentsBuilder{client, {}}.into_pages().collect(runtime); },
       "agents?catalog_name=&schema_name="},
      {"agent skills",
       [&] { (void)ListAgentSkillsBuilder{client, {.include_browse = true}}.into_pages().collect(runtime); },
       "agent-skills?catalog_name=&schema_name=&include_browse=true"},
      {"shares", [&] { (void)ListSharesBuilder{client, {.max_results = 1}}.into_pages().collect(runtime); },
       "shares?max_results=1"},
      {"providers", [&] { (void)ListProvidersBuilder{client, {}}.into_pages().collect(runtime); }, "providers"},
      {"connections", [&] { (void)ListConnectionsBuilder{client, {}}.into_pages().collect(runtime); }, "connections"},
      {"credentials",
       [&] {
         (void)ListCredentialsBuilder{client, {.purpose = Purpose::kStorage, .max_results = 2}}.into_pages().collect(
             runtime);
       },
       "credentials?purpose=STORAGE&max_results=2"},
      {"credentials, unspecified purpose",
       [&] {
         (void)ListCredentialsBuilder{client, {.purpose = Purpose::kPurposeUnspecified}}.into_pages().collect(runtime);
       },
       "credentials?purpose=PURPOSE_UNSPECIFIED"},
      {"external locations",
       [&] { (void)ListExternalLocationsBuilder{client, {.include_browse = false}}.into_pages().collect(runtime); },
       "external-locations?include_browse=false"},
      {"secrets", [&] { (void)ListSecretsBuilder{client, {}}.into_pages().collect(runtime); }, "secrets"},
      {"tag policies", [&] { (void)ListTagPoliciesBuilder{client, {}}.into_pages().collect(runtime); }, "tag-policies"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server().clear();
    c.list();
    // Each listing must send exactly one request, so no stream follows a further page in this
    // setup.
    EXPECT_EQ(targets(), std::vector<std::string>{UcServer::target(c.target)});
  }
}

TEST(UcPageStream, RecordsOfTheInMemoryCollections) {
  server().clear();
  auto client = server().client();
  auto& runtime = test::test_runtime();
  // Creates the catalogs through the server's own create operation rather than scripting replies,
  // so the listing reads the records the server keeps.
  for (const char* name : {"pa", "pb", "pc"}) {
    ASSERT_TRUE((CreateCatalogBuilder{client, {.name = name}}.send(runtime).has_value()));
  }
  auto all = ListCatalogsBuilder{client, {}}.into_pages().collect(runtime);
  ASSERT_TRUE(all.has_value()) << all.error().display_text();
  std::vector<std::string> names;
  // The catalogs are expected in creation order, pa, pb, pc, once the names are filtered by their
  // "p" prefix.
  for (const auto& catalog : all.value()) {
    if (catalog.name.starts_with("p")) names.push_back(catalog.name);  // other tests share the server
  }
  EXPECT_EQ(names, (std::vector<std::string>{"pa", "pb", "pc"}));
  // The catalogs are deleted again so that later tests on the shared server do not see them.
  for (const char* name : {"pa", "pb", "pc"}) {
    ASSERT_TRUE((DeleteCatalogBuilder{client, {.name = name}}.send(runtime).has_value()));
  }
}

}  // namespace
}  // namespace bcc::uc
