// The two client classes of file_service_client_py: FilesServiceClient, whose methods take and
// return the service's messages, and the FileServiceClient facade, whose methods take plain
// arguments and move whole files as bytes.
#include <variant>

#include "file_service/python/bridge.h"
#include "file_service/python/classes.gen.h"
#include "pyapi/arguments.h"
#include "pyapi/bytes_builder.h"
#include "pyapi/convert.h"
#include "pyapi/description.h"
#include "pyapi/entries.h"

namespace bcc::file_service::python {

namespace {

using Handle = FilesServiceClient;

// ---- Results ---------------------------------------------------------------------------

// Every call's outcome as a value or its error.
template <class T>
Expected<T, RpcError> outcome(Expected<T, RpcError> result) {
  return result;
}
Expected<std::monostate, RpcError> outcome(std::optional<RpcError> error) {
  if (error) return unexpected(std::move(*error));
  return std::monostate{};
}
template <class M>
Expected<std::vector<M>, RpcError> outcome(Expected<connect::ServerStream<M>, RpcError> stream) {
  if (!stream) return unexpected(std::move(stream).error());
  return connect::read_to_end(*stream);
}

pyapi::Ref reply_object(std::monostate) { return pyapi::Ref::borrow(Py_None); }
pyapi::Ref reply_object(UploadFileResponse reply) { return upload_file_response_class.to_python(std::move(reply)); }
pyapi::Ref reply_object(FileMetadata reply) { return file_metadata_class.to_python(std::move(reply)); }
pyapi::Ref reply_object(DirectoryMetadata reply) { return directory_metadata_class.to_python(std::move(reply)); }
pyapi::Ref reply_object(ListDirectoryContentsResponse reply) {
  return list_directory_contents_response_class.to_python(std::move(reply));
}
pyapi::RecordClass& class_of(const DirectoryEntry&) { return directory_entry_class; }
pyapi::RecordClass& class_of(const DownloadFileResponse&) { return download_file_response_class; }
// A stream read to its end: a list of message objects in arrival order.
template <class M>
pyapi::Ref reply_object(std::vector<M> messages) {
  pyapi::Ref list = pyapi::check(PyList_New(static_cast<Py_ssize_t>(messages.size())));
  for (size_t i = 0; i < messages.size(); ++i) {
    pyapi::Ref item = class_of(messages[i]).to_python(std::move(messages[i]));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

// Runs one operation of the handle held by `self` on `request`, detached, and converts its
// result; the handle is copied out first, so the call shares nothing with the object.
template <auto Operation, class... Request>
pyapi::Ref call(PyObject* self, const Request&... request) {
  const Handle handle = handle_for_call(self);
  return reply_object(
      run_call([&](runtime::Runtime& runtime) { return outcome((handle.*Operation)(runtime, request...)); }));
}

// ---- FilesServiceClient: one method per RPC method, taking its request message ---------

template <class Request>
Request request_argument(PyObject* argument, pyapi::RecordClass& request_class) {
  Request request;
  pyapi::convert_argument("request", [&] { request_class.copy_from_python(argument, &request); });
  return request;
}

template <const pyapi::Parameters<1>& kParameters, class Request, pyapi::RecordClass& kRequestClass, auto Operation>
pyapi::Ref message_method(PyObject* self, pyapi::FastcallArguments arguments) {
  const auto bound = pyapi::bind(kParameters, arguments);
  return call<Operation>(self, request_argument<Request>(bound[0], kRequestClass));
}

constexpr pyapi::Parameters<1> kMessageUpload{"FilesServiceClient.upload_file()", {"requests"}, 1};
constexpr pyapi::Parameters<1> kMessageDownload{"FilesServiceClient.download_file()", {"request"}, 1};
constexpr pyapi::Parameters<1> kMessageDeleteFile{"FilesServiceClient.delete_file()", {"request"}, 1};
constexpr pyapi::Parameters<1> kMessageCreateDirectory{"FilesServiceClient.create_directory()", {"request"}, 1};
constexpr pyapi::Parameters<1> kMessageDeleteDirectory{"FilesServiceClient.delete_directory()", {"request"}, 1};
constexpr pyapi::Parameters<1> kMessageGetFileMetadata{"FilesServiceClient.get_file_metadata()", {"request"}, 1};
constexpr pyapi::Parameters<1> kMessageListStream{"FilesServiceClient.list_directory_stream()", {"request"}, 1};
constexpr pyapi::Parameters<1> kMessageGetDirectoryMetadata{"FilesServiceClient.get_directory_metadata()",
                                                            {"request"}, 1};
constexpr pyapi::Parameters<1> kMessageListContents{"FilesServiceClient.list_directory_contents()", {"request"}, 1};

pyapi::Ref message_upload(PyObject* self, pyapi::FastcallArguments arguments) {
  const auto bound = pyapi::bind(kMessageUpload, arguments);
  const std::vector<UploadFileRequest> requests = pyapi::convert_argument("requests", [&] {
    return pyapi::extract_list(bound[0], [](PyObject* item) {
      UploadFileRequest request;
      upload_file_request_class.copy_from_python(item, &request);
      return request;
    });
  });
  return call<&Handle::upload_file>(self, std::span<const UploadFileRequest>(requests));
}

constexpr pyapi::Parameters<2> kNew{"FilesServiceClient.__new__()", {"base_url", "token"}, 1};
constexpr pyapi::Parameters<2> kFacadeNew{"FileServiceClient.__new__()", {"base_url", "token"}, 1};

template <const pyapi::Parameters<2>& kParameters>
pyapi::Ref new_client(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  const auto bound = pyapi::bind(kParameters, args, kwargs);
  return pyapi::new_instance(type, client_state(bound[0], bound[1]));
}

PyMethodDef message_methods[] = {
    pyapi::fastcall_method<&message_upload>("upload_file", "upload_file($self, requests)\n--\n\n"),
    pyapi::fastcall_method<&message_method<kMessageDownload, DownloadFileRequest, download_file_request_class,
                                           &Handle::download_file>>("download_file",
                                                                    "download_file($self, request)\n--\n\n"),
    pyapi::fastcall_method<&message_method<kMessageDeleteFile, DeleteFileRequest, delete_file_request_class,
                                           &Handle::delete_file>>("delete_file", "delete_file($self, request)\n--\n\n"),
    pyapi::fastcall_method<&message_method<kMessageCreateDirectory, CreateDirectoryRequest,
                                           create_directory_request_class, &Handle::create_directory>>(
        "create_directory", "create_directory($self, request)\n--\n\n"),
    pyapi::fastcall_method<&message_method<kMessageDeleteDirectory, DeleteDirectoryRequest,
                                           delete_directory_request_class, &Handle::delete_directory>>(
        "delete_directory", "delete_directory($self, request)\n--\n\n"),
    pyapi::fastcall_method<&message_method<kMessageGetFileMetadata, GetFileMetadataRequest,
                                           get_file_metadata_request_class, &Handle::get_file_metadata>>(
        "get_file_metadata", "get_file_metadata($self, request)\n--\n\n"),
    pyapi::fastcall_method<&message_method<kMessageListStream, ListDirectoryStreamRequest,
                                           list_directory_stream_request_class, &Handle::list_directory_stream>>(
        "list_directory_stream", "list_directory_stream($self, request)\n--\n\n"),
    pyapi::fastcall_method<&message_method<kMessageGetDirectoryMetadata, GetDirectoryMetadataRequest,
                                           get_directory_metadata_request_class, &Handle::get_directory_metadata>>(
        "get_directory_metadata", "get_directory_metadata($self, request)\n--\n\n"),
    pyapi::fastcall_method<&message_method<kMessageListContents, ListDirectoryContentsRequest,
                                           list_directory_contents_request_class, &Handle::list_directory_contents>>(
        "list_directory_contents", "list_directory_contents($self, request)\n--\n\n"),
    {},
};

const pyapi::ClassDescription message_client_description{
    .qualified_name = "builtins.FilesServiceClient",
    .doc = "FilesServiceClient(base_url, token=None)\n--\n\n",
    .layout = pyapi::instance_layout<ClientState>,
    .construct = &pyapi::construct_entry<&new_client<kNew>>,
    .methods = message_methods,
};

// ---- FileServiceClient: plain arguments, whole files as bytes -----------------------------

std::string text_argument(const char* name, PyObject* value) {
  return pyapi::convert_argument(name, [&] { return pyapi::extract_text(value); });
}
std::optional<std::string> optional_text(const char* name, PyObject* value) {
  if (!pyapi::is_given(value)) return std::nullopt;
  return text_argument(name, value);
}
template <class Extract>
auto optional_value(const char* name, PyObject* value, Extract extract) -> std::optional<decltype(extract(value))> {
  if (!pyapi::is_given(value)) return std::nullopt;
  return pyapi::convert_argument(name, [&] { return extract(value); });
}
// A flag defaults to False when omitted; None is refused like any value that is not a bool.
bool flag(const char* name, PyObject* value) {
  return value != nullptr && pyapi::convert_argument(name, [&] { return pyapi::extract_bool(value); });
}

template <const pyapi::Parameters<1>& kParameters, class Request, auto Operation>
pyapi::Ref path_method(PyObject* self, pyapi::FastcallArguments arguments) {
  const auto bound = pyapi::bind(kParameters, arguments);
  Request request;
  request.path = text_argument("path", bound[0]);
  return call<Operation>(self, request);
}

constexpr pyapi::Parameters<7> kUpload{
    "FileServiceClient.upload_file()",
    {"path", "data", "content_type", "content_sha256", "if_content_sha256", "if_not_exists", "if_etag"},
    2};
constexpr pyapi::Parameters<3> kDownload{"FileServiceClient.download_file()", {"path", "offset", "length"}, 1};
constexpr pyapi::Parameters<1> kDeleteFile{"FileServiceClient.delete_file()", {"path"}, 1};
constexpr pyapi::Parameters<1> kGetFileMetadata{"FileServiceClient.get_file_metadata()", {"path"}, 1};
constexpr pyapi::Parameters<1> kCreateDirectory{"FileServiceClient.create_directory()", {"path"}, 1};
constexpr pyapi::Parameters<1> kDeleteDirectory{"FileServiceClient.delete_directory()", {"path"}, 1};
constexpr pyapi::Parameters<3> kListContents{"FileServiceClient.list_directory_contents()",
                                             {"path", "max_results", "page_token"}, 1};
constexpr pyapi::Parameters<4> kListStream{"FileServiceClient.list_directory_stream()",
                                           {"path", "recursive", "start_after", "max_results"}, 1};
constexpr pyapi::Parameters<1> kGetDirectoryMetadata{"FileServiceClient.get_directory_metadata()", {"path"}, 1};

pyapi::Ref upload(PyObject* self, pyapi::FastcallArguments arguments) {
  const auto bound = pyapi::bind(kUpload, arguments);
  UploadFileRequest first;
  first.path = text_argument("path", bound[0]);
  // A `bytes` object cannot change while the call runs, so it is read where it lies; any other
  // data is copied first.
  std::string copied;
  std::string_view data;
  if (PyBytes_Check(bound[1])) {
    data = {PyBytes_AS_STRING(bound[1]), static_cast<size_t>(PyBytes_GET_SIZE(bound[1]))};
  } else {
    copied = pyapi::convert_argument("data", [&] { return pyapi::extract_bytes(bound[1]); });
    data = copied;
  }
  first.content_type = optional_text("content_type", bound[2]);
  first.content_sha256 = optional_text("content_sha256", bound[3]);
  first.if_content_sha256 = optional_text("if_content_sha256", bound[4]);
  first.if_not_exists = flag("if_not_exists", bound[5]);
  first.if_etag = optional_text("if_etag", bound[6]);
  return call<&Handle::upload_bytes>(self, first, data);
}

// The room a download starts with; it doubles as the file arrives.
constexpr size_t kFirstDownloadRoom = 1 << 20;

// The file's chunks are written straight into the `bytes` object returned, with the
// interpreter lock released; the lock is taken back only to grow the object.
pyapi::Ref download(PyObject* self, pyapi::FastcallArguments arguments) {
  const auto bound = pyapi::bind(kDownload, arguments);
  DownloadFileRequest request;
  request.path = text_argument("path", bound[0]);
  request.offset = optional_value("offset", bound[1], pyapi::extract_int64);
  request.length = optional_value("length", bound[2], pyapi::extract_int64);
  const Handle handle = handle_for_call(self);
  DownloadFileStream stream =
      run_call([&](runtime::Runtime& runtime) { return handle.download_file(runtime, request); });
  pyapi::BytesBuilder data(kFirstDownloadRoom);
  std::optional<DownloadFileResponse> waiting;  // a message read but not yet written: it needs more room
  for (;;) {
    // Whether the stream has ended; false when `waiting` needs more room.
    const bool ended = run_call([&](runtime::Runtime&) -> Expected<bool, RpcError> {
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

pyapi::Ref list_contents(PyObject* self, pyapi::FastcallArguments arguments) {
  const auto bound = pyapi::bind(kListContents, arguments);
  ListDirectoryContentsRequest request;
  request.path = text_argument("path", bound[0]);
  request.max_results = optional_value("max_results", bound[1], pyapi::extract_int32);
  request.page_token = optional_text("page_token", bound[2]);
  return call<&Handle::list_directory_contents>(self, request);
}

pyapi::Ref list_stream(PyObject* self, pyapi::FastcallArguments arguments) {
  const auto bound = pyapi::bind(kListStream, arguments);
  ListDirectoryStreamRequest request;
  request.path = text_argument("path", bound[0]);
  request.recursive = flag("recursive", bound[1]);
  request.start_after = optional_text("start_after", bound[2]);
  request.max_results = optional_value("max_results", bound[3], pyapi::extract_int32);
  return call<&Handle::list_directory_stream>(self, request);
}

PyMethodDef facade_methods[] = {
    pyapi::fastcall_method<&upload>("upload_file",
                                    "upload_file($self, path, data, content_type=None, content_sha256=None, "
                                    "if_content_sha256=None, if_not_exists=False, if_etag=None)\n--\n\n"),
    pyapi::fastcall_method<&download>("download_file", "download_file($self, path, offset=None, length=None)\n--\n\n"),
    pyapi::fastcall_method<&path_method<kDeleteFile, DeleteFileRequest, &Handle::delete_file>>(
        "delete_file", "delete_file($self, path)\n--\n\n"),
    pyapi::fastcall_method<&path_method<kGetFileMetadata, GetFileMetadataRequest, &Handle::get_file_metadata>>(
        "get_file_metadata", "get_file_metadata($self, path)\n--\n\n"),
    pyapi::fastcall_method<&path_method<kCreateDirectory, CreateDirectoryRequest, &Handle::create_directory>>(
        "create_directory", "create_directory($self, path)\n--\n\n"),
    pyapi::fastcall_method<&path_method<kDeleteDirectory, DeleteDirectoryRequest, &Handle::delete_directory>>(
        "delete_directory", "delete_directory($self, path)\n--\n\n"),
    pyapi::fastcall_method<&list_contents>(
        "list_directory_contents", "list_directory_contents($self, path, max_results=None, page_token=None)\n--\n\n"),
    pyapi::fastcall_method<&list_stream>(
        "list_directory_stream",
        "list_directory_stream($self, path, recursive=False, start_after=None, max_results=None)\n--\n\n"),
    pyapi::fastcall_method<&path_method<kGetDirectoryMetadata, GetDirectoryMetadataRequest,
                                        &Handle::get_directory_metadata>>(
        "get_directory_metadata", "get_directory_metadata($self, path)\n--\n\n"),
    {},
};

const pyapi::ClassDescription facade_description{
    .qualified_name = "builtins.FileServiceClient",
    .doc = "FileServiceClient(base_url, token=None)\n--\n\n"
           "Field-oriented convenience facade over the generated request-message client.\n\n"
           "`FilesServiceClient` is the generated protocol surface. This singular facade keeps the\n"
           "existing Python ergonomics for callers that want whole-file bytes instead of RPC messages.",
    .layout = pyapi::instance_layout<ClientState>,
    .construct = &pyapi::construct_entry<&new_client<kFacadeNew>>,
    .methods = facade_methods,
};

}  // namespace

pyapi::ClassObject files_service_client_class{message_client_description};
pyapi::ClassObject file_service_client_class{facade_description};

// ---- API description records ------------------------------------------------------------

namespace {

using pyapi::description::Parameter;

constexpr Parameter kBaseUrl{"base_url", "str"};
constexpr Parameter kToken{"token", "str | None", "None"};
constexpr Parameter kPath{"path", "str"};
constexpr Parameter optional_text_parameter(std::string_view name) { return {name, "str | None", "None"}; }
constexpr Parameter optional_int_parameter(std::string_view name) { return {name, "int | None", "None"}; }
constexpr Parameter flag_parameter(std::string_view name) { return {name, "bool", "False"}; }

}  // namespace

BCC_DESCRIBE_FINAL_CLASS(file_service_client_py, FilesServiceClient);
BCC_DESCRIBE_CONSTRUCTOR(file_service_client_py, FilesServiceClient, kBaseUrl, kToken);
BCC_DESCRIBE_METHOD(file_service_client_py, FilesServiceClient, upload_file, "UploadFileResponse",
                    {"requests", "collections.abc.Sequence[UploadFileRequest]"});
BCC_DESCRIBE_METHOD(file_service_client_py, FilesServiceClient, download_file, "list[DownloadFileResponse]",
                    {"request", "DownloadFileRequest"});
BCC_DESCRIBE_METHOD(file_service_client_py, FilesServiceClient, delete_file, "None", {"request", "DeleteFileRequest"});
BCC_DESCRIBE_METHOD(file_service_client_py, FilesServiceClient, get_file_metadata, "FileMetadata",
                    {"request", "GetFileMetadataRequest"});
BCC_DESCRIBE_METHOD(file_service_client_py, FilesServiceClient, create_directory, "DirectoryMetadata",
                    {"request", "CreateDirectoryRequest"});
BCC_DESCRIBE_METHOD(file_service_client_py, FilesServiceClient, delete_directory, "None",
                    {"request", "DeleteDirectoryRequest"});
BCC_DESCRIBE_METHOD(file_service_client_py, FilesServiceClient, list_directory_contents,
                    "ListDirectoryContentsResponse", {"request", "ListDirectoryContentsRequest"});
BCC_DESCRIBE_METHOD(file_service_client_py, FilesServiceClient, list_directory_stream, "list[DirectoryEntry]",
                    {"request", "ListDirectoryStreamRequest"});
BCC_DESCRIBE_METHOD(file_service_client_py, FilesServiceClient, get_directory_metadata, "DirectoryMetadata",
                    {"request", "GetDirectoryMetadataRequest"});

BCC_DESCRIBE_FINAL_CLASS(file_service_client_py, FileServiceClient);
BCC_DESCRIBE_CONSTRUCTOR(file_service_client_py, FileServiceClient, kBaseUrl, kToken);
BCC_DESCRIBE_METHOD(file_service_client_py, FileServiceClient, upload_file, "UploadFileResponse", kPath,
                    {"data", "collections.abc.Sequence[int]"}, optional_text_parameter("content_type"),
                    optional_text_parameter("content_sha256"), optional_text_parameter("if_content_sha256"),
                    flag_parameter("if_not_exists"), optional_text_parameter("if_etag"));
BCC_DESCRIBE_METHOD(file_service_client_py, FileServiceClient, download_file, "bytes", kPath,
                    optional_int_parameter("offset"), optional_int_parameter("length"));
BCC_DESCRIBE_METHOD(file_service_client_py, FileServiceClient, delete_file, "None", kPath);
BCC_DESCRIBE_METHOD(file_service_client_py, FileServiceClient, get_file_metadata, "FileMetadata", kPath);
BCC_DESCRIBE_METHOD(file_service_client_py, FileServiceClient, create_directory, "DirectoryMetadata", kPath);
BCC_DESCRIBE_METHOD(file_service_client_py, FileServiceClient, delete_directory, "None", kPath);
BCC_DESCRIBE_METHOD(file_service_client_py, FileServiceClient, list_directory_contents,
                    "ListDirectoryContentsResponse", kPath, optional_int_parameter("max_results"),
                    optional_text_parameter("page_token"));
BCC_DESCRIBE_METHOD(file_service_client_py, FileServiceClient, list_directory_stream, "list[DirectoryEntry]",
                    kPath, flag_parameter("recursive"), optional_text_parameter("start_after"),
                    optional_int_parameter("max_results"));
BCC_DESCRIBE_METHOD(file_service_client_py, FileServiceClient, get_directory_metadata, "DirectoryMetadata", kPath);

}  // namespace bcc::file_service::python
