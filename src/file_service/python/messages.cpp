/*
 * Defines one Python record class per file-service message. Each class ties a name under
 * "builtins." to the message's record layout and to entry points instantiated on that same class
 * object. These namespace-scope objects are what the extern declarations in messages.h refer to.
 * Adding a message means adding one definition here and its matching declaration there.
 */
#include "file_service/python/messages.h"

#include "file_service/proto/records.gen.h"

namespace bcc::file_service::python {

// The object names itself inside its own initialiser. This is allowed because only its address is
// a template argument to record_entry_points, and an address is known before construction.
pyapi::RecordClass upload_file_request_class{"builtins.UploadFileRequest",
    pyapi::record_layout<UploadFileRequest>, pyapi::record_entry_points<upload_file_request_class>};
// A method's request and response classes are separate objects, each with its own layout and entry
// points, even where their names differ only in the suffix.
pyapi::RecordClass upload_file_response_class{"builtins.UploadFileResponse",
    pyapi::record_layout<UploadFileResponse>, pyapi::record_entry_points<upload_file_response_class>};
pyapi::RecordClass download_file_request_class{"builtins.DownloadFileRequest",
    pyapi::record_layout<DownloadFileRequest>, pyapi::record_entry_points<download_file_request_class>};
pyapi::RecordClass download_file_response_class{"builtins.DownloadFileResponse",
    pyapi::record_layout<DownloadFileResponse>, pyapi::record_entry_points<download_file_response_class>};
pyapi::RecordClass delete_file_request_class{"builtins.DeleteFileRequest",
    pyapi::record_layout<DeleteFileRequest>, pyapi::record_entry_points<delete_file_request_class>};
pyapi::RecordClass create_directory_request_class{"builtins.CreateDirectoryRequest",
    pyapi::record_layout<CreateDirectoryRequest>, pyapi::record_entry_points<create_directory_request_class>};
pyapi::RecordClass delete_directory_request_class{"builtins.DeleteDirectoryRequest",
    pyapi::record_layout<DeleteDirectoryRequest>, pyapi::record_entry_points<delete_directory_request_class>};
pyapi::RecordClass get_file_metadata_request_class{"builtins.GetFileMetadataRequest",
    pyapi::record_layout<GetFileMetadataRequest>, pyapi::record_entry_points<get_file_metadata_request_class>};
pyapi::RecordClass get_directory_metadata_request_class{"builtins.GetDirectoryMetadataRequest",
    pyapi::record_layout<GetDirectoryMetadataRequest>, pyapi::record_entry_points<get_directory_metadata_request_class>};
// The streaming and the contents listing requests are distinct messages with distinct classes;
// neither reuses the other's layout.
pyapi::RecordClass list_directory_stream_request_class{"builtins.ListDirectoryStreamRequest",
    pyapi::record_layout<ListDirectoryStreamRequest>, pyapi::record_entry_points<list_directory_stream_request_class>};
pyapi::RecordClass list_directory_contents_request_class{"builtins.ListDirectoryContentsRequest",
    pyapi::record_layout<ListDirectoryContentsRequest>, pyapi::record_entry_points<list_directory_contents_request_class>};
pyapi::RecordClass list_directory_contents_response_class{"builtins.ListDirectoryContentsResponse",
    pyapi::record_layout<ListDirectoryContentsResponse>, pyapi::record_entry_points<list_directory_contents_response_class>};
// The last three classes are built the same way as the call messages; the name string and the
// record type are all each one adds.
pyapi::RecordClass file_metadata_class{"builtins.FileMetadata",
    pyapi::record_layout<FileMetadata>, pyapi::record_entry_points<file_metadata_class>};
pyapi::RecordClass directory_entry_class{"builtins.DirectoryEntry",
    pyapi::record_layout<DirectoryEntry>, pyapi::record_entry_points<directory_entry_class>};
pyapi::RecordClass directory_metadata_class{"builtins.DirectoryMetadata",
    pyapi::record_layout<DirectoryMetadata>, pyapi::record_entry_points<directory_metadata_class>};

}  // namespace bcc::file_service::python
