// The control-plane client against the fake control-plane server: the exact requests, the
// base URL forms, the workspace step, paging, the error forms and the refused path texts.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control_plane/client/client.h"
#include "recording_server_fixture.h"

namespace bcc::control_plane {
namespace {

using test::RecordedRequest;

// One server process is shared by every test in the file and started on first use. Its scripts and
// recorded requests outlive a single test, so each test clears it before relying on them.
test::RecordingServerProcess& server() {
  static test::RecordingServerProcess instance("control_plane_server", "/");
  return instance;
}

// Every call here runs on the shared test runtime.
runtime::Runtime& rt() { return test::test_runtime(); }

// Connects through the workspace-ensure step with the given base URL and asked workspace name. The
// .value() throws if the test's own URL text fails to parse, while refusals of a parsed URL come
// back as the Result's error.
Result<ControlPlaneClient> ensure(const std::string& base_url, const std::string& workspace = "workspaces/default") {
  return ControlPlaneClient::ensure_workspace(rt(), url::Url::parse(base_url).value(), workspace,
                                              test::fast_config());
}

// Scripts a 200 reply to the ensure request at `path` with the workspace JSON `workspace`.
void script_ensure(const std::string& path, const std::string& workspace) {
  // The workspace text is spliced in raw, so it must itself be valid JSON. Script paths omit the
  // leading slash that recorded request targets carry.
  server().script(R"({"method":"POST","path":")" + path + R"(","json":)" + workspace + "}");
}

// The hyphenated lower-case form is how the client shows a workspace id, whatever form the server
// sent (see KeepsTheServersNameAndId).
constexpr const char* kWorkspaceId = "67e55044-10b1-426f-9247-bb680e5fe0c8";

class ControlPlaneClientTest : public ::testing::Test {
 protected:
  // Each test starts from a fresh client connected through a scripted ensure reply.
  void SetUp() override {
    server().clear();
    script_ensure("v1/workspaces:ensure", std::string(R"({"name":"workspaces/default","id":")") + kWorkspaceId + "\"}");
    auto connected = ensure(server().url("/"));
    // The streamed text is only evaluated when the assertion fails.
    ASSERT_TRUE(connected.has_value()) << connected.error().display_text();
    client_.emplace(std::move(connected).value());
    // Drops the ensure request so each test's requests() holds only its own calls.
    server().clear();
  }

  // Valid only after SetUp's assertion passed; the optional is dereferenced unchecked.
  const ControlPlaneClient& client() const { return *client_; }

  std::vector<RecordedRequest> requests() const { return server().requests(); }

