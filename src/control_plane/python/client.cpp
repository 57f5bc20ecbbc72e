// The hand-written bodies of BrambleCrestClient (schema/control_plane/client.schema): the
// constructor, which ensures the workspace, the `id` and `name` getters, and the 17 methods, each
// of which converts its arguments, runs one operation of the client with the interpreter lock
// released and returns the reply as new objects.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control_plane/python/bridge.h"
#include "control_plane/python/classes.gen.h"
#include "core/url/url.h"
#include "core/uuid/uuid.h"
#include "pyapi/arguments.h"
#include "pyapi/convert.h"
#include "pyapi/instance.h"
#include "pyapi/methods.h"

namespace bcc::control_plane::python {

pyapi::ModuleRuntime control_plane_runtime{pyapi::ForkPolicy::kFreshRuntimeInChild};

void raise_control_plane_error(const std::string& message) {
  pyapi::raise(control_plane_error_class.get(), message);
}

namespace {

constexpr std::string_view kDefaultWorkspace = "workspaces/default";

// The client a call of the process `process` works on: a copy of the object's, on a new HTTP
// client of its own when the object was made in another process (the parent of a fork), whose
// pooled connections are not this process's to use.
ControlPlaneClient client_for_call(PyObject* self, pid_t process) {
  ClientState state = pyapi::read_value<ClientState>(self, [](const ClientState& held) { return held; });
  if (state.process == process) return std::move(state.client);
  auto transport = http::with_new_client(state.client.resources().config());
  if (!transport) raise_control_plane_error(transport.error().display_text());
  return state.client.with_transport(std::move(transport).value());
}

// A reply as a Python object: None for nothing, a record object, or a list of record objects
// in arrival order.
pyapi::Ref reply_object(NoReply) { return pyapi::Ref::borrow(Py_None); }
pyapi::Ref reply_object(Run run) { return run_class.to_python(std::move(run)); }
pyapi::Ref reply_object(Call call) { return call_class.to_python(std::move(call)); }
pyapi::Ref reply_object(Attempt attempt) { return attempt_class.to_python(std::move(attempt)); }
pyapi::Ref reply_object(InferenceEndpoint endpoint) { return inference_endpoint_class.to_python(std::move(endpoint)); }
template <class R>
pyapi::Ref reply_object(std::vector<R> records) {
  pyapi::Ref list = pyapi::check(PyList_New(static_cast<Py_ssize_t>(records.size())));
  for (std::size_t i = 0; i < records.size(); ++i) {
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), reply_object(std::move(records[i])).release());
  }
  return list;
}

// Runs `operation(client, runtime)` on the client of `self` with the interpreter lock released
// and converts its reply; a failure raises ControlPlaneError.
template <class Operation>
pyapi::Ref call(PyObject* self, Operation&& operation) {
  const pid_t process = pyapi::current_process();
  const ControlPlaneClient client = client_for_call(self, process);
  return reply_object(run_call(control_plane_runtime.get(process),
                               [&](runtime::Runtime& runtime) { return operation(client, runtime); }));
}

// An inference-endpoint id: ValueError with the UUID parser's text for a text that is not a UUID.
uuid::Uuid endpoint_id(PyObject* value) {
  const std::string text = pyapi::text_argument("id", value);
  auto id = uuid::parse(text);
  if (!id) pyapi::raise(PyExc_ValueError, id.error().display_text());
  return id.value();
}

std::optional<std::int32_t> page_size_argument(PyObject* value) {
  if (!pyapi::is_given(value)) return std::nullopt;
  return pyapi::convert_argument("page_size", [&] { return pyapi::extract_int32(value); });
}

template <class T>
std::optional<T> taken(schema::Nested<T>& nested) {
  if (!nested) return std::nullopt;
  return std::move(*nested);
}

}  // namespace

// ---- Construction and the workspace ---------------------------------------------------

