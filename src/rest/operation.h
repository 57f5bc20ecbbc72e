// One REST operation, driven by its row of a service's operation table: the request record
// becomes one HTTP request below the client's base URL, the transport sends it, and the 2xx
// reply's body is read as the operation's reply record.
//
//   path      the row's template, each "{field}" filled with that request field: a text by
//             the row's segment rule, a 64-bit integer in signed decimal
//   query     methods without a body (GET, DELETE): every other request field, in declaration
//             order, each when set (a plain text always), form-encoded
//   body      other methods: the request record as compact JSON of its set fields, keys in the
//             service's form, with "content-type: application/json"
//
// A service gives its rules once (see `ServiceRules`) and a table of rows, one per request
// record: a `Row` (or a `ListRow` for a paged list) with the row's `kSpec`, generated from the
// service's `service` block in schema/ (codegen/services.py), which checks that every path
// field is a text or 64-bit integer of the request and every query field one a query carries.
//
//   auto catalog = rest::send<Operation<GetCatalogRequest>>(runtime, client, {.name = "main"});
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/expected.h"
#include "core/json/read_error.h"
#include "core/runtime/runtime.h"
#include "core/schema/descriptor.h"
#include "core/schema/json_reader.h"
#include "core/schema/json_writer.h"
#include "core/url/error.h"
#include "http/client.h"
#include "http/config.h"
#include "http/errors.h"
#include "rest/client.h"

namespace bcc::rest {

// How the texts a path template takes are placed into the path, and which are refused before
// anything is sent.
enum class SegmentRule {
  // One segment, every byte but ASCII letters, digits and "-._~" percent-encoded (so "/",
  // "?", "#" and "%" stay inside it); an empty text, "." and ".." refused.
  kUnreserved,
  // One segment, the bytes of the URL Standard's component percent-encode set encoded; an
  // empty text, "." and ".." refused.
  kComponent,
  // The text as it stands, its "/" separators included. Refused, as the URL parser would
  // change the path without a word: a text holding a tab, a line feed or a carriage return
  // (the parser drops them), one that would begin or end the path with a C0 control or a
  // space (the parser strips them), one holding "?" or "#" (which would start the query or
  // the fragment), and one holding a dot segment (which would move the request to another
  // resource). A space or another C0 control inside the path is percent-encoded.
  kVerbatim,
};

// Where a text placed verbatim stands in its path: whether its first character begins the
// whole path, whether its last ends it.
struct PathPlace {
  bool starts_path = false;
  bool ends_path = false;
};

// Why a text may not stand at `place` in a path by the verbatim rule, or none: the reason
// names the first fault, in this order: a tab, line feed or carriage return; a C0 control or
// space at the start, then at the end, of the path; "?", then "#"; a dot segment.
//
//   the text "a\nb" cannot be placed in a request path: it holds "\n"
//   the text "abc " cannot be placed in a request path: it holds " " at the end of the path
std::optional<std::string> refused_verbatim_text(std::string_view text, PathPlace place);

struct OperationSpec {
  std::string_view method;
  // Relative to the base URL; each "{field}" takes that request field.
  std::string_view path;
  SegmentRule segments;
};

// The reply of an operation whose 2xx reply is released unread.
using NoReply = std::monostate;

// Where an operation failed, with what the layer below gave; each service turns it into its
// own error.
class Failure {
 public:
  enum class Kind {
    kPathRefused,     // a text the segment rule refuses: `reason()`
    kMalformedUrl,    // the path does not join onto the base URL: `url_error()`
    kBodyRefused,     // the request record cannot be written as JSON: `reason()`
    kTransport,       // no 2xx reply, a refused request or a signer failure: `http_error()`
    kUnreadableBody,  // the 2xx reply's body could not be read: `body_error()`
    kMalformedReply,  // the body is not the reply record: `json_error()`
  };

  static Failure path_refused(std::string reason) { return {Kind::kPathRefused, std::move(reason)}; }
  static Failure malformed_url(url::ParseError error) { return {Kind::kMalformedUrl, error}; }
  static Failure body_refused(std::string reason) { return {Kind::kBodyRefused, std::move(reason)}; }
  static Failure transport(http::HttpError error) { return {Kind::kTransport, std::move(error)}; }
  static Failure unreadable_body(http::ClientError error) { return {Kind::kUnreadableBody, std::move(error)}; }
  static Failure malformed_reply(json::JsonReadError error) { return {Kind::kMalformedReply, std::move(error)}; }

