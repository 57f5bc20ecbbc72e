// The control-plane requests. Each request record travels as one HTTP request below the
// client's base URL (rest/operation.h), driven by its row of the operation table
// (control_plane/client/operations.gen.h, which includes this header); the service's own rules:
//
//   path    each "{field}" filled with that text field of the request as it stands, "/"
//           separators included, percent-encoded by the URL join where the URL Standard
//           encodes; a text the join would change or leave (a tab or line break anywhere, a C0
//           control or space beginning or ending the path, "?", "#", a "." or ".." segment)
//           is refused before anything is sent (rest::SegmentRule::kVerbatim)
//   body    lowerCamelCase keys; reply records are read by those or by the declared names
//   errors  a refused path text or a path that does not join onto the base URL gives
//           `MalformedUrl`; a body that cannot be written and every transport failure
//           `Http`; an unreadable reply body `Request`, and one that is not the reply record
//           `MalformedResponse`
//
//   auto run = send(runtime, client, GetRunRequest{.id = "r1"});   // GET v1/runs/r1
#pragma once

#include "control_plane/client/error.h"
#include "control_plane/proto/json.h"
#include "control_plane/proto/records.gen.h"
#include "core/expected.h"
#include "core/runtime/runtime.h"
#include "rest/client.h"
#include "rest/operation.h"
#include "rest/page_stream.h"

namespace bcc::control_plane {

using rest::NoReply;
using rest::OperationSpec;

struct ControlPlaneRest {
  using Error = ControlPlaneClientError;
  static constexpr schema::JsonKeys kBodyKeys = kRequestKeys;
  static constexpr schema::KeyRule kReplyKeys = control_plane::kReplyKeys;
  static Error error(rest::Failure failure);
};

// The operation table: per request record its row (see rest/operation.h), generated from
// schema/control_plane/operations.schema into control_plane/client/operations.gen.h.
template <class Request>
struct Operation;


// Sends the request and reads its reply record. Blocks the calling thread until the reply
// or the failure.
template <class Request>
Expected<typename Operation<Request>::Reply, ControlPlaneClientError> send(runtime::Runtime& runtime,
                                                                           const rest::RestClient& client,
                                                                           const Request& request) {
  return rest::send<Operation<Request>>(runtime, client, request);
}

// The paged lists: the records of every page, with the list's item limit (see
// rest/page_stream.h).
template <class Request>
using PageStream = rest::PageStream<Operation<Request>>;

}  // namespace bcc::control_plane
