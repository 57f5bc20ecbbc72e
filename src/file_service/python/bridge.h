// What every network method of the file-service client classes stands on: the module's
// runtime, the state a client object holds, and `call`, which runs one operation with the
// interpreter lock released, raises its failure as FileServiceError and converts its result.
// The methods declared in schema/file_service/clients.schema call it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "file_service/client/client.h"
#include "file_service/python/classes.gen.h"
#include "pyapi/errors.h"
#include "pyapi/module_runtime.h"

namespace bcc::file_service::python {

// Raises FileServiceError with `message`.
[[noreturn]] void raise_file_service_error(const std::string& message);

// The module's runtime. A forked child does not use its parent's runtime, whose I/O thread
// exists only in the parent: its first call builds its own.
extern pyapi::ModuleRuntime file_service_runtime;

// What a client object holds: its handle, never changed once built, so that calls share it,
// and the process whose HTTP client (and connection pool) the handle uses.
struct ClientState {
  std::shared_ptr<const FilesServiceClient> handle;
  pid_t process;
};

// A client on `base_url`, whose path is made to end in "/": FileServiceError with the URL
// parser's text for a base URL that does not parse, with the request-URI check's text for one
// that is no request URI (such as "mailto:x"), or with the HTTP client's text when the
// transport cannot be built.
ClientState client_state(PyObject* base_url, PyObject* token);

// What one call works on: the module's runtime of this process and the handle, the object's
// own, or a copy on a new HTTP client of its own when the object was made in another process
// (the parent of a fork), whose pooled connections are not this process's to use.
struct CallTarget {
  runtime::Runtime& runtime;
  const FilesServiceClient* handle;
  std::shared_ptr<const FilesServiceClient> made_after_fork;  // owns `handle` in a forked child
};
CallTarget call_target(PyObject* client_object);

// Runs `call(runtime)` on the target's runtime with the interpreter lock released and returns
// its value; a failed call raises FileServiceError "Files service request failed: {}".
template <class Call>
auto run_call(const CallTarget& target, Call&& call) {
  return pyapi::run_call(target.runtime, call, [](const RpcError& error) {
    raise_file_service_error("Files service request failed: " + error.display_text());
  });
}

// ---- Results ---------------------------------------------------------------------------

// Every call's outcome as a value or its error.
template <class T>
Expected<T, RpcError> outcome(Expected<T, RpcError> result) {
  return result;
}
Expected<std::monostate, RpcError> outcome(std::optional<RpcError> error);
// A stream is read to its end.
template <class M>
Expected<std::vector<M>, RpcError> outcome(Expected<connect::ServerStream<M>, RpcError> stream) {
  if (!stream) return unexpected(std::move(stream).error());
  return connect::read_to_end(*stream);
}

// A reply as a Python object: None for nothing, a message object, or a list of message
// objects in arrival order.
pyapi::Ref reply_object(std::monostate);
pyapi::Ref reply_object(UploadFileResponse reply);
pyapi::Ref reply_object(FileMetadata reply);
pyapi::Ref reply_object(DirectoryMetadata reply);
pyapi::Ref reply_object(ListDirectoryContentsResponse reply);
inline pyapi::RecordClass& class_of(const DirectoryEntry&) { return directory_entry_class; }
inline pyapi::RecordClass& class_of(const DownloadFileResponse&) { return download_file_response_class; }
template <class M>
pyapi::Ref reply_object(std::vector<M> messages) {
  pyapi::Ref list = pyapi::check(PyList_New(static_cast<Py_ssize_t>(messages.size())));
  for (std::size_t i = 0; i < messages.size(); ++i) {
    pyapi::Ref item = class_of(messages[i]).to_python(std::move(messages[i]));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

// Runs one operation of the handle held by `self` on `request`, detached, and converts its
// result; the caller's reference keeps `self`, and so the handle, for the whole call.
template <auto Operation, class... Request>
pyapi::Ref call(PyObject* self, const Request&... request) {
  const CallTarget target = call_target(self);
  return reply_object(run_call(
      target, [&](runtime::Runtime& runtime) { return outcome(((*target.handle).*Operation)(runtime, request...)); }));
}

}  // namespace bcc::file_service::python
