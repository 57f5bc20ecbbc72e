// What every method of BrambleCrestClient stands on: the module's runtime, its rules for the
// generic client bridge, the state a client object holds, `call`, which the request methods
// are made of, and `run_call`, which runs one operation with the interpreter lock released and
// raises its failure as ControlPlaneError. The methods and functions declared in
// schema/control_plane/client.schema have their bodies in client.cpp and payloads.cpp.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "control_plane/client/client.h"
#include "control_plane/python/classes.gen.h"
#include "core/schema/access.h"
#include "pyapi/client_bridge.h"
#include "pyapi/errors.h"
#include "pyapi/module_runtime.h"
#include "rest/operation.h"

namespace bcc::control_plane::python {

// Raises ControlPlaneError with `message`.
[[noreturn]] void raise_control_plane_error(const std::string& message);

// The module's runtime. A forked child does not use its parent's runtime, whose I/O thread
// exists only in the parent: its first call builds its own.
extern pyapi::ModuleRuntime control_plane_runtime;

// Runs `call(runtime)` on `runtime` (by default the module's runtime) with the interpreter lock
// released and returns its value; a failed call raises ControlPlaneError with the error's
// display text.
template <class Call>
auto run_call(runtime::Runtime& runtime, Call&& call) {
  return pyapi::run_call(runtime, call, [](const ControlPlaneClientError& error) {
    raise_control_plane_error(error.display_text());
  });
}
template <class Call>
auto run_call(Call&& call) {
  return run_call(control_plane_runtime.get(), call);
}

// The module's rules for the calls of its client (pyapi/client_bridge.h): a call in a forked
// child goes through a new HTTP client; a failed call raises ControlPlaneError with the error's
// display text.
struct ControlPlaneCalls {
  static pyapi::ModuleRuntime& runtime() { return control_plane_runtime; }
  static ControlPlaneClient in_new_process(const ControlPlaneClient& client);
  [[noreturn]] static void raise(const ControlPlaneClientError& error) {
    raise_control_plane_error(error.display_text());
  }
};

// What a client object holds: its client, shared by every call, and the process whose HTTP
// client (and connection pool) the client uses.
using ClientState = pyapi::SharedHandle<ControlPlaneClient>;

// The request fields that the client's workspace id fills; none by default.
inline constexpr std::array<std::size_t, 0> kNoWorkspaceFields{};

// Raises ControlPlaneError when a text of the request cannot be placed in its path (see
// rest::SegmentRule::kVerbatim): before the call builds the runtime (a first call in a forked
// child does) or anything else, and before the interpreter lock is released.
template <class Request>
void refuse_unplaceable_path(const Request& request) {
  if (auto refused = rest::refused_path(Operation<Request>::kSpec, Request::descriptor(), &request)) {
    ControlPlaneCalls::raise(ControlPlaneRest::error(std::move(*refused)));
  }
}

// Runs the operation of `Request` for the client object `self` and converts its reply: the
// request's text fields `kWorkspaceFields` take the client's workspace id, a path that cannot
// take the request's texts is refused first, and a paged list gathers every page, its page
// size also the most records it asks for (see rest/paging.h). The request methods declared in
// schema/control_plane/client.schema are made of it.
template <class State, class Request, const auto& kWorkspaceFields = kNoWorkspaceFields>
pyapi::Ref call(PyObject* self, Request request) {
  // A client in a forked child is copied with a new transport, keeping its workspace.
  const ControlPlaneClient& held = *pyapi::fixed_value<ClientState>(self).handle;
  for (std::size_t field : kWorkspaceFields) {
    schema::storage<std::string>(&request, Request::descriptor().fields[field]) = held.workspace_id().to_string();
  }
  refuse_unplaceable_path(request);
  const auto target = pyapi::call_target<ControlPlaneCalls, ControlPlaneClient>(self);
  return pyapi::reply_object(pyapi::run_client_call<ControlPlaneCalls>(
      target, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
        if constexpr (requires { typename Operation<Request>::Element; }) {
          const auto limit = request.page_size;
          return PageStream<Request>(client.resources(), std::move(request), limit).collect(runtime);
        } else {
          return send(runtime, client.resources(), request);
        }
      }));
}

// The outcome of a completed attempt from the keyword arguments `output` and `error`;
// ValueError "provide exactly one of output or error" unless exactly one is given.
AttemptOutcome attempt_outcome(std::optional<ExecutionValue> output, std::optional<std::string> error);

}  // namespace bcc::control_plane::python
