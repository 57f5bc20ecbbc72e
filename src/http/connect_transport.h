// The transport as the HTTP transport of the Connect RPC client: each exchange is signed,
// retried and mapped like any other request, and its reply body is streamed back unread.
#pragma once

#include <string>

#include "core/runtime/runtime.h"
#include "http/client.h"
#include "http/config.h"
#include "http/errors.h"
#include "http/request.h"
#include "core/expected.h"

namespace bcc::http {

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

// Sends a request built on a transport handle, its body whole or lent, through the retry loop
// (signing it first). Blocks the caller until the reply's head arrives.
Expected<Response, ConnectTransportError> connect_transport_send(runtime::Runtime& runtime,
                                                               HttpRequestBuilder request);

}  // namespace bcc::http
