// The Python classes of the control-plane records and enumerations, each made from its
// descriptor.
#pragma once

#include "pyapi/enumeration_class.h"
#include "pyapi/record_class.h"

namespace bcc::control_plane::python {

// Each of these is declared extern, so every file that includes this header refers to one shared
// object under each name instead of making its own copy; the six here are enumeration classes.
extern pyapi::EnumerationClass attempt_state_class;
extern pyapi::EnumerationClass call_state_class;
extern pyapi::EnumerationClass run_state_class;
extern pyapi::EnumerationClass workspace_state_class;
extern pyapi::EnumerationClass execution_provider_class;
extern pyapi::EnumerationClass inference_endpoint_status_class;

// The record classes follow the same rule, one shared object per name. Code passes the object
// itself where it makes instances of that record, as the payload decoders do when they build a new
// default instance from its class object.
extern pyapi::RecordClass attempt_class;
extern pyapi::RecordClass call_class;
extern pyapi::RecordClass execution_arguments_class;
extern pyapi::RecordClass execution_value_class;
extern pyapi::RecordClass serialized_execution_value_class;
extern pyapi::RecordClass function_spec_class;
extern pyapi::RecordClass function_call_class;
extern pyapi::RecordClass function_source_class;
extern pyapi::RecordClass principal_class;
extern pyapi::RecordClass retry_strategy_class;
extern pyapi::RecordClass workspace_sources_class;
extern pyapi::RecordClass accelerator_spec_class;
extern pyapi::RecordClass hardware_spec_class;
extern pyapi::RecordClass compute_spec_class;
extern pyapi::RecordClass execution_class;
extern pyapi::RecordClass secret_key_ref_class;
extern pyapi::RecordClass image_spec_class;
extern pyapi::RecordClass uv_pip_install_class;
extern pyapi::RecordClass inference_endpoint_class;
extern pyapi::RecordClass inference_endpoint_spec_class;
extern pyapi::RecordClass run_class;
extern pyapi::RecordClass workspace_class;
extern pyapi::RecordClass aws_credentials_class;
extern pyapi::RecordClass gcs_credentials_class;
extern pyapi::RecordClass local_filepath_class;
extern pyapi::RecordClass in_memory_class;

}  // namespace bcc::control_plane::python
