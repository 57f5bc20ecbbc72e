/*
 * Builds the text users see for a control-plane client error: a fixed prefix chosen by its kind,
 * followed by the text of its payload.
 */
#include "control_plane/client/error.h"

namespace bcc::control_plane {
namespace {

std::string_view prefix(ControlPlaneClientError::Kind kind) {
  using Kind = ControlPlaneClientError::Kind;
  switch (kind) {
    case Kind::Http: return "HTTP client error: ";
    case Kind::Request: return "request failed: ";
    case Kind::MalformedResponse: return "malformed response: ";
    case Kind::MalformedUrl: return "malformed URL: ";
    case Kind::InvalidWorkspaceId: return "workspace response is missing a valid UUID: ";
  }
  // Reached only for a value outside the listed kinds; the text then starts with no prefix.
  return {};
}

}  // namespace

std::string ControlPlaneClientError::display_text() const {
  std::string text(prefix(kind_));
  std::visit(
      [&](const auto& payload) {
        // A string payload (the reasons given to malformed_response, malformed_url and
        // invalid_workspace_id) is appended as it stands, while an HttpError or ClientError
        // payload supplies its own display_text.
        if constexpr (std::is_same_v<std::decay_t<decltype(payload)>, std::string>) {
          text += payload;
        } else {
          text += payload.display_text();
        }
      },
      payload_);
  return text;
}

}  // namespace bcc::control_plane
