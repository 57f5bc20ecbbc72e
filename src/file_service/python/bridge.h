// What every network method of the file-service client classes stands on: the module's rules
// for the generic client bridge (pyapi/client_bridge.h: its runtime, a handle on a new HTTP
// client in a forked child, FileServiceError), the state a client object holds, and `call`,
// which the methods declared in schema/file_service/clients.schema are made of.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "file_service/client/client.h"
#include "file_service/python/classes.gen.h"
#include "pyapi/client_bridge.h"
#include "pyapi/errors.h"
#include "pyapi/module_runtime.h"

namespace bcc::file_service::python {

// Raises FileServiceError with `message`.
[[noreturn]] void raise_file_service_error(const std::string& message);

// The module's runtime. A forked child does not use its parent's runtime, whose I/O thread
// exists only in the parent: its first call builds its own.
extern pyapi::ModuleRuntime file_service_runtime;

// The module's rules for its client calls; a failed call raises FileServiceError
// "Files service request failed: {}".
struct FileServiceCalls {
  static pyapi::ModuleRuntime& runtime() { return file_service_runtime; }
  static FilesServiceClient in_new_process(const FilesServiceClient& handle);
  [[noreturn]] static void raise(const RpcError& error);
};

// What a client object holds.
using ClientState = pyapi::SharedHandle<FilesServiceClient>;
using CallTarget = pyapi::CallTarget<FilesServiceClient>;

// A client on `base_url`, whose path is made to end in "/": FileServiceError with the URL
// parser's text for a base URL that does not parse, with the request-URI check's text for one
// that is no request URI (such as "mailto:x"), or with the HTTP client's text when the
// transport cannot be built.
ClientState client_state(std::string url_text, std::optional<std::string> token_text);

inline CallTarget call_target(PyObject* client_object) {
  return pyapi::call_target<FileServiceCalls, FilesServiceClient>(client_object);
}

// Runs `call(runtime)` on the target's runtime with the interpreter lock released and returns
// its value; a failed call raises FileServiceError.
template <class Call>
auto run_call(const CallTarget& target, Call&& call) {
  return pyapi::run_client_call<FileServiceCalls>(
      target, [&](const FilesServiceClient&, runtime::Runtime& runtime) { return call(runtime); });
}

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

// Runs one operation of the handle held by `self` on `request`, detached, and converts its
// result: None for nothing, a message object, or a list of message objects in arrival order.
template <auto Operation, class... Request>
pyapi::Ref call(PyObject* self, const Request&... request) {
  const CallTarget target = call_target(self);
  return pyapi::reply_object(run_call(
      target, [&](runtime::Runtime& runtime) { return outcome(((*target.handle).*Operation)(runtime, request...)); }));
}

}  // namespace bcc::file_service::python