  // Empty until SetUp connects.
  std::optional<ControlPlaneClient> client_;
};

// "<ok>" stands in for a success inside failure messages.
std::string error_text(const auto& result) { return result.has_value() ? "<ok>" : result.error().display_text(); }

// --- The exact requests ---------------------------------------------------------------

struct RequestCase {
  const char* label;
  // The callable runs one client operation and reports it through outcome.
  std::function<std::string(const ControlPlaneClient&)> call;  // the failure text, or "" on success
  const char* method;
  // The full request target, including any query.
  std::string target;
  // The exact JSON body; "" means no body was sent.
  std::string body;
};

template <class R>
std::string outcome(const Result<R>& result) {
  return result.has_value() ? "" : result.error().display_text();
}

// Parsed from upper-case hex without dashes; the expected targets show the same id lower-case and
// hyphenated.
uuid::Uuid endpoint_id() { return uuid::parse("A0B1C2D3E4F5A6B7C8D9EAFBACBDCEDF").value(); }

// Each case gets one scripted 200 reply of "{}" and must send exactly one request of the given
// method, target and body.
TEST_F(ControlPlaneClientTest, EveryOperationSendsItsExactRequest) {
  const std::string ws = kWorkspaceId;
  const std::string attempt = "runs/r1/calls/c1/attempts/1";
  Call snapshotted;
  snapshotted.state = CallState::kStateSnapshotted;
  ExecutionValue output;
  Attempt empty_attempt;
  schema::StringMap<std::string> volumes{{"data", "/mnt/data"}};
  RetryStrategy retry;
  retry.max_attempts = 3;
  InferenceEndpointSpec spec;
  // Set explicitly to an empty string, and the body still writes "hfTokenSecret":"".
  spec.hf_token_secret = "";

  // An empty run id still yields an empty path segment but leaves the id out of the body.
  // create_call adds "runs/" unless the text starts with exactly "runs/", case-sensitively, so
  // "runs" and "Runs/abc" are both prefixed. An empty invocation id is left out, but an empty
  // error string is kept. Query values are form-encoded: the space becomes +, and & becomes %26. A
  // page size of -1 is sent unchanged.
  const std::vector<RequestCase> cases = {
      {"get_run", [](auto& c) { return outcome(c.get_run(rt(), "r1")); }, "GET", "/v1/runs/r1", ""},
      {"cancel_run", [](auto& c) { return outcome(c.cancel_run(rt(), "r1")); }, "POST", "/v1/runs/r1/cancel",
       R"({"id":"r1"})"},
      {"cancel_run empty id", [](auto& c) { return outcome(c.cancel_run(rt(), "")); }, "POST", "/v1/runs//cancel",
       "{}"},
      {"create_run",
       [&](auto& c) {
         // With sources passed as nullopt, the body gets no "sources" key. The ensured workspace
         // id is added to the body, and the field names come out camelCase.
         return outcome(c.create_run(rt(), {}, {}, {}, {}, std::nullopt, volumes, retry));
       },
       "POST", "/workspace/" + ws + "/runs",
       R"({"functionCall":{},"workspaceId":")" + ws +
           R"(","imageSpec":{},"hardwareSpec":{},"volumes":{"data":"/mnt/data"},"retryStrategy":{"maxAttempts":3}})"},
      {"get_call", [](auto& c) { return outcome(c.get_call(rt(), "runs/r1/calls/c1")); }, "GET",
       "/v1/runs/r1/calls/c1", ""},
      {"cancel_call", [](auto& c) { return outcome(c.cancel_call(rt(), "runs/r1/calls/c1")); }, "POST",
       "/v1/runs/r1/calls/c1:cancel", R"({"name":"runs/r1/calls/c1"})"},
      {"create_call run id", [&](auto& c) { return outcome(c.create_call(rt(), "abc", snapshotted)); }, "POST",
       "/v1/runs/abc/calls", R"({"run":"runs/abc","call":{"state":"STATE_SNAPSHOTTED"}})"},
      {"create_call run name", [](auto& c) { return outcome(c.create_call(rt(), "runs/abc", {})); }, "POST",
       "/v1/runs/abc/calls", R"({"run":"runs/abc","call":{}})"},
      {"create_call bare prefix", [](auto& c) { return outcome(c.create_call(rt(), "runs/", {})); }, "POST",
       "/v1/runs//calls", R"({"run":"runs/","call":{}})"},
      {"create_call other case", [](auto& c) { return outcome(c.create_call(rt(), "Runs/abc", {})); }, "POST",
       "/v1/runs/Runs/abc/calls", R"({"run":"runs/Runs/abc","call":{}})"},
      {"create_call short", [](auto& c) { return outcome(c.create_call(rt(), "runs", {})); }, "POST",
       "/v1/runs/runs/calls", R"({"run":"runs/runs","call":{}})"},
      {"get_attempt", [&](auto& c) { return outcome(c.get_attempt(rt(), attempt)); }, "GET", "/v1/" + attempt, ""},
      {"create_attempt", [&](auto& c) { return outcome(c.create_attempt(rt(), "runs/r1/calls/c1", empty_attempt)); },
       "POST", "/v1/runs/r1/calls/c1/attempts", R"({"call":"runs/r1/calls/c1","attempt":{}})"},
      {"mark_attempt_claimed", [&](auto& c) { return outcome(c.mark_attempt_claimed(rt(), attempt, "inv")); },
       "POST", "/v1/" + attempt + ":claim", R"({"name":")" + attempt + R"(","invocationId":"inv"})"},
      {"mark_attempt_claimed no invocation", [&](auto& c) { return outcome(c.mark_attempt_claimed(rt(), attempt, "")); },
       "POST", "/v1/" + attempt + ":claim", R"({"name":")" + attempt + R"("})"},
      {"complete_attempt error",
       [&](auto& c) { return outcome(c.complete_attempt(rt(), attempt, "inv", std::string())); }, "POST",
       "/v1/" + attempt + ":complete", R"({"name":")" + attempt + R"(","invocationId":"inv","error":""})"},
      {"complete_attempt output", [&](auto& c) { return outcome(c.complete_attempt(rt(), "", "", output)); },
       "POST", "/v1/:complete", R"({"output":{}})"},
      {"create_inference_endpoint",
       [&](auto& c) { return outcome(c.create_inference_endpoint(rt(), "chat", "", spec)); }, "POST",
       "/workspace/" + ws + "/inference-endpoints",
       R"({"workspaceId":")" + ws + R"(","displayName":"chat","spec":{"hfTokenSecret":""}})"},
      {"get_inference_endpoint", [](auto& c) { return outcome(c.get_inference_endpoint(rt(), endpoint_id())); },
       "GET", "/workspace/" + ws + "/inference-endpoints/a0b1c2d3-e4f5-a6b7-c8d9-eafbacbdcedf", ""},
      {"delete_inference_endpoint",
       [](auto& c) { return outcome(c.delete_inference_endpoint(rt(), endpoint_id())); }, "DELETE",
       "/workspace/" + ws + "/inference-endpoints/a0b1c2d3-e4f5-a6b7-c8d9-eafbacbdcedf", ""},
      {"list_runs", [](auto& c) { return outcome(c.list_runs(rt(), std::nullopt)); }, "GET",
       "/workspace/" + ws + "/runs", ""},
      {"list_inference_endpoints", [](auto& c) { return outcome(c.list_inference_endpoints(rt(), -1)); }, "GET",
       "/workspace/" + ws + "/inference-endpoints?page_size=-1", ""},
      {"list_calls", [](auto& c) { return outcome(c.list_calls(rt(), "abc", std::nullopt, "c 1&")); }, "GET",
       "/v1/runs/abc/calls?caller=c+1%26", ""},
      {"list_attempts", [](auto& c) { return outcome(c.list_attempts(rt(), "runs/r1/calls/c1", 5)); }, "GET",
       "/v1/runs/r1/calls/c1/attempts?page_size=5", ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    server().clear();
    // A null path matches whatever path the case sends.
    server().script(R"({"path":null,"status":200,"body":"{}"})");
    EXPECT_EQ(row.call(client()), "");
    auto sent = requests();
    // Exactly one request: no retry and no extra lookup.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, row.method);
    EXPECT_EQ(sent[0].target, row.target);
    EXPECT_EQ(sent[0].body, row.body);
    const bool post = std::string(row.method) == "POST";
    // Only POST bodies carry a JSON content type; GET and DELETE requests have no content-type
    // header at all, which the fixture reports as "<absent>".
    EXPECT_EQ(sent[0].header("content-type"), post ? "application/json" : "<absent>");
    // The fixture client was connected without a token, so no authorization header is sent.
    EXPECT_EQ(sent[0].header("authorization"), "<absent>");
  }
}

// Both secret entries reach the body. An empty but present WorkspaceSources still writes a
// "sources" key, unlike the nullopt passed in the exact-request cases.
TEST_F(ControlPlaneClientTest, MapsWriteEveryEntry) {
  schema::StringMap<SecretKeyRef> secrets;
  secrets["TOKEN"].secret = "s";
  secrets["TOKEN"].version = 7;
  secrets["OTHER"].key = "k";
  server().script(R"({"path":null,"body":"{}"})");
  ASSERT_TRUE(client().create_run(rt(), {}, {}, {}, secrets, WorkspaceSources{}, {}, std::nullopt).has_value());
  auto body = json::parse_value(requests().at(0).body).value();
  const auto* members = body.find("environmentSecrets");
  ASSERT_NE(members, nullptr);
  // The numeric version is written as the JSON string "7".
  EXPECT_EQ(members->find("TOKEN")->find("version")->string, "7");
  EXPECT_EQ(members->find("OTHER")->find("key")->string, "k");
  EXPECT_NE(body.find("sources"), nullptr);
}

// connect_with_token runs the same ensure step, so the ensure request is recorded too. Every
// recorded request, ensure included, must carry the bearer header.
TEST_F(ControlPlaneClientTest, BearerTokenSignsEveryRequest) {
  script_ensure("v1/workspaces:ensure", std::string(R"({"name":"w","id":")") + kWorkspaceId + "\"}");
  auto connected = ControlPlaneClient::connect_with_token(rt(), url::Url::parse(server().url("/")).value(), "t0k",
                                                          "w");
  ASSERT_TRUE(connected.has_value()) << connected.error().display_text();
  server().script(R"({"path":null,"body":"{}"})");
  ASSERT_TRUE(connected->get_run(rt(), "r1").has_value());
  // No clear runs between connecting and the call, so this loop also checks the ensure request.
  for (const auto& sent : requests()) EXPECT_EQ(sent.header("authorization"), "Bearer t0k");
}

// Eight threads make 80 calls at once on one const client. Each call must get the reply, and the
// server must see exactly 80 requests, none lost or merged.
TEST_F(ControlPlaneClientTest, ThreadsShareOneClient) {
  // "times":null keeps the reply for any number of requests, so every run id gets the same body.
  server().script(R"({"path":null,"times":null,"body":"{\"name\":\"runs/r1\"}"})");
  constexpr int kThreads = 8;
  constexpr int kCalls = 10;
  std::vector<int> successes(kThreads);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      for (int call = 0; call < kCalls; ++call) {
        auto run = client().get_run(rt(), "r" + std::to_string(call));
        if (run.has_value() && run->name == "runs/r1") ++successes[thread];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : successes) EXPECT_EQ(count, kCalls);
  EXPECT_EQ(requests().size(), std::size_t{kThreads * kCalls});
}

// --- Base URLs and the workspace step ------------------------------------------------------

TEST(ControlPlaneBaseUrl, RequestPathsLandBelowTheBasePath) {
  struct Case {
    std::string base_suffix;
    std::string prefix;  // of every request target
  };
  const std::vector<Case> cases = {
      {"/api", "/api/"}, {"/api/", "/api/"}, {"", "/"}, {"/api?q=1#f", "/api/"}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.base_suffix);
    server().clear();
    // The same prefix without its leading slash, as the script paths need it.
    const std::string relative = row.prefix.substr(1);
    script_ensure(relative + "v1/workspaces:ensure", std::string(R"({"name":"w","id":")") + kWorkspaceId + "\"}");
    server().script(R"({"method":"GET","path":")" + relative + R"(v1/runs/r1","json":{"name":"runs/r1"}})");
    const std::string base = "http://127.0.0.1:" + server().url("").substr(std::string("http://127.0.0.1:").size());
    auto client = ensure(base + row.base_suffix);
    ASSERT_TRUE(client.has_value()) << client.error().display_text();
    auto run = client->get_run(rt(), "r1");
    ASSERT_TRUE(run.has_value()) << run.error().display_text();
    EXPECT_EQ(run->name, "runs/r1");
    auto sent = server().requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].target, row.prefix + "v1/workspaces:ensure");
    // The ensure body names the asked workspace, here the default.
    EXPECT_EQ(sent[0].body, R"({"name":"workspaces/default"})");
    EXPECT_EQ(sent[1].target, row.prefix + "v1/runs/r1");
  }
}

