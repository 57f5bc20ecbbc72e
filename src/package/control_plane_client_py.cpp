// The module `bramblecrest_control_plane_client_py`: its definition and execution step.
#include "control_plane/python/classes.h"
#include "control_plane/python/well_known.h"
#include "package/interpreter.h"
#include "package/modules.h"
#include "pyapi/description.h"
#include "pyapi/module.h"

namespace bcc::package {
namespace {

// Adds the module's items, each by the `__all__` rule of `pyapi::add_to_module`, in
// this order: the payload functions, `ControlPlaneError`, then the classes: `JsonValue`,
// the others in the ASCII order of their names, `Timestamp`.
void fill_control_plane_client_py(PyObject* module) {
  claim_interpreter();
  using namespace control_plane::python;
  json_value_class.add_to_module(module);
  for (pyapi::ClassObject* item : {
      &accelerator_spec_class.class_object(),
      &attempt_class.class_object(),
      &attempt_state_class.class_object(),
      &aws_credentials_class.class_object(),
      &call_class.class_object(),
      &call_state_class.class_object(),
      &compute_spec_class.class_object(),
      &execution_class.class_object(),
      &execution_arguments_class.class_object(),
      &execution_provider_class.class_object(),
      &execution_value_class.class_object(),
      &function_call_class.class_object(),
      &function_source_class.class_object(),
      &function_spec_class.class_object(),
      &gcs_credentials_class.class_object(),
      &hardware_spec_class.class_object(),
      &image_spec_class.class_object(),
      &in_memory_class.class_object(),
      &inference_endpoint_class.class_object(),
      &inference_endpoint_spec_class.class_object(),
      &inference_endpoint_status_class.class_object(),
      &local_filepath_class.class_object(),
      &principal_class.class_object(),
      &retry_strategy_class.class_object(),
      &run_class.class_object(),
      &run_state_class.class_object(),
      &secret_key_ref_class.class_object(),
      &serialized_execution_value_class.class_object(),
      &uv_pip_install_class.class_object(),
      &workspace_class.class_object(),
      &workspace_sources_class.class_object(),
      &workspace_state_class.class_object(),
       }) {
    item->add_to_module(module);
  }
  timestamp_class.add_to_module(module);
}

int exec_bramblecrest_control_plane_client_py(PyObject* module) {
  return pyapi::run_exec_step(module, &fill_control_plane_client_py);
}

pyapi::ModuleSlots slots = pyapi::module_slots(&exec_bramblecrest_control_plane_client_py);

}  // namespace

BCC_DESCRIBE_MODULE(bramblecrest_control_plane_client_py, "JsonValue", "AcceleratorSpec", "Attempt", "AttemptState", "AwsCredentials", "Call", "CallState", "ComputeSpec", "Execution", "ExecutionArguments", "ExecutionProvider", "ExecutionValue", "FunctionCall", "FunctionSource", "FunctionSpec", "GcsCredentials", "HardwareSpec", "ImageSpec", "InMemory", "InferenceEndpoint", "InferenceEndpointSpec", "InferenceEndpointStatus", "LocalFilepath", "Principal", "RetryStrategy", "Run", "RunState", "SecretKeyRef", "SerializedExecutionValue", "UvPipInstall", "Workspace", "WorkspaceSources", "WorkspaceState", "Timestamp");

PyModuleDef& control_plane_client_definition() {
  static PyModuleDef definition =
      pyapi::module_definition("bramblecrest_control_plane_client_py", "", slots.data());
  return definition;
}

}  // namespace bcc::package
