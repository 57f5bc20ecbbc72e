#include "control_plane/client/requests.h"

namespace bcc::control_plane {

ControlPlaneClientError ControlPlaneRest::error(rest::Failure failure) {
  using Error = ControlPlaneClientError;
  using Kind = rest::Failure::Kind;
  switch (failure.kind()) {
    case Kind::kPathRefused: return Error::malformed_url(std::move(failure.reason()));
    case Kind::kMalformedUrl: return Error::malformed_url(std::string(url::display_text(failure.url_error())));
    case Kind::kBodyRefused:
      // Refused like a request the HTTP client would not build: nothing is sent.
      return Error::http(http::HttpError::client_error(http::ClientError::builder(std::move(failure.reason()))));
    case Kind::kTransport: return Error::http(std::move(failure.http_error()));
    case Kind::kUnreadableBody: return Error::request(std::move(failure.body_error()));
    case Kind::kMalformedReply: return Error::malformed_response(std::move(failure.json_error()));
  }
  __builtin_unreachable();  // every kind is handled above
}

}  // namespace bcc::control_plane
