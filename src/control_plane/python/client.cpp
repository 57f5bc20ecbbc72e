// The hand-written bodies of BrambleCrestClient (schema/control_plane/client.schema): the
// constructor, which ensures the workspace, the `id` and `name` getters, and the methods that
// are no plain request (each says why in the schema), each of which converts its arguments,
// runs one operation of the client with the interpreter lock released and returns the reply as
// new objects.
#include <cstdint>
#include <memory>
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

ControlPlaneClient ControlPlaneCalls::in_new_process(const ControlPlaneClient& client) {
  auto transport = http::with_new_client(client.resources().config());
  if (!transport) raise_control_plane_error(transport.error().display_text());
  return client.with_transport(std::move(transport).value());
}

void raise_control_plane_error(const std::string& message) {
  pyapi::raise(control_plane_error_class.get(), message);
}

namespace {

constexpr std::string_view kDefaultWorkspace = "workspaces/default";

// Runs `operation(client, runtime)` on the client of `self` with the interpreter lock released
// and converts its reply; a failure raises ControlPlaneError.
template <class Operation>
pyapi::Ref call_client(PyObject* self, Operation&& operation) {
  const auto target = pyapi::call_target<ControlPlaneCalls, ControlPlaneClient>(self);
  return pyapi::reply_object(pyapi::run_client_call<ControlPlaneCalls>(target, operation));
}

// An inference-endpoint id: ValueError with the UUID parser's text for a text that is not a UUID.
uuid::Uuid endpoint_id(PyObject* value) {
  const std::string text = pyapi::text_argument("id", value);
  auto id = uuid::parse(text);
  if (!id) pyapi::raise(PyExc_ValueError, id.error().display_text());
  return id.value();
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
  return pyapi::new_instance(
      type, ClientState{std::make_shared<const ControlPlaneClient>(std::move(client)), pyapi::current_process()});
}

pyapi::Ref workspace_id(PyObject* self) {
  return pyapi::text_object(pyapi::fixed_value<ClientState>(self).handle->workspace_id().to_string());
}

pyapi::Ref workspace_name(PyObject* self) {
  return pyapi::text_object(pyapi::fixed_value<ClientState>(self).handle->workspace_name());
}

// ---- Inference endpoints by id --------------------------------------------------------

pyapi::Ref get_inference_endpoint(PyObject* self, std::span<PyObject* const> arguments) {
  const uuid::Uuid id = endpoint_id(arguments[0]);
  return call_client(self, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
    return client.get_inference_endpoint(runtime, id);
  });
}

pyapi::Ref delete_inference_endpoint(PyObject* self, std::span<PyObject* const> arguments) {
  const uuid::Uuid id = endpoint_id(arguments[0]);
  return call_client(self, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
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
  return call_client(self, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
    return client.create_run(runtime, std::move(*parts.function_call), std::move(*parts.image_spec),
                             std::move(*parts.hardware_spec), std::move(parts.environment_secrets),
                             taken(parts.sources), std::move(parts.volumes), taken(parts.retry_strategy));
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
  return call_client(self, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
    return client.complete_attempt(runtime, std::move(name), std::move(invocation_id), std::move(outcome));
  });
}

}  // namespace bcc::control_plane::python
