#include "file_service/python/bridge.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "core/url/request_uri.h"
#include "file_service/python/classes.gen.h"
#include "pyapi/arguments.h"
#include "pyapi/convert.h"
#include "pyapi/instance.h"

namespace bcc::file_service::python {

namespace {

// The runtime of the process that built it. A child's first call replaces the inherited one,
// which is left alone: its thread and its connections belong to the parent.
struct ProcessRuntime {
  pid_t process;
  std::unique_ptr<runtime::Runtime> runtime;
};
std::atomic<ProcessRuntime*> current_runtime{nullptr};
std::mutex building;

}  // namespace

void raise_file_service_error(const std::string& message) {
  pyapi::raise(file_service_error_class.get(), message.c_str());
}

runtime::Runtime& file_service_runtime() {
  const pid_t process = getpid();
  ProcessRuntime* current = current_runtime.load(std::memory_order_acquire);
  if (current != nullptr && current->process == process) return *current->runtime;
  // Other threads run Python code while this one waits for, or does, the build.
  std::string error;
  current = pyapi::run_detached([&]() -> ProcessRuntime* {
    std::lock_guard lock(building);
    ProcessRuntime* stored = current_runtime.load(std::memory_order_acquire);
    if (stored != nullptr && stored->process == process) return stored;
    auto built = runtime::Runtime::create(nullptr, error);
    if (!built) return nullptr;
    auto* fresh = new ProcessRuntime{process, std::move(built)};  // lives until the process ends
    current_runtime.store(fresh, std::memory_order_release);
    return fresh;
  });
  if (current == nullptr) pyapi::raise(PyExc_RuntimeError, error.c_str());
  return *current->runtime;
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
  return {std::move(*handle), getpid()};
}

FilesServiceClient handle_for_call(PyObject* client_object) {
  ClientState state = pyapi::read_value<ClientState>(client_object, [](const ClientState& held) { return held; });
  if (state.process == getpid()) return std::move(state.handle);
  auto client = http::HttpClient::create();
  if (!client) raise_file_service_error(client.error().display_text());
  state.handle.transport.client = client.value();
  state.handle.transport.service = std::make_shared<const http::HttpClientService>(std::move(client).value());
  return std::move(state.handle);
}

}  // namespace bcc::file_service::python