pyapi::Ref new_client(PyTypeObject* type, std::span<PyObject* const> arguments) {
  std::string base_url = pyapi::text_argument("base_url", arguments[0]);
  std::optional<std::string> token = pyapi::optional_text_argument("token", arguments[1]);
  std::string workspace =
      arguments[2] == nullptr ? std::string(kDefaultWorkspace) : pyapi::text_argument("workspace", arguments[2]);
  auto url = url::Url::parse(base_url);
  if (!url) raise_control_plane_error(std::string(url::display_text(url.error())));
  ControlPlaneClient client = run_call([&](runtime::Runtime& runtime) {
    if (token) {
      return ControlPlaneClient::connect_with_token(runtime, std::move(*url), std::move(*token), std::move(workspace));
    }
    return ControlPlaneClient::connect(runtime, std::move(*url), std::move(workspace));
  });
  return pyapi::new_instance(type, ClientState{std::move(client), pyapi::current_process()});
}

pyapi::Ref workspace_id(PyObject* self) {
  return pyapi::read_value<ClientState>(
      self, [](const ClientState& state) { return pyapi::text_object(state.client.workspace_id().to_string()); });
}

pyapi::Ref workspace_name(PyObject* self) {
  return pyapi::read_value<ClientState>(
      self, [](const ClientState& state) { return pyapi::text_object(state.client.workspace_name()); });
}

// ---- Get, cancel, claim and delete ----------------------------------------------------

namespace {

// A method whose one text argument, named `parameter`, goes to `Operation` as it is.
template <auto Operation>
pyapi::Ref text_call(PyObject* self, const char* parameter, PyObject* argument) {
  std::string text = pyapi::text_argument(parameter, argument);
  return call(self, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
    return (client.*Operation)(runtime, std::move(text));
  });
}

}  // namespace

pyapi::Ref get_run(PyObject* self, std::span<PyObject* const> arguments) {
  return text_call<&ControlPlaneClient::get_run>(self, "id", arguments[0]);
}

pyapi::Ref get_call(PyObject* self, std::span<PyObject* const> arguments) {
  return text_call<&ControlPlaneClient::get_call>(self, "name", arguments[0]);
}

pyapi::Ref get_attempt(PyObject* self, std::span<PyObject* const> arguments) {
  return text_call<&ControlPlaneClient::get_attempt>(self, "name", arguments[0]);
}

pyapi::Ref get_inference_endpoint(PyObject* self, std::span<PyObject* const> arguments) {
  const uuid::Uuid id = endpoint_id(arguments[0]);
  return call(self, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
    return client.get_inference_endpoint(runtime, id);
  });
}

pyapi::Ref cancel_run(PyObject* self, std::span<PyObject* const> arguments) {
  return text_call<&ControlPlaneClient::cancel_run>(self, "id", arguments[0]);
}

pyapi::Ref cancel_call(PyObject* self, std::span<PyObject* const> arguments) {
  return text_call<&ControlPlaneClient::cancel_call>(self, "name", arguments[0]);
}

pyapi::Ref mark_attempt_claimed(PyObject* self, std::span<PyObject* const> arguments) {
  std::string name = pyapi::text_argument("name", arguments[0]);
  std::string invocation_id = pyapi::text_argument("invocation_id", arguments[1]);
  return call(self, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
    return client.mark_attempt_claimed(runtime, std::move(name), std::move(invocation_id));
  });
}

pyapi::Ref delete_inference_endpoint(PyObject* self, std::span<PyObject* const> arguments) {
  const uuid::Uuid id = endpoint_id(arguments[0]);
  return call(self, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
    return client.delete_inference_endpoint(runtime, id);
  });
}

// ---- Create and complete --------------------------------------------------------------

pyapi::Ref create_run(PyObject* self, std::span<PyObject* const> arguments) {
  // The arguments are converted in parameter order into the request record they make up.
  CreateRunRequest parts;
  pyapi::store_argument(parts, "function_call", "call", arguments[0]);
  pyapi::store_argument(parts, "image_spec", "image_spec", arguments[1]);
  pyapi::store_argument(parts, "hardware_spec", "hardware_spec", arguments[2]);
  constexpr const char* kOptional[] = {"environment_secrets", "sources", "volumes", "retry_strategy"};
  for (std::size_t i = 0; i < std::size(kOptional); ++i) {
    PyObject* argument = arguments[3 + i];
    if (pyapi::is_given(argument)) pyapi::store_argument(parts, kOptional[i], kOptional[i], argument);
  }
  return call(self, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
    return client.create_run(runtime, std::move(*parts.function_call), std::move(*parts.image_spec),
                             std::move(*parts.hardware_spec), std::move(parts.environment_secrets),
                             taken(parts.sources), std::move(parts.volumes), taken(parts.retry_strategy));
  });
}

