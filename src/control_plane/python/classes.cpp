/*
 * Defines the Python classes of the control-plane types: enumeration classes for the generated
 * enums, record classes for the generated records, each under a name prefixed "builtins.", and two
 * field bindings that route Timestamp and Value fields through classes declared in well_known.h.
 * All of them are namespace-scope globals, so within this file they are constructed during static
 * initialisation in the order written, enumerations before records. Each record class takes its
 * layout from the generated record type and its entry points from a template keyed on the class
 * object itself.
 */
#include "control_plane/python/classes.h"

#include "control_plane/proto/records.gen.h"
#include "control_plane/python/well_known.h"

namespace bcc::control_plane::python {

// Each enumeration class pairs its Python-visible name with the descriptor that enum_descriptor
// returns for a value-initialised object of the generated enum type.
pyapi::EnumerationClass attempt_state_class{"builtins.AttemptState", enum_descriptor(AttemptState{})};
pyapi::EnumerationClass call_state_class{"builtins.CallState", enum_descriptor(CallState{})};
pyapi::EnumerationClass run_state_class{"builtins.RunState", enum_descriptor(RunState{})};
pyapi::EnumerationClass workspace_state_class{"builtins.WorkspaceState", enum_descriptor(WorkspaceState{})};
pyapi::EnumerationClass execution_provider_class{"builtins.ExecutionProvider", enum_descriptor(ExecutionProvider{})};
pyapi::EnumerationClass inference_endpoint_status_class{"builtins.InferenceEndpointStatus", enum_descriptor(InferenceEndpointStatus{})};

// record_entry_points is instantiated with the very object being defined: a namespace-scope
// variable is in scope from its own declarator and its address is a constant expression, so each
// record class's entry points are bound to that class object. When copying a line to add a record,
// the variable in the template argument and the type in record_layout must be changed together, or
// the entry points would belong to another class.
pyapi::RecordClass attempt_class{"builtins.Attempt", pyapi::record_layout<Attempt>, pyapi::record_entry_points<attempt_class>};
pyapi::RecordClass call_class{"builtins.Call", pyapi::record_layout<Call>, pyapi::record_entry_points<call_class>};
pyapi::RecordClass execution_arguments_class{"builtins.ExecutionArguments", pyapi::record_layout<ExecutionArguments>, pyapi::record_entry_points<execution_arguments_class>};
pyapi::RecordClass execution_value_class{"builtins.ExecutionValue", pyapi::record_layout<ExecutionValue>, pyapi::record_entry_points<execution_value_class>};
pyapi::RecordClass serialized_execution_value_class{"builtins.SerializedExecutionValue", pyapi::record_layout<SerializedExecutionValue>, pyapi::record_entry_points<serialized_execution_value_class>};
pyapi::RecordClass function_spec_class{"builtins.FunctionSpec", pyapi::record_layout<FunctionSpec>, pyapi::record_entry_points<function_spec_class>};
pyapi::RecordClass function_call_class{"builtins.FunctionCall", pyapi::record_layout<FunctionCall>, pyapi::record_entry_points<function_call_class>};
pyapi::RecordClass function_source_class{"builtins.FunctionSource", pyapi::record_layout<FunctionSource>, pyapi::record_entry_points<function_source_class>};
pyapi::RecordClass principal_class{"builtins.Principal", pyapi::record_layout<Principal>, pyapi::record_entry_points<principal_class>};
pyapi::RecordClass retry_strategy_class{"builtins.RetryStrategy", pyapi::record_layout<RetryStrategy>, pyapi::record_entry_points<retry_strategy_class>};
pyapi::RecordClass workspace_sources_class{"builtins.WorkspaceSources", pyapi::record_layout<WorkspaceSources>, pyapi::record_entry_points<workspace_sources_class>};
pyapi::RecordClass accelerator_spec_class{"builtins.AcceleratorSpec", pyapi::record_layout<AcceleratorSpec>, pyapi::record_entry_points<accelerator_spec_class>};
pyapi::RecordClass hardware_spec_class{"builtins.HardwareSpec", pyapi::record_layout<HardwareSpec>, pyapi::record_entry_points<hardware_spec_class>};
pyapi::RecordClass compute_spec_class{"builtins.ComputeSpec", pyapi::record_layout<ComputeSpec>, pyapi::record_entry_points<compute_spec_class>};
pyapi::RecordClass execution_class{"builtins.Execution", pyapi::record_layout<Execution>, pyapi::record_entry_points<execution_class>};
pyapi::RecordClass secret_key_ref_class{"builtins.SecretKeyRef", pyapi::record_layout<SecretKeyRef>, pyapi::record_entry_points<secret_key_ref_class>};
pyapi::RecordClass image_spec_class{"builtins.ImageSpec", pyapi::record_layout<ImageSpec>, pyapi::record_entry_points<image_spec_class>};
pyapi::RecordClass uv_pip_install_class{"builtins.UvPipInstall", pyapi::record_layout<UvPipInstall>, pyapi::record_entry_points<uv_pip_install_class>};
pyapi::RecordClass inference_endpoint_class{"builtins.InferenceEndpoint", pyapi::record_layout<InferenceEndpoint>, pyapi::record_entry_points<inference_endpoint_class>};
pyapi::RecordClass inference_endpoint_spec_class{"builtins.InferenceEndpointSpec", pyapi::record_layout<InferenceEndpointSpec>, pyapi::record_entry_points<inference_endpoint_spec_class>};
pyapi::RecordClass run_class{"builtins.Run", pyapi::record_layout<Run>, pyapi::record_entry_points<run_class>};
pyapi::RecordClass workspace_class{"builtins.Workspace", pyapi::record_layout<Workspace>, pyapi::record_entry_points<workspace_class>};
pyapi::RecordClass aws_credentials_class{"builtins.AwsCredentials", pyapi::record_layout<AwsCredentials>, pyapi::record_entry_points<aws_credentials_class>};
pyapi::RecordClass gcs_credentials_class{"builtins.GcsCredentials", pyapi::record_layout<GcsCredentials>, pyapi::record_entry_points<gcs_credentials_class>};
pyapi::RecordClass local_filepath_class{"builtins.LocalFilepath", pyapi::record_layout<LocalFilepath>, pyapi::record_entry_points<local_filepath_class>};
pyapi::RecordClass in_memory_class{"builtins.InMemory", pyapi::record_layout<InMemory>, pyapi::record_entry_points<in_memory_class>};

namespace {

// Record fields of the well-known types hold them through their hand-written classes.
pyapi::RecordValueClass<Timestamp, timestamp_class> timestamp_fields;
// timestamp_class and json_value_class come from well_known.h; because these two bindings sit in
// the unnamed namespace, nothing outside this file can refer to them by name.
pyapi::RecordValueClass<Value, json_value_class> json_value_fields;

}  // namespace

}  // namespace bcc::control_plane::python
