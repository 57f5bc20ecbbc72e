/*
 * Builds file-service client handles from an HTTP transport configuration and a base URL, and
 * folds empty replies into an optional error. upload_bytes sends a message prefix encoded up
 * front, followed by chunk bytes lent from the caller.
 */
#include "file_service/client/client.h"

namespace bcc::file_service {

namespace {

Expected<FilesServiceClient, http::HttpError> handle_on(Expected<http::HttpConfig, http::HttpError> transport,
                                                        url::Url base_uri) {
  // A transport that could not be built comes back as its HTTP error, and no settings or targets
  // are made.
  if (!transport) return unexpected(std::move(transport).error());
  RpcClientSettings settings{std::move(base_uri), {}, {}};
  // Targets are derived from settings before settings moves into the handle.
  connect::MethodTargets targets(settings);
  return FilesServiceClient{std::move(transport).value(), std::move(settings), std::move(targets)};
}

}  // namespace

std::optional<RpcError> without_reply(Expected<Empty, RpcError> outcome) {
  if (!outcome) return std::move(outcome).error();
  return std::nullopt;
}

Expected<FilesServiceClient, http::HttpError> FilesServiceClient::create(url::Url base_uri) {
  return handle_on(http::default_http_config(), std::move(base_uri));
}

Expected<FilesServiceClient, http::HttpError> FilesServiceClient::with_token(url::Url base_uri, std::string token) {
  return handle_on(http::bearer_http_config(std::move(token)), std::move(base_uri));
}

Expected<UploadFileResponse, RpcError> FilesServiceClient::upload_bytes(runtime::Runtime& runtime,
                                                                       const UploadFileRequest& first,
                                                                       std::string_view data) const {
  // A function-local static, so the field is looked up on the first call only.
  static const schema::FieldDesc& chunk = *UploadFileRequest::descriptor().find_field("chunk");
  const void* messages[] = {&first};
  // Encodes the envelopes that precede `data`. An encoding error returns before any body or loan
  // exists.
  auto head = connect::encode_envelopes_before_bytes(UploadFileRequest::descriptor(), messages, chunk, data);
  if (!head) return unexpected(std::move(head).error());
  auto body = std::make_shared<http::LentBody>(std::move(*head), data);
  // `data` is only the caller's to lend while the call runs, however the call ends.
  const struct EndLoan {
    http::LentBody& body;
    ~EndLoan() { body.end_loan(); }
  } end_loan{*body};
  return connect::client_stream_call<UploadFileResponse, methods::kUploadFile>(runtime, transport, settings, targets,
                                                                               body);
}

}  // namespace bcc::file_service
