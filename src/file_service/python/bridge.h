// What every network method of the file-service client classes stands on: the module's
// runtime, and the call bridge that runs a call with the interpreter lock released and
// raises its failure as FileServiceError.
#pragma once

#include <sys/types.h>

#include <string>

#include "file_service/client/client.h"
#include "pyapi/errors.h"
#include "pyapi/module_runtime.h"

namespace bcc::file_service::python {

// Raises FileServiceError with `message`.
[[noreturn]] void raise_file_service_error(const std::string& message);

// The module's runtime. A forked child does not use its parent's runtime, whose I/O thread
// exists only in the parent: its first call builds its own.
extern pyapi::ModuleRuntime file_service_runtime;

// Runs `call(runtime)` on the module's runtime with the interpreter lock released and returns
// its value; a failed call raises FileServiceError "Files service request failed: {}".
template <class Call>
auto run_call(Call&& call) {
  return pyapi::run_call(file_service_runtime, call, [](const RpcError& error) {
    raise_file_service_error("Files service request failed: " + error.display_text());
  });
}

// What a client object holds: its handle, and the process whose HTTP client (and connection
// pool) the handle uses.
struct ClientState {
  FilesServiceClient handle;
  pid_t process;
};

// A client on `base_url`, whose path is made to end in "/": FileServiceError with the URL
// parser's text for a base URL that does not parse, with the request-URI check's text for one
// that is no request URI (such as "mailto:x"), or with the HTTP client's text when the
// transport cannot be built.
ClientState client_state(PyObject* base_url, PyObject* token);

// The handle a call of this process works on: a copy of the object's, on a new HTTP client of
// its own when the object was made in another process (the parent of a fork), whose pooled
// connections are not this process's to use.
FilesServiceClient handle_for_call(PyObject* client_object);

}  // namespace bcc::file_service::python
