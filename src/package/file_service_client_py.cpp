// The module `file_service_client_py`: its definition and execution step.
#include "file_service/python/bridge.h"
#include "file_service/python/clients.h"
#include "file_service/python/messages.h"
#include "package/interpreter.h"
#include "package/modules.h"
#include "pyapi/description.h"
#include "pyapi/module.h"

namespace bcc::package {
namespace {

// Adds the module's items, each by the `__all__` rule of `pyapi::add_to_module`, in
// this order: `FileServiceError`, then the classes in the ASCII order of their names.
void fill_file_service_client_py(PyObject* module) {
  claim_interpreter();
  using namespace file_service::python;
  pyapi::add_to_module(module, file_service_error.get());
  for (pyapi::RecordClass* message : {&create_directory_request_class, &delete_directory_request_class,
                                      &delete_file_request_class, &directory_entry_class, &directory_metadata_class,
                                      &download_file_request_class, &download_file_response_class,
                                      &file_metadata_class}) {
    message->add_to_module(module);
  }
  file_service_client_class.add_to_module(module);
  files_service_client_class.add_to_module(module);
  for (pyapi::RecordClass* message :
       {&get_directory_metadata_request_class, &get_file_metadata_request_class, &list_directory_contents_request_class,
        &list_directory_contents_response_class, &list_directory_stream_request_class, &upload_file_request_class,
        &upload_file_response_class}) {
    message->add_to_module(module);
  }
}

int exec_file_service_client_py(PyObject* module) {
  return pyapi::run_exec_step(module, &fill_file_service_client_py);
}

pyapi::ModuleSlots slots = pyapi::module_slots(&exec_file_service_client_py);

}  // namespace

BCC_DESCRIBE_MODULE(file_service_client_py, "FileServiceError", "CreateDirectoryRequest", "DeleteDirectoryRequest",
                    "DeleteFileRequest", "DirectoryEntry", "DirectoryMetadata", "DownloadFileRequest",
                    "DownloadFileResponse", "FileMetadata", "FileServiceClient", "FilesServiceClient",
                    "GetDirectoryMetadataRequest", "GetFileMetadataRequest", "ListDirectoryContentsRequest",
                    "ListDirectoryContentsResponse", "ListDirectoryStreamRequest", "UploadFileRequest",
                    "UploadFileResponse");

PyModuleDef& file_service_client_definition() {
  static PyModuleDef definition = pyapi::module_definition("file_service_client_py", "", slots.data());
  return definition;
}

}  // namespace bcc::package
