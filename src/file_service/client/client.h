// The file-service client handle: the shared HTTP transport and the RPC settings, with one
// generic blocking call per kind of method of bramblecrest.filesystem.v1.FilesService. Copies share the
// transport's signer, HTTP client and connection pool; a handle never changes once built, so
// any number of threads may call through it or its copies at once. Every call waits on the
// given runtime and ends with its result or one RpcError.
//
//   auto client = FilesServiceClient::create(*url::Url::parse("https://files.example/api/"));
//   auto metadata = client->call<methods::kGetFileMetadata>(runtime, {.path = "models/a.bin"});
//   auto stream = client->call<methods::kDownloadFile>(runtime, {.path = "models/a.bin"});
//   while (auto chunk = stream->next_message()) { if (!*chunk) break; ... }
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/expected.h"
#include "core/runtime/runtime.h"
#include "core/url/url.h"
#include "file_service/client/client_stream.h"
#include "file_service/client/rpc_error.h"
#include "file_service/client/server_stream.h"
#include "file_service/client/settings.h"
#include "file_service/client/unary.h"
#include "file_service/proto/methods.gen.h"
#include "file_service/proto/records.gen.h"
#include "http/config.h"
#include "http/errors.h"

namespace bcc::file_service {

using DownloadFileStream = connect::ServerStream<DownloadFileResponse>;
using DirectoryEntryStream = connect::ServerStream<DirectoryEntry>;

// What a call of `method` takes: its request, or a client stream's requests.
template <const RpcMethod& method>
using RpcArgument = std::conditional_t<method.kind == RpcKind::ClientStreaming,
                                       std::span<const typename Rpc<method>::Request>,
                                       const typename Rpc<method>::Request&>;

// The outcome of a call whose reply is empty: its error, or none. The reply is decoded like any
// other (its fields all unknown) and then dropped.
std::optional<RpcError> without_reply(Expected<Empty, RpcError> outcome);

struct FilesServiceClient {
  http::HttpConfig transport;
  RpcClientSettings settings;
  connect::MethodTargets targets;  // made from `settings`

  // A handle on a new HTTP client, without credentials or with a bearer token; fails only when
  // the HTTP client cannot be built. `base_uri`'s path should end in "/".
  static Expected<FilesServiceClient, http::HttpError> create(url::Url base_uri);
  static Expected<FilesServiceClient, http::HttpError> with_token(url::Url base_uri, std::string token);

  // The call of the method `method` (`methods::k<Name>`, see `Rpc<method>` for its messages),
  // one path per kind: a unary call's reply (for an empty reply only its error, or none); a
  // server stream once the reply head has arrived; a client stream's reply, its messages all
  // encoded before anything is sent. A unary ListDirectoryContents is one page, as the service
  // sends it; following next_page_token is the caller's affair.
  template <const RpcMethod& method>
  auto call(runtime::Runtime& runtime, RpcArgument<method> argument) const {
    using Reply = typename Rpc<method>::Reply;
    if constexpr (method.kind == RpcKind::ServerStreaming) {
      return connect::open_server_stream<Reply, method>(runtime, transport, settings, targets, argument);
    } else if constexpr (method.kind == RpcKind::ClientStreaming) {
      return connect::client_stream_call<Reply, method>(runtime, transport, settings, targets, argument);
    } else if constexpr (std::is_same_v<Reply, Empty>) {
      return without_reply(connect::unary_call<Empty, method>(runtime, transport, settings, targets, argument));
    } else {
      return connect::unary_call<Reply, method>(runtime, transport, settings, targets, argument);
    }
  }

  // Written by hand, as its data is lent rather than held by a message:
  // `upload_file` of the messages `first`, then one holding only `data` as its chunk; `data` is
  // sent from where it lies, read while the call runs, never copied into a message or a body.
  Expected<UploadFileResponse, RpcError> upload_bytes(runtime::Runtime& runtime, const UploadFileRequest& first,
                                                     std::string_view data) const;
};

}  // namespace bcc::file_service
