// The hand-written bodies of BrambleCrestClient (schema/control_plane/client.schema): the
// constructor, which ensures the workspace, the `id` and `name` getters, and the methods that
// are no plain request (each says why in the schema), each of which converts its arguments,
// runs one operation of the client with the interpreter lock released and returns the reply as
// new objects.
#include <cstdint>
#include <memory>
#include <optional>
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
uuid::Uuid endpoint_id(const std::string& text) {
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

pyapi::Ref new_client(PyTypeObject* type, std::string base_url, std::optional<std::string> token,
                      std::optional<std::string> workspace_given) {
  std::string workspace = workspace_given ? std::move(*workspace_given) : std::string(kDefaultWorkspace);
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

pyapi::Ref get_inference_endpoint(PyObject* self, std::string id_text) {
  const uuid::Uuid id = endpoint_id(id_text);
  return call_client(self, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
    return client.get_inference_endpoint(runtime, id);
  });
}

pyapi::Ref delete_inference_endpoint(PyObject* self, std::string id_text) {
  const uuid::Uuid id = endpoint_id(id_text);
  return call_client(self, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
    return client.delete_inference_endpoint(runtime, id);
  });
}

// ---- Create and complete --------------------------------------------------------------

pyapi::Ref create_run(PyObject* self, CreateRunRequest&& parts) {
  return call_client(self, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
    return client.create_run(runtime, std::move(*parts.function_call), std::move(*parts.image_spec),
                             std::move(*parts.hardware_spec), std::move(parts.environment_secrets),
                             taken(parts.sources), std::move(parts.volumes), taken(parts.retry_strategy));
  });
}

AttemptOutcome attempt_outcome(std::optional<ExecutionValue> value, std::optional<std::string> text) {
  if (value.has_value() == text.has_value()) pyapi::raise(PyExc_ValueError, "provide exactly one of output or error");
  if (value) return std::move(*value);
  return std::move(*text);
}

pyapi::Ref complete_attempt(PyObject* self, std::string name, std::string invocation_id,
                            std::optional<ExecutionValue> output, std::optional<std::string> error) {
  AttemptOutcome outcome = attempt_outcome(std::move(output), std::move(error));
  refuse_unplaceable_path(CompleteAttemptRequest{.name = name});
  return call_client(self, [&](const ControlPlaneClient& client, runtime::Runtime& runtime) {
    return client.complete_attempt(runtime, std::move(name), std::move(invocation_id), std::move(outcome));
  });
}

}  // namespace bcc::control_plane::python