TEST(ControlPlaneBaseUrl, UnusableBaseUrlsFailBeforeSending) {
  // A file URL with no host is refused as an Http-kind error.
  auto no_host = ensure("file:///srv/control");
  ASSERT_FALSE(no_host.has_value());
  EXPECT_EQ(no_host.error().kind(), ControlPlaneClientError::Kind::Http);
  // A mailto URL cannot be a base, so joining request paths onto it fails as MalformedUrl with the
  // URL parser's own text.
  auto opaque = ensure("mailto:control@example.com");
  ASSERT_FALSE(opaque.has_value());
  EXPECT_EQ(opaque.error().kind(), ControlPlaneClientError::Kind::MalformedUrl);
  EXPECT_EQ(opaque.error().display_text(), "malformed URL: relative URL with a cannot-be-a-base base");
}

// The client keeps the workspace name the server returns ("workspaces/server"), not the asked one.
// It accepts the id upper-case without dashes, braced, or as a urn:uuid, and always shows it
// canonical; the all-zero id is accepted like any other.
TEST(ControlPlaneWorkspace, KeepsTheServersNameAndId) {
  struct Case {
    std::string id;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"67E5504410B1426F9247BB680E5FE0C8", kWorkspaceId},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8}", kWorkspaceId},
      {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", kWorkspaceId},
      {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.id);
    server().clear();
    script_ensure("v1/workspaces:ensure", R"({"name":"workspaces/server","id":")" + row.id + R"(","state":"STATE_ACTIVE"})");
    auto client = ensure(server().url("/"), "asked");
    ASSERT_TRUE(client.has_value()) << client.error().display_text();
    EXPECT_EQ(client->workspace_name(), "workspaces/server");
    EXPECT_EQ(client->workspace_id().to_string(), row.shown);
  }
}

