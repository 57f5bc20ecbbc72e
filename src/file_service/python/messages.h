// The Python classes of the file-service messages, one per message, each made from the
// message's descriptor.
#pragma once

#include "pyapi/record_class.h"

namespace bcc::file_service::python {

// Each declaration must match a definition of the same name and type in messages.cpp. Only these
// declarations are visible to other files, so a class defined there but missing here cannot be
// used elsewhere.
extern pyapi::RecordClass upload_file_request_class;
extern pyapi::RecordClass upload_file_response_class;
extern pyapi::RecordClass download_file_request_class;
extern pyapi::RecordClass download_file_response_class;
extern pyapi::RecordClass delete_file_request_class;
extern pyapi::RecordClass create_directory_request_class;
extern pyapi::RecordClass delete_directory_request_class;
extern pyapi::RecordClass get_file_metadata_request_class;
extern pyapi::RecordClass get_directory_metadata_request_class;
extern pyapi::RecordClass list_directory_stream_request_class;
extern pyapi::RecordClass list_directory_contents_request_class;
extern pyapi::RecordClass list_directory_contents_response_class;
extern pyapi::RecordClass file_metadata_class;
extern pyapi::RecordClass directory_entry_class;
extern pyapi::RecordClass directory_metadata_class;

}  // namespace bcc::file_service::python
