// The hand-written bodies of the client classes declared in schema/file_service/clients.schema:
// the constructor, FilesServiceClient.upload_file (a list of messages), and the facade's
// FileServiceClient.upload_file and download_file, which move whole files as bytes.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_service/python/bridge.h"
#include "file_service/python/classes.gen.h"
#include "pyapi/arguments.h"
#include "pyapi/bytes_builder.h"
#include "pyapi/convert.h"
#include "pyapi/instance.h"

namespace bcc::file_service::python {

namespace {

// The room a download starts with; it doubles as the file arrives.
constexpr std::size_t kFirstDownloadRoom = 1 << 20;

}  // namespace

pyapi::Ref new_client(PyTypeObject* type, std::string base_url, std::optional<std::string> token) {
  return pyapi::new_instance(type, client_state(std::move(base_url), std::move(token)));
}

pyapi::Ref upload_messages(PyObject* self, std::vector<UploadFileRequest> requests) {
  return call<&FilesServiceClient::call<methods::kUploadFile>>(self, std::span<const UploadFileRequest>(requests));
}

// `data`, a `bytes` object, is read where it lies (other data was copied by its conversion).
pyapi::Ref upload_bytes(PyObject* self, std::string path, std::string_view data, std::optional<std::string> content_type,
                        std::optional<std::string> content_sha256, std::optional<std::string> if_content_sha256,
                        bool if_not_exists, std::optional<std::string> if_etag) {
  UploadFileRequest first;
  first.path = std::move(path);
  first.content_type = std::move(content_type);
  first.content_sha256 = std::move(content_sha256);
  first.if_content_sha256 = std::move(if_content_sha256);
  first.if_not_exists = if_not_exists;
  first.if_etag = std::move(if_etag);
  return call<&FilesServiceClient::upload_bytes>(self, first, data);
}

// The file's chunks are written straight into the `bytes` object returned, with the
// interpreter lock released; the lock is taken back only to grow the object.
pyapi::Ref download_bytes(PyObject* self, std::string path, std::optional<std::int64_t> offset,
                          std::optional<std::int64_t> length) {
  DownloadFileRequest request;
  request.path = std::move(path);
  request.offset = offset;
  request.length = length;
  const CallTarget target = call_target(self);
  DownloadFileStream stream =
      run_call(target, [&](runtime::Runtime& runtime) { return target.handle->call<methods::kDownloadFile>(runtime, request); });
  pyapi::BytesBuilder data(kFirstDownloadRoom);
  std::optional<DownloadFileResponse> waiting;  // a message read but not yet written: it needs more room
  for (;;) {
    // Whether the stream has ended; false when `waiting` needs more room.
    const bool ended = run_call(target, [&](runtime::Runtime&) -> Expected<bool, RpcError> {
      for (;;) {
        if (!waiting) {
          auto next = stream.next_message();
          if (!next) return unexpected(std::move(next).error());
          if (!*next) return true;
          waiting = std::move(*next);
        }
        if (waiting->chunk.size() > data.room()) return false;
        data.append(waiting->chunk);
        waiting.reset();
      }
    });
    if (ended) return data.finish();
    data.reserve(waiting->chunk.size());
  }
}

}  // namespace bcc::file_service::python
