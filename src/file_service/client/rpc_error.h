// The error of every file-service call: a Connect code and an optional message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/proto/decode_error.h"
#include "http/connect_transport.h"

namespace bcc::file_service {

// The Connect error codes, in the protocol's order.
enum class RpcCode : uint8_t {
  Canceled,
  Unknown,
  InvalidArgument,
  DeadlineExceeded,
  NotFound,
  AlreadyExists,
  PermissionDenied,
  ResourceExhausted,
  FailedPrecondition,
  Aborted,
  OutOfRange,
  Unimplemented,
  Internal,
  Unavailable,
  DataLoss,
  Unauthenticated,
};

// The code's Connect name: "canceled", "not_found", ...
std::string_view code_name(RpcCode code);
// The code whose Connect name is exactly `name`, if any.
std::optional<RpcCode> code_named(std::string_view name);

struct RpcError {
  RpcCode code = RpcCode::Unknown;
  std::optional<std::string> message;

  // The code's name, then ": " and the message when there is one.
  std::string display_text() const;
  bool operator==(const RpcError&) const = default;

  // A transport failure (every non-2xx reply included): unavailable, "request failed: ...".
  static RpcError transport(const http::ConnectTransportError& error);
  // A reply message that does not decode; the element-memory case is resource_exhausted.
  static RpcError decode(const proto::DecodeError& error);
  // A reply message longer than the receive limit.
  static RpcError message_too_large(uint64_t size, uint64_t limit);
  // A request message whose encoding would reach 2 GiB.
  static RpcError request_too_large();
};

}  // namespace bcc::file_service
