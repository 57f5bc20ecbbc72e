// The one error of the control-plane client: where a request failed, with the failure of the
// layer below it (transport, HTTP client, JSON reader, URL parser) as its payload.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "core/json/read_error.h"
#include "http/errors.h"

namespace bcc::control_plane {

class ControlPlaneClientError {
 public:
  enum class Kind { Http, Request, MalformedResponse, MalformedUrl, InvalidWorkspaceId };

  // The transport failed: no 2xx reply, a refused request or a signer failure.
  static ControlPlaneClientError http(http::HttpError error) { return {Kind::Http, std::move(error)}; }
  // The body of a 2xx reply could not be read, or the HTTP client could not be built.
  static ControlPlaneClientError request(http::ClientError error) { return {Kind::Request, std::move(error)}; }
  // The body is not the record or page the request expects.
  static ControlPlaneClientError malformed_response(json::JsonReadError error) {
    return {Kind::MalformedResponse, error.display_text()};
  }
  // The request path cannot be joined onto the base URL, or a text refused in a path; the
  // reason as users read it.
  static ControlPlaneClientError malformed_url(std::string reason) { return {Kind::MalformedUrl, std::move(reason)}; }
  // The ensured workspace has no id, or one that is not a UUID.
  static ControlPlaneClientError invalid_workspace_id(std::string reason) {
    return {Kind::InvalidWorkspaceId, std::move(reason)};
  }

  Kind kind() const { return kind_; }
  // The transport's error of an `Http` error, else null.
  const http::HttpError* http_error() const { return std::get_if<http::HttpError>(&payload_); }

  // "HTTP client error: {}", "request failed: {}", "malformed response: {}",
  // "malformed URL: {}" or "workspace response is missing a valid UUID: {}".
  std::string display_text() const;

 private:
  using Payload = std::variant<http::HttpError, http::ClientError, std::string>;

  ControlPlaneClientError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

}  // namespace bcc::control_plane
