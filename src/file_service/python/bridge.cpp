#include "file_service/python/bridge.h"

#include <unistd.h>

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
  std::string url_text = pyapi::convert_argument("base_url", [&] { return pyapi::extract_text(base_url); });
  std::optional<std::string> token_text;
  if (pyapi::is_given(token)) token_text = pyapi::convert_argument("token", [&] { return pyapi::extract_text(token); });
  auto url = url::Url::parse(url_text);
  if (!url) raise_file_service_error(std::string(url::display_text(url.error())));
  url->ensure_trailing_slash();
  if (const auto error = url::request_uri_error(url->serialize())) {
    raise_file_service_error(std::string(url::display_text(*error)));
  }
  auto handle = token_text ? FilesServiceClient::with_token(std::move(*url), std::move(*token_text))
                           : FilesServiceClient::create(std::move(*url));
  if (!handle) raise_file_service_error(handle.error().display_text());
  return {std::make_shared<const FilesServiceClient>(std::move(*handle)), getpid()};
}

CallTarget call_target(PyObject* client_object) {
  const pid_t process = getpid();
  ClientState state = pyapi::read_value<ClientState>(client_object, [](const ClientState& held) { return held; });
  if (state.process != process) {
    auto client = http::HttpClient::create();
    if (!client) raise_file_service_error(client.error().display_text());
    auto fresh = std::make_shared<FilesServiceClient>(*state.handle);
    fresh->transport.client = client.value();
    fresh->transport.service = std::make_shared<const http::HttpClientService>(std::move(client).value());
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
