/*
 * Holds the module's runtime and the failure paths every client call shares. These cover building
 * a client state from a URL and an optional token, moving a handle onto a new HTTP client after a
 * fork, and giving optional-error results the Expected shape. Each failure here raises
 * FileServiceError, which never returns, so no function hands back a partial value.
 */
#include "file_service/python/bridge.h"

#include <memory>

#include "core/url/request_uri.h"
#include "pyapi/arguments.h"
#include "pyapi/convert.h"

namespace bcc::file_service::python {

pyapi::ModuleRuntime file_service_runtime{pyapi::ForkPolicy::kFreshRuntimeInChild};

void raise_file_service_error(const std::string& message) {
  pyapi::raise(file_service_error_class.get(), message);
}

FilesServiceClient FileServiceCalls::in_new_process(const FilesServiceClient& handle) {
  auto transport = http::with_new_client(handle.transport);
  // raise_file_service_error never returns, so value() below runs only when the transport was
  // built.
  if (!transport) raise_file_service_error(transport.error().display_text());
  // The copy keeps every field of the handle except the transport, which is replaced by the new
  // one.
  FilesServiceClient fresh = handle;
  fresh.transport = std::move(transport).value();
  return fresh;
}

void FileServiceCalls::raise(const RpcError& error) {
  raise_file_service_error("Files service request failed: " + error.display_text());
}

ClientState client_state(std::string url_text, std::optional<std::string> token_text) {
  auto url = url::Url::parse(url_text);
  if (!url) raise_file_service_error(std::string(url::display_text(url.error())));
  // The slash is added before the request-URI check, so the check sees the serialised form that
  // the client will hold.
  url->ensure_trailing_slash();
  if (const auto error = url::request_uri_error(url->serialize())) {
    raise_file_service_error(std::string(url::display_text(*error)));
  }
  auto handle = token_text ? FilesServiceClient::with_token(std::move(*url), std::move(*token_text))
                           : FilesServiceClient::create(std::move(*url));
  if (!handle) raise_file_service_error(handle.error().display_text());
  // The state pairs the shared, immutable handle with the process that created it.
  return {std::make_shared<const FilesServiceClient>(std::move(*handle)), pyapi::current_process()};
}

// No error becomes an empty monostate value, so these calls fit the same Expected shape as calls
// that return a message.
Expected<std::monostate, RpcError> outcome(std::optional<RpcError> error) {
  if (error) return unexpected(std::move(*error));
  return std::monostate{};
}

}  // namespace bcc::file_service::python
