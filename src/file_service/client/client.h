// The file-service client handle: the shared HTTP transport and the RPC settings, with one
// blocking operation per method of bramblecrest.filesystem.v1.FilesService. Copies share the
// transport's signer, HTTP client and connection pool; a handle never changes once built, so
// any number of threads may call through it or its copies at once. Every call waits on the
// given runtime and ends with its result or one RpcError.
//
//   auto client = FilesServiceClient::create(*url::Url::parse("https://files.example/api/"));
//   auto metadata = client->get_file_metadata(runtime, {.path = "models/a.bin"});
//   auto stream = client->download_file(runtime, {.path = "models/a.bin"});
//   while (auto chunk = stream->next_message()) { if (!*chunk) break; ... }
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "core/runtime/runtime.h"
#include "core/url/url.h"
#include "file_service/client/rpc_error.h"
#include "file_service/client/server_stream.h"
#include "file_service/client/settings.h"
#include "file_service/proto/records.gen.h"
#include "http/config.h"
#include "http/errors.h"

namespace bcc::file_service {

using DownloadFileStream = connect::ServerStream<DownloadFileResponse>;
using DirectoryEntryStream = connect::ServerStream<DirectoryEntry>;

struct FilesServiceClient {
  http::HttpConfig transport;
  RpcClientSettings settings;
  connect::MethodTargets targets;  // made from `settings`

  // A handle on a new HTTP client, without credentials or with a bearer token; fails only when
  // the HTTP client cannot be built. `base_uri`'s path should end in "/".
  static Expected<FilesServiceClient, http::HttpError> create(url::Url base_uri);
  static Expected<FilesServiceClient, http::HttpError> with_token(url::Url base_uri, std::string token);

  // Unary methods.
  std::optional<RpcError> delete_file(runtime::Runtime& runtime, const DeleteFileRequest& request) const;
  Expected<DirectoryMetadata, RpcError> create_directory(runtime::Runtime& runtime,
                                                         const CreateDirectoryRequest& request) const;
  std::optional<RpcError> delete_directory(runtime::Runtime& runtime, const DeleteDirectoryRequest& request) const;
  Expected<FileMetadata, RpcError> get_file_metadata(runtime::Runtime& runtime,
                                                     const GetFileMetadataRequest& request) const;
  Expected<DirectoryMetadata, RpcError> get_directory_metadata(runtime::Runtime& runtime,
                                                               const GetDirectoryMetadataRequest& request) const;
  // One page, as the service sends it; following next_page_token is the caller's affair.
  Expected<ListDirectoryContentsResponse, RpcError> list_directory_contents(
      runtime::Runtime& runtime, const ListDirectoryContentsRequest& request) const;

  // Server-streaming methods: the stream once the reply head has arrived.
  Expected<DownloadFileStream, RpcError> download_file(runtime::Runtime& runtime,
                                                       const DownloadFileRequest& request) const;
  Expected<DirectoryEntryStream, RpcError> list_directory_stream(runtime::Runtime& runtime,
                                                                 const ListDirectoryStreamRequest& request) const;

  // The client-streaming upload: every message is encoded before anything is sent.
  Expected<UploadFileResponse, RpcError> upload_file(runtime::Runtime& runtime,
                                                     std::span<const UploadFileRequest> requests) const;
  // `upload_file` of the messages `first`, then one holding only `data` as its chunk; `data` is
  // sent from where it lies, read while the call runs, never copied into a message or a body.
  Expected<UploadFileResponse, RpcError> upload_bytes(runtime::Runtime& runtime, const UploadFileRequest& first,
                                                     std::string_view data) const;
};

}  // namespace bcc::file_service
