// The control-plane requests. Each request record travels as one HTTP request below a
// resource client's base URL, driven by its row of the endpoint table:
//
//   path   the row's template, each "{field}" filled with that text field of the request as
//          it stands, "/" separators included; a text holding "?" or "#", or a "." or ".."
//          segment, is refused before anything is sent
//   query  GET: the request's other fields, in declaration order, each when set, form-encoded
//   body   POST: the request record as compact JSON with lowerCamelCase keys, defaults left
//          out, with "content-type: application/json"
//
//   auto run = send(runtime, client, GetRunRequest{.id = "r1"});   // GET v1/runs/r1
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "control_plane/client/error.h"
#include "control_plane/proto/json.h"
#include "control_plane/proto/records.gen.h"
#include "core/expected.h"
#include "core/runtime/runtime.h"
#include "core/schema/descriptor.h"
#include "core/url/url.h"
#include "http/client.h"
#include "http/config.h"

namespace bcc::control_plane {

// A base URL whose path ends in "/", so that request paths land below it, and the transport.
// Copies share the transport's signer, service and HTTP client.
class ResourceClient {
 public:
  // Appends "/" to the base URL's path when it is empty or ends otherwise; the query and
  // fragment stay, and no request URL keeps them.
  ResourceClient(url::Url base_url, http::HttpConfig config);

  const url::Url& base_url() const { return base_url_; }
  const http::HttpConfig& config() const { return config_; }

 private:
  url::Url base_url_;
  http::HttpConfig config_;
};

struct RequestSpec {
  std::string_view method;  // "GET", "POST" or "DELETE"
  std::string_view path;    // relative to the base URL
};

// The reply of a request whose 2xx reply is released unread.
using NoReply = std::monostate;

// The endpoint table: per request record its `kSpec` and `Reply` record; list requests also
// their page's `Element` and the page member `kItems` holding them.
template <class Request>
struct Endpoint;

#define BCC_ENDPOINT(Request, ReplyRecord, method, path) \
  template <>                                            \
  struct Endpoint<Request> {                             \
    using Reply = ReplyRecord;                           \
    static constexpr RequestSpec kSpec{method, path};    \
  };
BCC_ENDPOINT(EnsureWorkspaceRequest, Workspace, "POST", "v1/workspaces:ensure")
BCC_ENDPOINT(GetRunRequest, Run, "GET", "v1/runs/{id}")
BCC_ENDPOINT(CancelRunRequest, Run, "POST", "v1/runs/{id}/cancel")
BCC_ENDPOINT(CreateRunRequest, Run, "POST", "workspace/{workspace_id}/runs")
BCC_ENDPOINT(GetCallRequest, Call, "GET", "v1/{name}")
BCC_ENDPOINT(CancelCallRequest, Call, "POST", "v1/{name}:cancel")
BCC_ENDPOINT(CreateCallRequest, Call, "POST", "v1/{run}/calls")
BCC_ENDPOINT(GetAttemptRequest, Attempt, "GET", "v1/{name}")
BCC_ENDPOINT(MarkAttemptClaimedRequest, Attempt, "POST", "v1/{name}:claim")
BCC_ENDPOINT(CompleteAttemptRequest, Attempt, "POST", "v1/{name}:complete")
BCC_ENDPOINT(CreateAttemptRequest, Attempt, "POST", "v1/{call}/attempts")
BCC_ENDPOINT(GetInferenceEndpointRequest, InferenceEndpoint, "GET", "{name}")
BCC_ENDPOINT(DeleteInferenceEndpointRequest, NoReply, "DELETE", "{name}")
BCC_ENDPOINT(CreateInferenceEndpointRequest, InferenceEndpoint, "POST", "workspace/{workspace_id}/inference-endpoints")
#undef BCC_ENDPOINT

#define BCC_LIST_ENDPOINT(Request, Page, items, path)                    \
  template <>                                                            \
  struct Endpoint<Request> {                                             \
    using Reply = Page;                                                  \
    using Element = decltype(Page::items)::value_type;                   \
    static constexpr auto kItems = &Page::items;                         \
    static constexpr RequestSpec kSpec{"GET", path};                     \
  };
BCC_LIST_ENDPOINT(ListInferenceEndpointsRequest, ListInferenceEndpointsResponse, inference_endpoints,
                  "workspace/{workspace_id}/inference-endpoints")
BCC_LIST_ENDPOINT(ListRunsRequest, ListRunsResponse, runs, "workspace/{workspace_id}/runs")
BCC_LIST_ENDPOINT(ListCallsRequest, ListCallsResponse, calls, "v1/{run}/calls")
BCC_LIST_ENDPOINT(ListAttemptsRequest, ListAttemptsResponse, attempts, "v1/{call}/attempts")
#undef BCC_LIST_ENDPOINT

// Why `text` may not be placed into a request path, or none: it holds "?" or "#" (which
// would start the query or the fragment), or one of its segments is a dot segment (which
// would move the request to another resource).
std::optional<std::string> refused_path_text(std::string_view text);

// The request, ready to send; nothing is sent. A refused path text or a path that does not
// join onto the base URL gives `MalformedUrl`; a body that cannot be written, `Http`.
Expected<http::HttpRequestBuilder, ControlPlaneClientError> build_request(const ResourceClient& client,
                                                                          const RequestSpec& spec,
                                                                          const schema::RecordDesc& desc,
                                                                          const void* request);

// Builds and sends the request; the 2xx reply, its body unread.
Expected<http::Response, ControlPlaneClientError> exchange(runtime::Runtime& runtime, const ResourceClient& client,
                                                           const RequestSpec& spec, const schema::RecordDesc& desc,
                                                           const void* request);

// Reads the whole body of a 2xx reply as the record `R`: `Request` when the body cannot be
// read, `MalformedResponse` when it is not exactly one `R` between blanks.
template <class R>
Expected<R, ControlPlaneClientError> read_reply_record(http::Response& reply) {
  auto body = reply.read_all();
  if (!body) return unexpected(ControlPlaneClientError::request(std::move(body).error()));
  auto record = read_reply<R>(body.value());
  if (!record) return unexpected(ControlPlaneClientError::malformed_response(std::move(record).error()));
  return std::move(record).value();
}

// Sends the request and reads its reply record. Blocks the calling thread (inside the
// runtime's blocking region) until the reply or the failure.
template <class Request>
Expected<typename Endpoint<Request>::Reply, ControlPlaneClientError> send(runtime::Runtime& runtime,
                                                                          ResourceClient client, Request request) {
  using Reply = typename Endpoint<Request>::Reply;
  auto reply = exchange(runtime, client, Endpoint<Request>::kSpec, Request::descriptor(), &request);
  if (!reply) return unexpected(std::move(reply).error());
  if constexpr (std::is_same_v<Reply, NoReply>) {
    return NoReply{};
  } else {
    return read_reply_record<Reply>(reply.value());
  }
}

}  // namespace bcc::control_plane
