// One Unity Catalog REST operation, driven by its row of the operation table: the request
// record becomes one HTTP request below the client's base URL, the transport sends it, and
// the 2xx reply's body is read as the operation's reply record.
//
//   path      the row's template, "{field}" filled with that request field as one segment
//   query     methods without a body: every other request field, in declaration order, each
//             when set (a plain text always), form-encoded
//   body      other methods: the request record as compact JSON of its set fields, with
//             "content-type: application/json"
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/expected.h"
#include "core/runtime/runtime.h"
#include "core/schema/descriptor.h"
#include "http/client.h"
#include "http/config.h"
#include "uc/client/client.h"
#include "uc/client/error.h"

namespace bcc::uc {

// How the name parts of a path are percent-encoded. Either way "/", "?", "#" and "%" stay
// inside their segment, and a name that is empty, "." or ".." is refused before anything is
// sent: an empty one would address the collection itself, and the URL rules would resolve
// the other two as dot segments.
enum class SegmentRule {
  // Every byte but ASCII letters, digits and "-._~" encoded.
  kUnreserved,
  // The bytes of the URL Standard's component percent-encode set encoded.
  kComponent,
};

struct OperationSpec {
  std::string_view method;
  // Relative to the base URL; each "{field}" takes that request field (a text, or a 64-bit
  // integer in signed decimal).
  std::string_view path;
  SegmentRule segments;
};

// The reply of an operation whose 2xx reply is released unread.
using NoReply = std::monostate;

// The request of one operation, ready to send; nothing is sent. A refused name part gives
// `Common` (InvalidArgument), a path that does not resolve against the base URL
// `MalformedUrl`.
Expected<http::HttpRequestBuilder, uc_client::Error> build_request(const UcClient& client, const OperationSpec& spec,
                                                                   const schema::RecordDesc& desc,
                                                                   const void* request);

// Builds and sends the request; the 2xx reply, its body still unread.
Expected<http::Response, uc_client::Error> exchange(runtime::Runtime& runtime, const UcClient& client,
                                                    const OperationSpec& spec, const schema::RecordDesc& desc,
                                                    const void* request);

// Reads the whole reply body into `record`, a default record of type `desc`: a body that
// cannot be read gives `RequestError`, one that is not the record `MalformedResponse`.
std::optional<uc_client::Error> read_reply(http::Response& reply, const schema::RecordDesc& desc, void* record);

// The table row of the operation whose request record is `Request`: `Reply`, its reply
// record (or NoReply), and `kSpec`.
template <class Request>
struct Operation;

template <class Request>
class PageStream;

// An operation's request: a client copy and the request record, consumed by one `send`.
template <class Request>
struct OperationBuilder {
  using Reply = typename Operation<Request>::Reply;

  UcClient client;
  Request request;

  // Blocks the calling thread (inside the runtime's blocking region) until the reply
  // record or the failure.
  Expected<Reply, uc_client::Error> send(runtime::Runtime& runtime) && {
    auto reply = exchange(runtime, client, Operation<Request>::kSpec, Request::descriptor(), &request);
    if (!reply) return unexpected(std::move(reply).error());
    if constexpr (std::is_same_v<Reply, NoReply>) {
      return NoReply{};
    } else {
      Reply record;
      if (auto failure = read_reply(reply.value(), Reply::descriptor(), &record)) return unexpected(std::move(*failure));
      return record;
    }
  }

  // List operations: the stream of the collection's records over all its pages (see
  // page_stream.h). Nothing is sent yet.
  PageStream<Request> into_pages() &&
    requires requires { typename Operation<Request>::Element; }
  {
    return PageStream<Request>(std::move(*this));
  }
};

}  // namespace bcc::uc
