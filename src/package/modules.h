// The module definitions of the four Python modules held by the shared library: the package
// entry's (package_entry.cpp), and those of the three services, generated from their module
// blocks (schema/<service>/module.schema) as `<service>_client_definition`.
#pragma once

#include "pyapi/python.h"

namespace bcc::package {

PyModuleDef& package_entry_definition();
PyModuleDef& uc_client_definition();
PyModuleDef& file_service_client_definition();
PyModuleDef& control_plane_client_definition();

}  // namespace bcc::package