TEST(ControlPlaneWorkspace, RefusesAReplyWithoutAUsableId) {
  // Every refusal starts with this prefix, followed by the cause the id parser gives.
  const std::string prefix = "workspace response is missing a valid UUID: ";
  struct Case {
    std::string workspace;
    std::string text;
  };
  // The causes run from a missing "id" key, to a length of 3, to a non-hex "z" at zero-based index
  // 2, to a fifth group (group 4) of 13 characters.
  const std::vector<Case> cases = {
      {R"({"name":"w","managedRoot":"/r","state":"STATE_ACTIVE","organizationId":"o"})", prefix + "missing id"},
      {R"({"name":"w","id":"abc"})", prefix + "abc: invalid length: found 3"},
      {R"({"name":"w","id":"abz"})", prefix + "abz: invalid character: found `z` at 2"},
      {R"({"name":"w","id":"67e55044-10b1-426f-9247-bb680e5fe0c8a"})",
       prefix + "67e55044-10b1-426f-9247-bb680e5fe0c8a: invalid group length in group 4: expected 12, found 13"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.workspace);
    server().clear();
    script_ensure("v1/workspaces:ensure", row.workspace);
    auto client = ensure(server().url("/"));
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error().kind(), ControlPlaneClientError::Kind::InvalidWorkspaceId);
    EXPECT_EQ(client.error().display_text(), row.text);
  }
}

// A JSON array where the ensure reply should be an object is a MalformedResponse.
TEST(ControlPlaneWorkspace, EnsureReplyMustBeAnObject) {
  server().clear();
  server().script_body("POST", "v1/workspaces:ensure", "[]");
  auto client = ensure(server().url("/"));
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().kind(), ControlPlaneClientError::Kind::MalformedResponse);
  EXPECT_TRUE(client.error().display_text().starts_with("malformed response: invalid type: sequence"))
      << client.error().display_text();
}

// A 0x01 byte cannot appear in an HTTP header value, so building the request fails as an Http-kind
// error and nothing reaches the server.
TEST(ControlPlaneWorkspace, TokenThatIsNoHeaderValueFailsInTheTransport) {
  server().clear();
  auto client =
      ControlPlaneClient::connect_with_token(rt(), url::Url::parse(server().url("/")).value(), "bad\x01token", "w");
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().kind(), ControlPlaneClientError::Kind::Http);
  EXPECT_TRUE(server().requests().empty());
}

// --- Replies and error forms ------------------------------------------------------------------

TEST_F(ControlPlaneClientTest, ReplyBodiesAreExactlyOneRecord) {
  struct Case {
    std::string body;
    std::string error;  // "" for success, else the start of the display text
  };
  const std::vector<Case> cases = {
      {"{\"name\":\"runs/r1\"}\r\n", ""},
      {" \t{\"name\":\"runs/r1\"} ", ""},
      {"{\"name\":\"runs/r1\"}x", "malformed response: trailing characters at line 1 column 19"},
      {"", "malformed response: EOF while parsing a value at line 1 column 0"},
      {"not json", "malformed response: expected ident at line 1 column 2"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.body);
    server().clear();
    server().script_body("GET", "v1/runs/r1", row.body);
    auto run = client().get_run(rt(), "r1");
    if (row.error.empty()) {
      ASSERT_TRUE(run.has_value()) << run.error().display_text();
      EXPECT_EQ(run->name, "runs/r1");
    } else {
      ASSERT_FALSE(run.has_value());
      EXPECT_EQ(run.error().kind(), ControlPlaneClientError::Kind::MalformedResponse);
      EXPECT_EQ(run.error().display_text(), row.error);
    }
  }
}

// A status outside success becomes an Http-kind error whose text wraps the transport error's text.
// For 404 and 409 that text includes the reply body; for 503 the body is not checked.
TEST_F(ControlPlaneClientTest, StatusOutsideSuccessIsTheTransportsError) {
  for (const char* status : {"404", "409", "503"}) {
    SCOPED_TRACE(status);
    server().clear();
    // "times":null repeats the reply however many requests arrive.
    server().script(std::string(R"({"path":"v1/runs/r1","times":null,"status":)") + status +
                    R"(,"body":"no such run"})");
    auto run = client().get_run(rt(), "r1");
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error().kind(), ControlPlaneClientError::Kind::Http);
    const std::string text = run.error().display_text();
    EXPECT_EQ(text, "HTTP client error: " + run.error().http_error()->display_text());
    if (std::string(status) != "503") {
      EXPECT_NE(text.find("no such run"), std::string::npos) << text;
    }
  }
}

// A delete succeeds on 204 with no body and on 200 with a non-JSON body, so its reply body is
// never parsed.
TEST_F(ControlPlaneClientTest, DeleteLeavesTheReplyBodyUnread) {
  for (const char* reply : {R"({"path":null,"status":204})", R"({"path":null,"status":200,"body":"<html>"})"}) {
    server().clear();
    server().script(reply);
    auto deleted = client().delete_inference_endpoint(rt(), endpoint_id());
    EXPECT_TRUE(deleted.has_value()) << error_text(deleted);
  }
}

// The reply announces 100 bytes but sends fewer and then closes, so reading fails as a
// Request-kind error rather than as a malformed response.
TEST_F(ControlPlaneClientTest, CutReplyBodyIsARequestError) {
  server().script(
      R"({"path":"v1/runs/r1","body":"{\"name\"","headers":[["content-length","100"],["connection","close"]]})");
  auto run = client().get_run(rt(), "r1");
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().kind(), ControlPlaneClientError::Kind::Request);
  EXPECT_TRUE(run.error().display_text().starts_with("request failed: ")) << run.error().display_text();
}

