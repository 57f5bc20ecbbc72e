#include "uc/client/operation.h"

namespace bcc::uc {

uc_client::Error UcRest::error(rest::Failure failure) {
  using Error = uc_client::Error;
  using Kind = rest::Failure::Kind;
  switch (failure.kind()) {
    case Kind::kPathRefused: return Error::common(uc_proto::Error::invalid_argument(std::move(failure.reason())));
    case Kind::kMalformedUrl: return Error::malformed_url(failure.url_error());
    case Kind::kBodyRefused:
      return Error::client_error(http::HttpError::client_error(http::ClientError::builder(std::move(failure.reason()))));
    case Kind::kTransport: return Error::from_http_error(std::move(failure.http_error()));
    case Kind::kUnreadableBody: return Error::request_error(std::move(failure.body_error()));
    case Kind::kMalformedReply: return Error::malformed_response(std::move(failure.json_error()));
  }
  __builtin_unreachable();  // every kind is handled above
}

}  // namespace bcc::uc