  Kind kind() const { return kind_; }
  std::string& reason() { return std::get<std::string>(payload_); }
  url::ParseError url_error() const { return std::get<url::ParseError>(payload_); }
  http::HttpError& http_error() { return std::get<http::HttpError>(payload_); }
  http::ClientError& body_error() { return std::get<http::ClientError>(payload_); }
  json::JsonReadError& json_error() { return std::get<json::JsonReadError>(payload_); }

 private:
  using Payload = std::variant<std::string, url::ParseError, http::HttpError, http::ClientError, json::JsonReadError>;

  Failure(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

// What one service's operations share: its error, made from a failure, and the key forms of
// its request bodies and its reply records.
template <class Service>
concept ServiceRules = requires(Failure failure) {
  { Service::error(std::move(failure)) } -> std::same_as<typename Service::Error>;
  { Service::kBodyKeys } -> std::convertible_to<schema::JsonKeys>;
  { Service::kReplyKeys } -> std::convertible_to<schema::KeyRule>;
};

// A row of a service's operation table, with `static constexpr OperationSpec kSpec`.
template <ServiceRules ServiceT, class RequestT, class ReplyT>
struct Row {
  using Service = ServiceT;
  using Request = RequestT;
  using Reply = ReplyT;  // a record, or NoReply
};

// The row of a paged list, whose reply holds the page's records in its field `kItemsField`.
template <ServiceRules ServiceT, class RequestT, class PageT, class ElementT, std::size_t kItemsField>
struct ListRow : Row<ServiceT, RequestT, PageT> {
  using Element = ElementT;
  static constexpr std::size_t kItems = kItemsField;
};

// Why the path of `request` under `spec` is refused (a `Failure` of kind `kPathRefused`), or
// none: the first check `build_request` makes, for a caller that refuses a request before it
// does anything else.
std::optional<Failure> refused_path(const OperationSpec& spec, const schema::RecordDesc& desc, const void* request);

// The request, ready to send; nothing is sent. A body that cannot be written is not written
// into a request the HTTP client already refused.
Expected<http::HttpRequestBuilder, Failure> build_request(const RestClient& client, const OperationSpec& spec,
                                                          schema::JsonKeys body_keys, const schema::RecordDesc& desc,
                                                          const void* request);

// Builds and sends the request through `http::send`; the 2xx reply, its body still unread.
Expected<http::Response, Failure> send_request(runtime::Runtime& runtime, const RestClient& client,
                                               const OperationSpec& spec, schema::JsonKeys body_keys,
                                               const schema::RecordDesc& desc, const void* request);

// Reads the whole reply body into `record`, a default record of type `desc`: one record
// between blanks and nothing else.
std::optional<Failure> read_reply(http::Response& reply, schema::KeyRule keys, const schema::RecordDesc& desc,
                                  void* record);

// Sends the request and reads its reply record. Blocks the calling thread until the reply
// or the failure.
template <ServiceRules Service, class Reply, class Request>
Expected<Reply, typename Service::Error> send(runtime::Runtime& runtime, const RestClient& client,
                                              const OperationSpec& spec, const Request& request) {
  auto reply = send_request(runtime, client, spec, Service::kBodyKeys, Request::descriptor(), &request);
  if (!reply) return unexpected(Service::error(std::move(reply).error()));
  if constexpr (std::is_same_v<Reply, NoReply>) {
    return NoReply{};
  } else {
    Reply record;
    if (auto failure = read_reply(reply.value(), Service::kReplyKeys, Reply::descriptor(), &record)) {
      return unexpected(Service::error(std::move(*failure)));
    }
    return record;
  }
}

// The operation of a table row.
template <class Row>
Expected<typename Row::Reply, typename Row::Service::Error> send(runtime::Runtime& runtime, const RestClient& client,
                                                                 const typename Row::Request& request) {
  return send<typename Row::Service, typename Row::Reply>(runtime, client, Row::kSpec, request);
}

}  // namespace bcc::rest
