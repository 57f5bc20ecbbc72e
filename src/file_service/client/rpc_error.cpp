/*
 * Maps RpcCode values to and from their Connect names through a table indexed by the enumerator's
 * value. Also builds the standard RpcErrors that the client returns for transport, decode and size
 * failures.
 */
#include "file_service/client/rpc_error.h"

#include <array>

namespace bcc::file_service {

namespace {

// Both lookups use the enumerator's value as the index, so this order must match RpcCode exactly.
constexpr std::array<std::string_view, 16> kCodeNames = {
    "canceled",  "unknown",        "invalid_argument", "deadline_exceeded", "not_found",    "already_exists",
    "permission_denied", "resource_exhausted", "failed_precondition", "aborted", "out_of_range",
    "unimplemented", "internal", "unavailable", "data_loss", "unauthenticated",
};

constexpr std::string_view kElementMemoryHint =
    "; if the server is trusted, the element memory limit of the call or of the client settings can be raised";

}  // namespace

std::string_view code_name(RpcCode code) { return kCodeNames[static_cast<size_t>(code)]; }

// The match is a linear, case-sensitive comparison against every name.
std::optional<RpcCode> code_named(std::string_view name) {
  for (size_t i = 0; i < kCodeNames.size(); ++i) {
    if (kCodeNames[i] == name) return static_cast<RpcCode>(i);
  }
  return std::nullopt;
}

std::string RpcError::display_text() const {
  std::string text(code_name(code));
  if (message) text += ": " + *message;
  return text;
}

RpcError RpcError::transport(const http::ConnectTransportError& error) {
  return {RpcCode::Unavailable, "request failed: " + error.display_text()};
}

RpcError RpcError::decode(const proto::DecodeError& error) {
  std::string message = "failed to decode response: " + error.message();
  // Only the element-memory-limit decode error becomes resource_exhausted with the hint. Every
  // other decode error is internal.
  if (error.kind != proto::DecodeErrorKind::ElementMemoryLimitExceeded) return {RpcCode::Internal, std::move(message)};
  return {RpcCode::ResourceExhausted, message.append(kElementMemoryHint)};
}

RpcError RpcError::message_too_large(uint64_t size, uint64_t limit) {
  return {RpcCode::ResourceExhausted,
          "message size " + std::to_string(size) + " exceeds limit " + std::to_string(limit)};
}

RpcError RpcError::request_too_large() {
  return {RpcCode::ResourceExhausted, proto::PayloadTooLarge::kMessage};
}

}  // namespace bcc::file_service
