// The transport as the HTTP transport of the Connect RPC client: each exchange is signed,
// retried and mapped like any other request, and its reply body is streamed back unread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/runtime.h"
#include "http/client.h"
#include "http/config.h"
#include "http/errors.h"
#include "http/request.h"
#include "core/expected.h"

namespace bcc::http {

// One HTTP exchange as the RPC client builds it.
struct ConnectRequest {
  std::string method;
  std::string uri;
  std::vector<Header> headers;
  // Yields the body's data frames in order, then none; or the body's error. Unset: no body.
  std::function<Expected<std::optional<std::string>, SharedError>()> next_frame;
  // Set: the body, read while it is sent, in place of `next_frame`'s frames.
  std::shared_ptr<LentBody> lent_body;
};

class ConnectTransportError final : public DynError {
 public:
  enum class Kind { Body, Build, Http };

  static ConnectTransportError body(SharedError error) { return {Kind::Body, std::move(error)}; }
  static ConnectTransportError build(ClientError error) {
    return {Kind::Build, std::make_shared<const ClientError>(std::move(error))};
  }
  static ConnectTransportError http(HttpError error) {
    return {Kind::Http, std::make_shared<const HttpError>(std::move(error))};
  }

  Kind kind() const { return kind_; }
  const DynError& payload() const { return *payload_; }

  std::string display_text() const override;
  void debug_text(debug::Writer& writer) const override;
  const DynError* source() const override;

 private:
  ConnectTransportError(Kind kind, SharedError payload) : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  SharedError payload_;
};

// Reads the whole request body (a lent body is read only as it is sent), builds the request on
// the handle's client, signs it and sends it through the retry loop. Blocks the caller until
// the reply's head arrives.
Expected<Response, ConnectTransportError> connect_transport_send(runtime::Runtime& runtime, const HttpConfig& config,
                                                               ConnectRequest request);

// The same for a request already built on a handle, its body whole or lent.
Expected<Response, ConnectTransportError> connect_transport_send(runtime::Runtime& runtime,
                                                               HttpRequestBuilder request);

}  // namespace bcc::http