pyapi::Ref create_call(PyObject* self, std::span<PyObject* const> arguments) {
  std::string run = pyapi::text_argument("run", arguments[0]);
  Call record = pyapi::record_argument<Call>("call", arguments[1]);
  return call(self, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
    return client.create_call(runtime, std::move(run), std::move(record));
  });
}

pyapi::Ref create_attempt(PyObject* self, std::span<PyObject* const> arguments) {
  std::string call_name = pyapi::text_argument("call", arguments[0]);
  Attempt attempt = pyapi::record_argument<Attempt>("attempt", arguments[1]);
  return call(self, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
    return client.create_attempt(runtime, std::move(call_name), std::move(attempt));
  });
}

AttemptOutcome attempt_outcome(PyObject* output, PyObject* error) {
  std::optional<ExecutionValue> value = pyapi::optional_record_argument<ExecutionValue>("output", output);
  std::optional<std::string> text = pyapi::optional_text_argument("error", error);
  if (value.has_value() == text.has_value()) pyapi::raise(PyExc_ValueError, "provide exactly one of output or error");
  if (value) return std::move(*value);
  return std::move(*text);
}

pyapi::Ref complete_attempt(PyObject* self, std::span<PyObject* const> arguments) {
  std::string name = pyapi::text_argument("name", arguments[0]);
  std::string invocation_id = pyapi::text_argument("invocation_id", arguments[1]);
  AttemptOutcome outcome = attempt_outcome(arguments[2], arguments[3]);
  return call(self, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
    return client.complete_attempt(runtime, std::move(name), std::move(invocation_id), std::move(outcome));
  });
}

pyapi::Ref create_inference_endpoint(PyObject* self, std::span<PyObject* const> arguments) {
  std::string display_name = pyapi::text_argument("display_name", arguments[0]);
  std::string description = pyapi::text_argument("description", arguments[1]);
  InferenceEndpointSpec spec = pyapi::record_argument<InferenceEndpointSpec>("spec", arguments[2]);
  return call(self, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
    return client.create_inference_endpoint(runtime, std::move(display_name), std::move(description),
                                            std::move(spec));
  });
}

// ---- Lists ----------------------------------------------------------------------------

pyapi::Ref list_runs(PyObject* self, std::span<PyObject* const> arguments) {
  const std::optional<std::int32_t> page_size = page_size_argument(arguments[0]);
  return call(self, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
    return client.list_runs(runtime, page_size);
  });
}

pyapi::Ref list_calls(PyObject* self, std::span<PyObject* const> arguments) {
  std::string run = pyapi::text_argument("run", arguments[0]);
  const std::optional<std::int32_t> page_size = page_size_argument(arguments[1]);
  std::optional<std::string> caller = pyapi::optional_text_argument("caller", arguments[2]);
  return call(self, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
    return client.list_calls(runtime, std::move(run), page_size, std::move(caller));
  });
}

pyapi::Ref list_attempts(PyObject* self, std::span<PyObject* const> arguments) {
  std::string call_name = pyapi::text_argument("call", arguments[0]);
  const std::optional<std::int32_t> page_size = page_size_argument(arguments[1]);
  return call(self, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
    return client.list_attempts(runtime, std::move(call_name), page_size);
  });
}

pyapi::Ref list_inference_endpoints(PyObject* self, std::span<PyObject* const> arguments) {
  const std::optional<std::int32_t> page_size = page_size_argument(arguments[0]);
  return call(self, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
    return client.list_inference_endpoints(runtime, page_size);
  });
}

}  // namespace bcc::control_plane::python
