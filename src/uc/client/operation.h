// The Unity Catalog REST operations: their rules, shared by every row of the operation table
// (operations.h, generated from schema/uc/operations.schema), and the builder through which each
// is sent. The request record becomes one HTTP request as rest/operation.h says; the service's
// own rules:
//
//   body      keys as declared (snake_case); reply records are read by the same keys
//   errors    a refused name part gives `Common` (InvalidArgument), a path that does not
//             resolve against the base URL `MalformedUrl`, a transport failure what
//             `Error::from_http_error` makes of it, an unreadable reply body `RequestError`
//             and one that is not the reply record `MalformedResponse`
#pragma once

#include <optional>
#include <utility>

#include "core/expected.h"
#include "core/runtime/runtime.h"
#include "rest/operation.h"
#include "rest/page_stream.h"
#include "uc/client/client.h"
#include "uc/client/error.h"

namespace bcc::uc {

using rest::NoReply;
using rest::OperationSpec;
using rest::SegmentRule;

struct UcRest {
  using Error = uc_client::Error;
  static constexpr schema::JsonKeys kBodyKeys = schema::JsonKeys::kFieldName;
  static constexpr schema::KeyRule kReplyKeys = schema::KeyRule::kFieldName;
  static Error error(rest::Failure failure);
};

// The table row of the operation whose request record is `Request` (see rest/operation.h).
template <class Request>
struct Operation;

template <class Request>
using PageStream = rest::PageStream<Operation<Request>>;

// An operation's request: a client copy and the request record, consumed by one `send`.
template <class Request>
struct OperationBuilder {
  using Reply = typename Operation<Request>::Reply;

  UcClient client;
  Request request;

  // Blocks the calling thread until the reply record or the failure.
  Expected<Reply, uc_client::Error> send(runtime::Runtime& runtime) && {
    return rest::send<Operation<Request>>(runtime, client, request);
  }

  // List operations: the stream of the collection's records over all its pages, as many as
  // `max_results` asks for (see rest/paging.h). Nothing is sent yet.
  PageStream<Request> into_pages() &&
    requires requires { typename Operation<Request>::Element; }
  {
    const auto limit = request.max_results;
    return PageStream<Request>(std::move(client), std::move(request), limit);
  }
};

}  // namespace bcc::uc
