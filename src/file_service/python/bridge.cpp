#include "file_service/python/bridge.h"

#include <memory>

#include "core/url/request_uri.h"
#include "pyapi/arguments.h"
#include "pyapi/convert.h"
#include "pyapi/instance.h"

namespace bcc::file_service::python {

pyapi::ModuleRuntime file_service_runtime{pyapi::ForkPolicy::kFreshRuntimeInChild};

void raise_file_service_error(const std::string& message) {
  pyapi::raise(file_service_error_class.get(), message);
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

CallTarget call_target(PyObject* client_object) {
  const pid_t process = pyapi::current_process();
  ClientState state = pyapi::read_value<ClientState>(client_object, [](const ClientState& held) { return held; });
  if (state.process != process) {
    auto transport = http::with_new_client(state.handle->transport);
    if (!transport) raise_file_service_error(transport.error().display_text());
    auto fresh = std::make_shared<FilesServiceClient>(*state.handle);
    fresh->transport = std::move(transport).value();
    state.handle = std::move(fresh);
  }
  return {file_service_runtime.get(process), std::move(state.handle)};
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
