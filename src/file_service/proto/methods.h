// The methods of bramblecrest.filesystem.v1.FilesService: one fixed record each, with the path
// that goes after the client's base URL and the shape of the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace bcc::file_service {

enum class RpcKind : uint8_t { Unary = 0, ClientStreaming = 1, ServerStreaming = 2 };

struct RpcMethod {
  std::string_view path;
  RpcKind kind;
  uint8_t index;  // the method's place in methods::kAll
};

namespace methods {

inline constexpr std::string_view kServicePrefix = "/bramblecrest.filesystem.v1.FilesService/";

inline constexpr RpcMethod kUploadFile{"/bramblecrest.filesystem.v1.FilesService/UploadFile",
                                       RpcKind::ClientStreaming, 0};
inline constexpr RpcMethod kDownloadFile{"/bramblecrest.filesystem.v1.FilesService/DownloadFile",
                                         RpcKind::ServerStreaming, 1};
inline constexpr RpcMethod kDeleteFile{"/bramblecrest.filesystem.v1.FilesService/DeleteFile", RpcKind::Unary, 2};
inline constexpr RpcMethod kCreateDirectory{"/bramblecrest.filesystem.v1.FilesService/CreateDirectory",
                                            RpcKind::Unary, 3};
inline constexpr RpcMethod kDeleteDirectory{"/bramblecrest.filesystem.v1.FilesService/DeleteDirectory",
                                            RpcKind::Unary, 4};
inline constexpr RpcMethod kGetFileMetadata{"/bramblecrest.filesystem.v1.FilesService/GetFileMetadata",
                                            RpcKind::Unary, 5};
inline constexpr RpcMethod kListDirectoryStream{"/bramblecrest.filesystem.v1.FilesService/ListDirectoryStream",
                                                RpcKind::ServerStreaming, 6};
inline constexpr RpcMethod kGetDirectoryMetadata{"/bramblecrest.filesystem.v1.FilesService/GetDirectoryMetadata",
                                                 RpcKind::Unary, 7};
inline constexpr RpcMethod kListDirectoryContents{"/bramblecrest.filesystem.v1.FilesService/ListDirectoryContents",
                                                  RpcKind::Unary, 8};

inline constexpr const RpcMethod* kAll[] = {&kUploadFile,         &kDownloadFile,         &kDeleteFile,
                                            &kCreateDirectory,    &kDeleteDirectory,      &kGetFileMetadata,
                                            &kListDirectoryStream, &kGetDirectoryMetadata, &kListDirectoryContents};

// A method path is the service prefix followed by a method name without a further "/", and a
// method's index is its place in kAll.
constexpr bool well_formed() {
  for (std::size_t i = 0; i < std::size(kAll); ++i) {
    const RpcMethod& method = *kAll[i];
    if (method.index != i || !method.path.starts_with(kServicePrefix) || method.path.size() <= kServicePrefix.size() ||
        method.path.find('/', kServicePrefix.size()) != std::string_view::npos)
      return false;
  }
  return true;
}

static_assert(well_formed());

}  // namespace methods

}  // namespace bcc::file_service
