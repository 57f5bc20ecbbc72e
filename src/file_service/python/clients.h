// The two client classes of file_service_client_py: FilesServiceClient, whose methods take and
// return the service's messages, and the FileServiceClient facade, whose methods take plain
// arguments and move whole files as bytes.
#pragma once

#include "pyapi/class_object.h"

namespace bcc::file_service::python {

extern pyapi::ClassObject files_service_client_class;
extern pyapi::ClassObject file_service_client_class;

}  // namespace bcc::file_service::python