// A body field outside its allowed range fails while the body is written, as an Http-kind error
// naming the value. Since both calls fail this way, no request is recorded.
TEST_F(ControlPlaneClientTest, BodyThatCannotBeWrittenIsNotSent) {
  Call call;
  // One past the largest nanos the check allows.
  call.create_time = Timestamp{.seconds = 0, .nanos = 1000000000};
  auto created = client().create_call(rt(), "r1", call);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().kind(), ControlPlaneClientError::Kind::Http);
  EXPECT_NE(created.error().display_text().find("invalid Timestamp: nanos 1000000000 is outside [0, 999999999]"),
            std::string::npos)
      << created.error().display_text();
  Attempt attempt;
  attempt.finish_time = Timestamp{.seconds = 253402300800, .nanos = 0};
  EXPECT_FALSE(client().create_attempt(rt(), "c", attempt).has_value());
  EXPECT_TRUE(requests().empty());
}

// Each error kind prefixes its cause with a fixed phrase; a request error also includes the inner
// client error's text.
TEST(ControlPlaneClientError, DisplayTexts) {
  EXPECT_EQ(ControlPlaneClientError::malformed_url("relative URL without a base").display_text(),
            "malformed URL: relative URL without a base");
  EXPECT_EQ(ControlPlaneClientError::invalid_workspace_id("missing id").display_text(),
            "workspace response is missing a valid UUID: missing id");
  EXPECT_EQ(ControlPlaneClientError::request(http::ClientError::builder("no TLS roots")).display_text(),
            "request failed: builder error: no TLS roots");
}

// --- Refused path texts -------------------------------------------------------------------------

