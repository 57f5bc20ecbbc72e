// The methods of bramblecrest.filesystem.v1.FilesService: one fixed record each, with the path
// that goes after the client's base URL and the shape of the call.
#pragma once

#include <cstdint>
#include <string_view>

namespace bcc::file_service {

enum class RpcKind : uint8_t { Unary = 0, ClientStreaming = 1, ServerStreaming = 2 };

struct RpcMethod {
  std::string_view path;
  RpcKind kind;
};

namespace methods {

inline constexpr std::string_view kServicePrefix = "/bramblecrest.filesystem.v1.FilesService/";

inline constexpr RpcMethod kUploadFile{"/bramblecrest.filesystem.v1.FilesService/UploadFile",
                                       RpcKind::ClientStreaming};
inline constexpr RpcMethod kDownloadFile{"/bramblecrest.filesystem.v1.FilesService/DownloadFile",
                                         RpcKind::ServerStreaming};
inline constexpr RpcMethod kDeleteFile{"/bramblecrest.filesystem.v1.FilesService/DeleteFile", RpcKind::Unary};
inline constexpr RpcMethod kCreateDirectory{"/bramblecrest.filesystem.v1.FilesService/CreateDirectory",
                                            RpcKind::Unary};
inline constexpr RpcMethod kDeleteDirectory{"/bramblecrest.filesystem.v1.FilesService/DeleteDirectory",
                                            RpcKind::Unary};
inline constexpr RpcMethod kGetFileMetadata{"/bramblecrest.filesystem.v1.FilesService/GetFileMetadata",
                                            RpcKind::Unary};
inline constexpr RpcMethod kListDirectoryStream{"/bramblecrest.filesystem.v1.FilesService/ListDirectoryStream",
                                                RpcKind::ServerStreaming};
inline constexpr RpcMethod kGetDirectoryMetadata{"/bramblecrest.filesystem.v1.FilesService/GetDirectoryMetadata",
                                                 RpcKind::Unary};
inline constexpr RpcMethod kListDirectoryContents{"/bramblecrest.filesystem.v1.FilesService/ListDirectoryContents",
                                                  RpcKind::Unary};

// A method path is the service prefix followed by a method name without a further "/".
constexpr bool well_formed(const RpcMethod& method) {
  return method.path.starts_with(kServicePrefix) && method.path.size() > kServicePrefix.size() &&
         method.path.find('/', kServicePrefix.size()) == std::string_view::npos;
}

static_assert(well_formed(kUploadFile) && well_formed(kDownloadFile) && well_formed(kDeleteFile) &&
              well_formed(kCreateDirectory) && well_formed(kDeleteDirectory) && well_formed(kGetFileMetadata) &&
              well_formed(kListDirectoryStream) && well_formed(kGetDirectoryMetadata) &&
              well_formed(kListDirectoryContents));

}  // namespace methods

}  // namespace bcc::file_service
