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

std::optional<std::int64_t> optional_int64(const char* name, PyObject* value) {
  if (!pyapi::is_given(value)) return std::nullopt;
  return pyapi::convert_argument(name, [&] { return pyapi::extract_int64(value); });
}
// A flag defaults to False when omitted; None is refused like any value that is not a bool.
bool flag(const char* name, PyObject* value) {
  return value != nullptr && pyapi::convert_argument(name, [&] { return pyapi::extract_bool(value); });
}

// The room a download starts with; it doubles as the file arrives.
constexpr std::size_t kFirstDownloadRoom = 1 << 20;

}  // namespace

pyapi::Ref new_client(PyTypeObject* type, std::span<PyObject* const> arguments) {
  return pyapi::new_instance(type, client_state(arguments[0], arguments[1]));
}

pyapi::Ref upload_messages(PyObject* self, std::span<PyObject* const> arguments) {
  const std::vector<UploadFileRequest> requests = pyapi::convert_argument("requests", [&] {
    return pyapi::extract_list(arguments[0], [](PyObject* item) {
      UploadFileRequest request;
      upload_file_request_class.copy_from_python(item, &request);
      return request;
    });
  });
  return call<&FilesServiceClient::call<methods::kUploadFile>>(self, std::span<const UploadFileRequest>(requests));
}

pyapi::Ref upload_bytes(PyObject* self, std::span<PyObject* const> arguments) {
  UploadFileRequest first;
  first.path = pyapi::text_argument("path", arguments[0]);
  // A `bytes` object cannot change while the call runs, so it is read where it lies; any other
  // data is copied first.
  std::string copied;
  std::string_view data;
  if (PyBytes_Check(arguments[1])) {
    data = {PyBytes_AS_STRING(arguments[1]), static_cast<std::size_t>(PyBytes_GET_SIZE(arguments[1]))};
  } else {
    copied = pyapi::convert_argument("data", [&] { return pyapi::extract_bytes(arguments[1]); });
    data = copied;
  }
  first.content_type = pyapi::optional_text_argument("content_type", arguments[2]);
  first.content_sha256 = pyapi::optional_text_argument("content_sha256", arguments[3]);
  first.if_content_sha256 = pyapi::optional_text_argument("if_content_sha256", arguments[4]);
  first.if_not_exists = flag("if_not_exists", arguments[5]);
  first.if_etag = pyapi::optional_text_argument("if_etag", arguments[6]);
  return call<&FilesServiceClient::upload_bytes>(self, first, data);
}

// The file's chunks are written straight into the `bytes` object returned, with the
// interpreter lock released; the lock is taken back only to grow the object.
pyapi::Ref download_bytes(PyObject* self, std::span<PyObject* const> arguments) {
  DownloadFileRequest request;
  request.path = pyapi::text_argument("path", arguments[0]);
  request.offset = optional_int64("offset", arguments[1]);
  request.length = optional_int64("length", arguments[2]);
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