TEST_F(ControlPlaneClientTest, TextsThatWouldLeaveTheirPathAreRefused) {
  struct Case {
    const char* label;
    std::function<std::string(const ControlPlaneClient&)> call;
    std::string text;   // the refused text as the message quotes it
    std::string cause;  // what it holds
  };
  // Sends a request built by hand through the client's resources, so an endpoint name can be given
  // as raw text instead of being built from an id.
  auto endpoint = [](auto request) {
    return [request](auto& c) { return outcome(send(rt(), c.resources(), request)); };
  };
  const std::vector<Case> cases = {
      {"query in a call name", [](auto& c) { return outcome(c.get_call(rt(), "runs/r1?x=1")); }, "runs/r1?x=1",
       R"(it holds "?")"},
      {"fragment in a run id", [](auto& c) { return outcome(c.cancel_run(rt(), "r1#f")); }, "r1#f",
       R"(it holds "#")"},
      {"dot run id", [](auto& c) { return outcome(c.get_run(rt(), ".")); }, ".", R"(it holds the segment ".")"},
      {"dot-dot run id", [](auto& c) { return outcome(c.get_run(rt(), "..")); }, "..",
       R"(it holds the segment "..")"},
      {"dot-dot inside a name", [](auto& c) { return outcome(c.get_attempt(rt(), "runs/../workspace/x")); },
       "runs/../workspace/x", R"(it holds the segment "..")"},
      {"encoded dots", [](auto& c) { return outcome(c.cancel_call(rt(), "runs/%2E%2e/x")); }, "runs/%2E%2e/x",
       R"(it holds the segment "%2E%2e")"},
      // The parser would drop the tab, or strip what ends the path, and read a dot segment: the
      // tab, or what ends the path, is refused first.
      {"dots split by a tab", [](auto& c) { return outcome(c.get_call(rt(), "runs/.\t./x")); }, R"(runs/.\t./x)",
       R"(it holds "\t")"},
      {"dots before a control character that ends the path",
       [](auto& c) { return outcome(c.get_run(rt(), "..\x0e")); }, R"(..\u{e})",
       R"(it holds "\u{e}" at the end of the path)"},
      {"dot before a space", [](auto& c) { return outcome(c.get_run(rt(), ". ")); }, ". ",
       R"(it holds " " at the end of the path)"},
      {"backslash separators", [](auto& c) { return outcome(c.get_call(rt(), "runs\\..\\x")); }, "runs\\..\\x",
       R"(it holds the segment "..")"},
      {"parent run name", [](auto& c) { return outcome(c.create_call(rt(), "..", {})); }, "runs/..",
       R"(it holds the segment "..")"},
      {"list of calls", [](auto& c) { return outcome(c.list_calls(rt(), "r1?", 3, std::nullopt)); }, "runs/r1?",
       R"(it holds "?")"},
      {"list of attempts", [](auto& c) { return outcome(c.list_attempts(rt(), "a/./b", std::nullopt)); }, "a/./b",
       R"(it holds the segment ".")"},
      // The URL parser would drop a tab or a line break anywhere, and strip C0 controls and
      // spaces from the ends of the whole path.
      {"line feed in a run id", [](auto& c) { return outcome(c.get_run(rt(), "a\nb")); }, R"(a\nb)",
       R"(it holds "\n")"},
      {"line feed, cancel", [](auto& c) { return outcome(c.cancel_run(rt(), "a\nb")); }, R"(a\nb)",
       R"(it holds "\n")"},
      {"tab in a run id", [](auto& c) { return outcome(c.get_run(rt(), "t\tn")); }, R"(t\tn)", R"(it holds "\t")"},
      {"tab, cancel", [](auto& c) { return outcome(c.cancel_run(rt(), "t\tn")); }, R"(t\tn)", R"(it holds "\t")"},
      {"carriage return in a run id", [](auto& c) { return outcome(c.get_run(rt(), "c\rr")); }, R"(c\rr)",
       R"(it holds "\r")"},
      {"carriage return, cancel", [](auto& c) { return outcome(c.cancel_run(rt(), "c\rr")); }, R"(c\rr)",
       R"(it holds "\r")"},
      {"line feed in a call name", [](auto& c) { return outcome(c.get_call(rt(), "runs/r1/calls/c1\n")); },
       R"(runs/r1/calls/c1\n)", R"(it holds "\n")"},
      {"tab in a parent run", [](auto& c) { return outcome(c.create_call(rt(), "r\t1", {})); }, R"(runs/r\t1)",
       R"(it holds "\t")"},
      {"space ending a run id", [](auto& c) { return outcome(c.get_run(rt(), "abc ")); }, "abc ",
       R"(it holds " " at the end of the path)"},
      {"control character ending a run id", [](auto& c) { return outcome(c.get_run(rt(), "abc\x01")); },
       R"(abc\u{1})", R"(it holds "\u{1}" at the end of the path)"},
      {"space ending a call name", [](auto& c) { return outcome(c.get_call(rt(), "runs/r1/calls/c1 ")); },
       "runs/r1/calls/c1 ", R"(it holds " " at the end of the path)"},
      {"space ending an attempt name", [](auto& c) { return outcome(c.get_attempt(rt(), "a ")); }, "a ",
       R"(it holds " " at the end of the path)"},
      {"endpoint name starting with a space",
       endpoint(GetInferenceEndpointRequest{.name = " workspace/w/inference-endpoints/e"}),
       " workspace/w/inference-endpoints/e", R"(it holds " " at the start of the path)"},
      {"endpoint name starting with a control character",
       endpoint(DeleteInferenceEndpointRequest{.name = "\x1fworkspace/w/inference-endpoints/e"}),
       R"(\u{1f}workspace/w/inference-endpoints/e)", R"(it holds "\u{1f}" at the start of the path)"},
      {"endpoint name ending with a space",
       endpoint(DeleteInferenceEndpointRequest{.name = "workspace/w/inference-endpoints/e "}),
       "workspace/w/inference-endpoints/e ", R"(it holds " " at the end of the path)"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    // Every refusal has this exact form.
    EXPECT_EQ(row.call(client()),
              "malformed URL: the text \"" + row.text + "\" cannot be placed in a request path: " + row.cause);
  }
  // None of the refused texts produced a request.
  EXPECT_TRUE(requests().empty());
}

// A kept text reaches the server as written, percent-encoded where the URL Standard encodes.
TEST_F(ControlPlaneClientTest, KeptTextsReachTheServerAsWritten) {
  // One repeating reply serves every case.
  server().script(R"({"path":null,"times":null,"body":"{}"})");
  struct Case {
    const char* label;
    std::function<std::string(const ControlPlaneClient&)> call;
    std::string target;
  };
  auto endpoint = [](auto request) {
    return [request](auto& c) { return outcome(send(rt(), c.resources(), request)); };
  };
  // An empty run id is kept, and percent sequences already present are not encoded again. A
  // leading space is refused only at the very start of the path; after "/v1/runs/" it becomes %20.
  // A trailing space is allowed when cancel appends "/cancel" or ":cancel", because it no longer
  // ends the path. get_call adds no "runs/" prefix of its own.
  const std::vector<Case> cases = {
      {"empty run id", [](auto& c) { return outcome(c.get_run(rt(), "")); }, "/v1/runs/"},
      {"call name", [](auto& c) { return outcome(c.get_call(rt(), "runs/r1/calls/c1")); }, "/v1/runs/r1/calls/c1"},
      {"percent sequences", [](auto& c) { return outcome(c.get_run(rt(), "a%2Fb%41")); }, "/v1/runs/a%2Fb%41"},
      {"space inside", [](auto& c) { return outcome(c.get_run(rt(), "a b")); }, "/v1/runs/a%20b"},
      {"space starting a run id", [](auto& c) { return outcome(c.get_run(rt(), " abc")); }, "/v1/runs/%20abc"},
      {"control character inside", [](auto& c) { return outcome(c.get_call(rt(), "a\x01" "b")); }, "/v1/a%01b"},
      {"space ending a run id, cancel", [](auto& c) { return outcome(c.cancel_run(rt(), "abc ")); },
       "/v1/runs/abc%20/cancel"},
      {"space ending a call name, cancel", [](auto& c) { return outcome(c.cancel_call(rt(), "runs/r/calls/c ")); },
       "/v1/runs/r/calls/c%20:cancel"},
      {"endpoint name with a space inside",
       endpoint(GetInferenceEndpointRequest{.name = "workspace/w/inference-endpoints/a b"}),
       "/workspace/w/inference-endpoints/a%20b"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(row.call(client()), "");
    EXPECT_EQ(requests().back().target, row.target);
  }
  // Exactly one request per case, none refused.
  EXPECT_EQ(requests().size(), cases.size());
}

// Dots only count as segments when they fill a segment, so "..c", "..." and "c." go through; "%20"
// stays encoded and an empty segment from "//" is kept.
TEST_F(ControlPlaneClientTest, DotsAndSlashesInsideSegmentsStay) {
  server().script(R"({"path":null,"times":null,"body":"{}"})");
  for (const std::string name : {"runs/r.1/calls/..c", "runs/.../calls/c.", "runs/r%20/calls/c", "runs//c"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(outcome(client().get_call(rt(), name)), "");
    EXPECT_EQ(requests().back().target, "/v1/" + name);
  }
}

// --- Paging ------------------------------------------------------------------------------

std::string runs_json(int first, int count) {
  // Builds a JSON array of runs named "runs/<first>" up to "runs/<first + count - 1>".
  std::string items = "[";
  for (int index = 0; index < count; ++index) {
    if (index > 0) items += ",";
    items += R"({"name":"runs/)" + std::to_string(first + index) + "\"}";
  }
  return items + "]";
}

std::string run_names(const std::vector<Run>& runs) {
  std::string names;
  // Drops the five-character "runs/" prefix and joins the names with a trailing space each.
  for (const auto& run : runs) names += run.name.substr(5) + " ";
  return names;
}

// Each page sends page_size (when given) together with the previous page's token. Listing ends
// when a page has no token or a null or empty one. With a page size it also ends once the runs
// gathered reach that size, but the whole last page is kept. So a size of 5 against pages of 3
// returns 6, and a size of 0 or below stops after the first page.
TEST_F(ControlPlaneClientTest, PagingFollowsTokensUpToTheLimit) {
  struct Case {
    const char* label;
    std::optional<std::int32_t> page_size;
    std::vector<std::string> pages;    // reply bodies in order
    std::vector<std::string> queries;  // the query of each request sent
    std::string names;                 // the runs returned
  };
  // An empty or null run list with a token still moves on. The token may be spelled
  // next_page_token, and unknown keys are ignored. A page may also come as a two-element array of
  // items and token. The token is form-encoded in the query, so "&" becomes %26, "=" becomes %3D,
  // the space becomes +, and the non-ASCII letter becomes its UTF-8 bytes percent-encoded.
  const std::vector<Case> cases = {
      {"no page size",
       std::nullopt,
       {R"({"runs":)" + runs_json(1, 2) + R"(,"nextPageToken":"t1"})", R"({"runs":)" + runs_json(3, 1) + "}"},
       {"", "page_token=t1"},
       "1 2 3 "},
      {"limit reached on the second page",
       5,
       {R"({"runs":)" + runs_json(1, 3) + R"(,"nextPageToken":"a"})",
        R"({"runs":)" + runs_json(4, 3) + R"(,"nextPageToken":"b"})"},
       {"page_size=5", "page_size=5&page_token=a"},
       "1 2 3 4 5 6 "},
      {"limit of 10 against pages of 4",
       10,
       {R"({"runs":)" + runs_json(1, 4) + R"(,"nextPageToken":"a"})",
        R"({"runs":)" + runs_json(5, 4) + R"(,"nextPageToken":"b"})",
        R"({"runs":)" + runs_json(9, 4) + R"(,"nextPageToken":"c"})"},
       {"page_size=10", "page_size=10&page_token=a", "page_size=10&page_token=b"},
       "1 2 3 4 5 6 7 8 9 10 11 12 "},
      {"page size 0", 0, {R"({"runs":)" + runs_json(1, 2) + R"(,"nextPageToken":"a"})"}, {"page_size=0"}, "1 2 "},
      {"negative page size", -3, {R"({"runs":)" + runs_json(1, 1) + R"(,"nextPageToken":"a"})"}, {"page_size=-3"},
       "1 "},
      {"page larger than the limit", 2, {R"({"runs":)" + runs_json(1, 4) + R"(,"nextPageToken":"a"})"},
       {"page_size=2"}, "1 2 3 4 "},
      {"empty page with a token",
       std::nullopt,
       {R"({"runs":[],"nextPageToken":"a"})", R"({"runs":null,"nextPageToken":"b"})",
        R"({"runs":)" + runs_json(1, 1) + "}"},
       {"", "page_token=a", "page_token=b"},
       "1 "},
      {"null token", std::nullopt, {R"({"runs":)" + runs_json(1, 1) + R"(,"nextPageToken":null})"}, {""}, "1 "},
      {"empty token", std::nullopt, {R"({"nextPageToken":"","runs":)" + runs_json(1, 1) + "}"}, {""}, "1 "},
      {"snake_case token and other keys",
       std::nullopt,
       {R"({"total":3,"runs":)" + runs_json(1, 1) + R"(,"next_page_token":"x","extra":{"a":[1]}})", "{}"},
       {"", "page_token=x"},
       "1 "},
      {"array form", std::nullopt, {R"([[],"t"])", "[" + runs_json(1, 1) + "]", "[]"}, {"", "page_token=t"}, "1 "},
      {"token to encode",
       std::nullopt,
       {R"({"nextPageToken":"a&b=c d\u00e9"})", "{}"},
       {"", "page_token=a%26b%3Dc+d%C3%A9"},
       ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    server().clear();
    // One scripted reply per page, used in the order scripted.
    for (const auto& page : row.pages) server().script_body("GET", "workspace/" + std::string(kWorkspaceId) + "/runs", page);
    auto runs = client().list_runs(rt(), row.page_size);
    ASSERT_TRUE(runs.has_value()) << runs.error().display_text();
    EXPECT_EQ(run_names(*runs), row.names);
    auto sent = requests();
    ASSERT_EQ(sent.size(), row.queries.size());
    for (std::size_t index = 0; index < sent.size(); ++index) {
      const auto& target = sent[index].target;
      const auto mark = target.find('?');
      // Only the query part is compared; a target without "?" counts as an empty query.
      EXPECT_EQ(mark == std::string::npos ? "" : target.substr(mark + 1), row.queries[index]);
      EXPECT_EQ(sent[index].method, "GET");
      EXPECT_EQ(sent[index].body, "");
    }
  }
}

// Items are read from either the snake_case or the camelCase key, and pages of both spellings are
// concatenated.
TEST_F(ControlPlaneClientTest, InferenceEndpointPagesTakeEitherItemsKey) {
  const std::string path = "workspace/" + std::string(kWorkspaceId) + "/inference-endpoints";
  server().script_body("GET", path, R"({"inference_endpoints":[{"name":"e1"}],"nextPageToken":"n"})");
  server().script_body("GET", path, R"({"inferenceEndpoints":[{"name":"e2"}]})");
  auto endpoints = client().list_inference_endpoints(rt(), std::nullopt);
  ASSERT_TRUE(endpoints.has_value()) << endpoints.error().display_text();
  ASSERT_EQ(endpoints->size(), 2u);
  EXPECT_EQ((*endpoints)[1].name, "e2");
}

// A page that does not parse fails the whole list as MalformedResponse. The two token spellings
// together are a duplicate field reported under the camelCase name, and a three-element array has
// trailing characters.
TEST_F(ControlPlaneClientTest, MalformedPagesEndTheList) {
  struct Case {
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "malformed response: EOF while parsing a value at line 1 column 0"},
      {R"("runs")", "malformed response: invalid type: string \"runs\", expected struct ListRunsResponse at line 1 column 6"},
      {R"({"nextPageToken":"a","next_page_token":"b"})",
       "malformed response: duplicate field `nextPageToken` at line 1 column 38"},
      {R"([[],"t",1])", "malformed response: trailing characters at line 1 column 9"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.body);
    server().clear();
    server().script_body("GET", "workspace/" + std::string(kWorkspaceId) + "/runs", row.body);
    auto runs = client().list_runs(rt(), std::nullopt);
    ASSERT_FALSE(runs.has_value());
    EXPECT_EQ(runs.error().kind(), ControlPlaneClientError::Kind::MalformedResponse);
    EXPECT_EQ(runs.error().display_text(), row.error);
  }
}

// The stream yields each good item, then the failed page as a single error item, and then ends
// without asking for more pages. list_runs over the same failure returns only the error, not the
// runs gathered before it.
TEST_F(ControlPlaneClientTest, AFailedPageEndsTheStreamAfterTheGoodOnes) {
  const std::string path = "workspace/" + std::string(kWorkspaceId) + "/runs";
  server().script_body("GET", path, R"({"runs":)" + runs_json(1, 2) + R"(,"nextPageToken":"a"})");
  server().script_body("GET", path, R"({"runs":)" + runs_json(3, 1) + R"(,"nextPageToken":"b"})");
  server().script(R"({"path":")" + path + R"(","status":404,"body":"gone"})");

  // Built directly from the client's resources, with the request's workspace id and no page size.
  PageStream<ListRunsRequest> stream(client().resources(), {.workspace_id = kWorkspaceId}, std::nullopt);
  std::string seen;
  // next gives nullopt at the end, and otherwise an item holding either a run or an error.
  while (auto item = stream.next(rt())) {
    seen += item->has_value() ? (*item)->name.substr(5) + " " : "error ";
  }
  EXPECT_EQ(seen, "1 2 3 error ");
  // Once ended after the error, the stream stays ended and sends nothing more.
  EXPECT_FALSE(stream.next(rt()).has_value());
  EXPECT_EQ(requests().size(), 3u);

  server().clear();
  server().script_body("GET", path, R"({"runs":)" + runs_json(1, 2) + R"(,"nextPageToken":"a"})");
  server().script(R"({"path":")" + path + R"(","status":404,"body":"gone"})");
  auto runs = client().list_runs(rt(), std::nullopt);
  ASSERT_FALSE(runs.has_value());
  EXPECT_EQ(runs.error().kind(), ControlPlaneClientError::Kind::Http);
}

// --- Against the in-memory server ----------------------------------------------------------------

TEST(ControlPlaneFlow, RunsCallsAttemptsAndEndpoints) {
  // With nothing scripted, the fake server answers from its own in-memory state, so these calls
  // build on one another.
  server().clear();
  auto connected = ensure(server().url("/"), "workspaces/flow");
  ASSERT_TRUE(connected.has_value()) << connected.error().display_text();
  const ControlPlaneClient& client = *connected;
  EXPECT_EQ(client.workspace_name(), "workspaces/flow");

  // The created run's uid works as the id for get_run and create_call.
  auto run = client.create_run(rt(), {}, {}, {}, {}, std::nullopt, {}, std::nullopt);
  ASSERT_TRUE(run.has_value()) << run.error().display_text();
  ASSERT_TRUE(run->uid.has_value());
  EXPECT_EQ(client.get_run(rt(), *run->uid)->name, run->name);

  Call root;
  root.caller = "me";
  auto call = client.create_call(rt(), *run->uid, root);
  ASSERT_TRUE(call.has_value()) << call.error().display_text();
  EXPECT_EQ(call->run, run->name);
  // list_calls takes the run's name here and its uid below; the caller text filters the calls, so
  // another caller finds none.
  auto calls = client.list_calls(rt(), run->name, std::nullopt, "me");
  ASSERT_TRUE(calls.has_value()) << calls.error().display_text();
  ASSERT_EQ(calls->size(), 1u);
  EXPECT_TRUE(client.list_calls(rt(), *run->uid, 1, "someone else")->empty());

  auto attempt = client.create_attempt(rt(), call->name, {});
  ASSERT_TRUE(attempt.has_value()) << attempt.error().display_text();
  // Claiming records the invocation id and moves the attempt to claimed.
  auto claimed = client.mark_attempt_claimed(rt(), attempt->name, "inv-1");
  ASSERT_TRUE(claimed.has_value()) << claimed.error().display_text();
  EXPECT_EQ(claimed->state, AttemptState::kStateClaimed);
  // Completing with an error string marks the attempt failed and keeps the error text.
  auto failed = client.complete_attempt(rt(), attempt->name, "inv-1", std::string("boom"));
  ASSERT_TRUE(failed.has_value()) << failed.error().display_text();
  EXPECT_EQ(failed->error, "boom");
  EXPECT_EQ(client.list_attempts(rt(), call->name, std::nullopt)->size(), 1u);
  EXPECT_EQ(client.get_attempt(rt(), attempt->name)->state, AttemptState::kStateFailed);
  EXPECT_TRUE(client.cancel_call(rt(), call->name).has_value());
  EXPECT_EQ(client.list_runs(rt(), 1)->size(), 1u);

  InferenceEndpointSpec spec;
  spec.served_model_name = "m";
  auto endpoint = client.create_inference_endpoint(rt(), "chat", "a model", spec);
  ASSERT_TRUE(endpoint.has_value()) << endpoint.error().display_text();
  // The created endpoint's name is its UUID, which get and delete take.
  auto id = uuid::parse(endpoint->name).value();
  EXPECT_EQ(client.get_inference_endpoint(rt(), id)->display_name, "chat");
  EXPECT_EQ(client.list_inference_endpoints(rt(), std::nullopt)->size(), 1u);
  EXPECT_TRUE(client.delete_inference_endpoint(rt(), id).has_value());
  // After the delete the endpoint is gone, and fetching it fails as an Http-kind error.
  auto gone = client.get_inference_endpoint(rt(), id);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().kind(), ControlPlaneClientError::Kind::Http);
}

}  // namespace
}  // namespace bcc::control_plane
