#include "file_service/python/bridge.h"

#include <memory>

#include "core/url/request_uri.h"
#include "pyapi/arguments.h"
#include "pyapi/convert.h"
#include "pyapi/instance.h"

namespace bcc::file_service::python {

pyapi::ModuleRuntime file_service_runtime{pyapi::ForkPolicy::kFreshRuntimeInChild};

void raise_file_service_error(const std::string& message) {
  pyapi::raise(file_service_error_class.get(), message.c_str());
}

ClientState client_state(PyObject* base_url, PyObject* token) {
  std::string url_text = pyapi::text_argument("base_url", base_url);
  std::optional<std::string> token_text = pyapi::optional_text_argument("token", token);
  auto url = url::Url::parse(url_text);
  if (!url) raise_file_service_error(std::string(url::display_text(url.error())));
  url->ensure_trailing_slash();
  if (const auto error = url::request_uri_error(url->serialize())) {
    raise_file_service_error(std::string(url::display_text(*error)));
  }
  auto handle = token_text ? FilesServiceClient::with_token(std::move(*url), std::move(*token_text))
                           : FilesServiceClient::create(std::move(*url));
  if (!handle) raise_file_service_error(handle.error().display_text());
  return {std::make_shared<const FilesServiceClient>(std::move(*handle)), pyapi::current_process()};
}

// A client's state is written only when the client is made, and the caller holds the client for
// the whole call: the call reads the handle in place, and threads sharing the client write
// nothing of it.
CallTarget call_target(PyObject* client_object) {
  const pid_t process = pyapi::current_process();
  const ClientState& state = pyapi::fixed_value<ClientState>(client_object);
  if (state.process == process) return {file_service_runtime.get(process), state.handle.get(), nullptr};
  auto transport = http::with_new_client(state.handle->transport);
  if (!transport) raise_file_service_error(transport.error().display_text());
  auto fresh = std::make_shared<FilesServiceClient>(*state.handle);
  fresh->transport = std::move(transport).value();
  return {file_service_runtime.get(process), fresh.get(), std::move(fresh)};
}

Expected<std::monostate, RpcError> outcome(std::optional<RpcError> error) {
  if (error) return unexpected(std::move(*error));
  return std::monostate{};
}

pyapi::Ref reply_object(std::monostate) { return pyapi::Ref::borrow(Py_None); }
pyapi::Ref reply_object(UploadFileResponse reply) { return upload_file_response_class.to_python(std::move(reply)); }
pyapi::Ref reply_object(FileMetadata reply) { return file_metadata_class.to_python(std::move(reply)); }
pyapi::Ref reply_object(DirectoryMetadata reply) { return directory_metadata_class.to_python(std::move(reply)); }
pyapi::Ref reply_object(ListDirectoryContentsResponse reply) {
  return list_directory_contents_response_class.to_python(std::move(reply));
}

}  // namespace bcc::file_service::python
