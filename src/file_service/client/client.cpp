#include "file_service/client/client.h"

#include "file_service/client/client_stream.h"
#include "file_service/client/unary.h"

namespace bcc::file_service {

namespace {

Expected<FilesServiceClient, http::HttpError> handle_on(Expected<http::HttpConfig, http::HttpError> transport,
                                                        url::Url base_uri) {
  if (!transport) return unexpected(std::move(transport).error());
  RpcClientSettings settings{std::move(base_uri), {}, {}};
  connect::MethodTargets targets(settings);
  return FilesServiceClient{std::move(transport).value(), std::move(settings), std::move(targets)};
}

// An empty reply is decoded like any other (its fields all unknown) and then dropped.
std::optional<RpcError> without_reply(Expected<Empty, RpcError> outcome) {
  if (!outcome) return std::move(outcome).error();
  return std::nullopt;
}

}  // namespace

Expected<FilesServiceClient, http::HttpError> FilesServiceClient::create(url::Url base_uri) {
  return handle_on(http::default_http_config(), std::move(base_uri));
}

Expected<FilesServiceClient, http::HttpError> FilesServiceClient::with_token(url::Url base_uri, std::string token) {
  return handle_on(http::bearer_http_config(std::move(token)), std::move(base_uri));
}

std::optional<RpcError> FilesServiceClient::delete_file(runtime::Runtime& runtime,
                                                        const DeleteFileRequest& request) const {
  return without_reply(
      connect::unary_call<Empty, methods::kDeleteFile>(runtime, transport, settings, targets, request));
}

Expected<DirectoryMetadata, RpcError> FilesServiceClient::create_directory(
    runtime::Runtime& runtime, const CreateDirectoryRequest& request) const {
  return connect::unary_call<DirectoryMetadata, methods::kCreateDirectory>(runtime, transport, settings, targets,
                                                                           request);
}

std::optional<RpcError> FilesServiceClient::delete_directory(runtime::Runtime& runtime,
                                                             const DeleteDirectoryRequest& request) const {
  return without_reply(
      connect::unary_call<Empty, methods::kDeleteDirectory>(runtime, transport, settings, targets, request));
}

Expected<FileMetadata, RpcError> FilesServiceClient::get_file_metadata(runtime::Runtime& runtime,
                                                                       const GetFileMetadataRequest& request) const {
  return connect::unary_call<FileMetadata, methods::kGetFileMetadata>(runtime, transport, settings, targets, request);
}

Expected<DirectoryMetadata, RpcError> FilesServiceClient::get_directory_metadata(
    runtime::Runtime& runtime, const GetDirectoryMetadataRequest& request) const {
  return connect::unary_call<DirectoryMetadata, methods::kGetDirectoryMetadata>(runtime, transport, settings, targets,
                                                                                request);
}

Expected<ListDirectoryContentsResponse, RpcError> FilesServiceClient::list_directory_contents(
    runtime::Runtime& runtime, const ListDirectoryContentsRequest& request) const {
  return connect::unary_call<ListDirectoryContentsResponse, methods::kListDirectoryContents>(runtime, transport,
                                                                                            settings, targets, request);
}

Expected<DownloadFileStream, RpcError> FilesServiceClient::download_file(runtime::Runtime& runtime,
                                                                         const DownloadFileRequest& request) const {
  return connect::open_server_stream<DownloadFileResponse, methods::kDownloadFile>(runtime, transport, settings,
                                                                                   targets, request);
}

Expected<DirectoryEntryStream, RpcError> FilesServiceClient::list_directory_stream(
    runtime::Runtime& runtime, const ListDirectoryStreamRequest& request) const {
  return connect::open_server_stream<DirectoryEntry, methods::kListDirectoryStream>(runtime, transport, settings,
                                                                                    targets, request);
}

Expected<UploadFileResponse, RpcError> FilesServiceClient::upload_file(
    runtime::Runtime& runtime, std::span<const UploadFileRequest> requests) const {
  return connect::client_stream_call<UploadFileResponse, methods::kUploadFile>(runtime, transport, settings,
                                                                               targets, requests);
}

Expected<UploadFileResponse, RpcError> FilesServiceClient::upload_bytes(runtime::Runtime& runtime,
                                                                       const UploadFileRequest& first,
                                                                       std::string_view data) const {
  static const schema::FieldDesc& chunk = *UploadFileRequest::descriptor().find_field("chunk");
  const void* messages[] = {&first};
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
