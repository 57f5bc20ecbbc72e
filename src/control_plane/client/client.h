// The control-plane client: one handle per ensured workspace, through which every
// control-plane operation runs. Every call blocks the calling thread until its reply or its
// failure; any number of threads may call at once.
//
//   auto client = ControlPlaneClient::connect(runtime, url::Url::parse(base).value(), "workspaces/default");
//   auto run = client->get_run(runtime, "r1");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "control_plane/client/error.h"
#include "control_plane/client/operations.gen.h"
#include "control_plane/proto/records.gen.h"
#include "core/expected.h"
#include "core/runtime/runtime.h"
#include "core/schema/string_map.h"
#include "core/url/url.h"
#include "core/uuid/uuid.h"
#include "http/config.h"
#include "rest/client.h"

namespace bcc::control_plane {

// How an attempt ended: its output, or an error text.
using AttemptOutcome = std::variant<ExecutionValue, std::string>;

template <class R>
using Result = Expected<R, ControlPlaneClientError>;

class ControlPlaneClient {
 public:
  // A new HTTP client without credentials (an HTTP client that cannot be built gives
  // `Request`), then the workspace ensured.
  static Result<ControlPlaneClient> connect(runtime::Runtime& runtime, url::Url base_url, std::string workspace);
  // The same, with every request carrying "authorization: Bearer <token>".
  static Result<ControlPlaneClient> connect_with_token(runtime::Runtime& runtime, url::Url base_url,
                                                       std::string token, std::string workspace);
  // Asks the server for the workspace named `workspace` and keeps the name and id it answers
  // with. An answer without an id, or with one that is not a UUID, gives
  // `InvalidWorkspaceId`.
  static Result<ControlPlaneClient> ensure_workspace(runtime::Runtime& runtime, url::Url base_url,
                                                     std::string workspace, http::HttpConfig config);

  // The server's name of the workspace, which may differ from the one asked for.
  const std::string& workspace_name() const { return workspace_name_; }
  const uuid::Uuid& workspace_id() const { return workspace_id_; }
  // The normalised base URL and the transport every request goes through.
  const rest::RestClient& resources() const { return resources_; }
  // The same client with its requests going through `config`, such as a transport on a new
  // HTTP client for a forked child; nothing is sent.
  ControlPlaneClient with_transport(http::HttpConfig config) const {
    return ControlPlaneClient(rest::RestClient(std::move(config), resources_.base_url()), workspace_name_,
                              workspace_id_);
  }

  // Inference endpoints of the workspace.
  Result<InferenceEndpoint> create_inference_endpoint(runtime::Runtime& runtime, std::string display_name,
                                                      std::string description, InferenceEndpointSpec spec) const;
  Result<std::vector<InferenceEndpoint>> list_inference_endpoints(runtime::Runtime& runtime,
                                                                  std::optional<std::int32_t> page_size) const;
  Result<InferenceEndpoint> get_inference_endpoint(runtime::Runtime& runtime, const uuid::Uuid& id) const;
  Result<NoReply> delete_inference_endpoint(runtime::Runtime& runtime, const uuid::Uuid& id) const;

  // Runs: `id` is the run's id.
  Result<Run> create_run(runtime::Runtime& runtime, FunctionCall function_call, ImageSpec image_spec,
                         HardwareSpec hardware_spec, schema::StringMap<SecretKeyRef> environment_secrets,
                         std::optional<WorkspaceSources> sources, schema::StringMap<std::string> volumes,
                         std::optional<RetryStrategy> retry_strategy) const;
  Result<std::vector<Run>> list_runs(runtime::Runtime& runtime, std::optional<std::int32_t> page_size) const;
  Result<Run> get_run(runtime::Runtime& runtime, std::string id) const;
  Result<Run> cancel_run(runtime::Runtime& runtime, std::string id) const;

  // Calls: `name` is a call's resource name ("runs/{run}/calls/{call}"); `run` is a run's
  // name ("runs/{id}") or its id, which gets the "runs/" prefix.
  Result<Call> get_call(runtime::Runtime& runtime, std::string name) const;
  Result<Call> create_call(runtime::Runtime& runtime, std::string run, Call call) const;
  Result<std::vector<Call>> list_calls(runtime::Runtime& runtime, std::string run,
                                       std::optional<std::int32_t> page_size, std::optional<std::string> caller) const;
  Result<Call> cancel_call(runtime::Runtime& runtime, std::string name) const;

  // Attempts: `name` is an attempt's resource name, `call` a call's, both used as given.
  Result<Attempt> get_attempt(runtime::Runtime& runtime, std::string name) const;
  Result<Attempt> create_attempt(runtime::Runtime& runtime, std::string call, Attempt attempt) const;
  Result<Attempt> mark_attempt_claimed(runtime::Runtime& runtime, std::string name, std::string invocation_id) const;
  Result<Attempt> complete_attempt(runtime::Runtime& runtime, std::string name, std::string invocation_id,
                                   AttemptOutcome outcome) const;
  Result<std::vector<Attempt>> list_attempts(runtime::Runtime& runtime, std::string call,
                                             std::optional<std::int32_t> page_size) const;

 private:
  ControlPlaneClient(rest::RestClient resources, std::string workspace_name, uuid::Uuid workspace_id)
      : resources_(std::move(resources)),
        workspace_name_(std::move(workspace_name)),
        workspace_id_(workspace_id) {}

  // "workspace/{id}/inference-endpoints/{endpoint}": the whole path of one endpoint.
  std::string endpoint_path(const uuid::Uuid& id) const;

  rest::RestClient resources_;
  std::string workspace_name_;
  uuid::Uuid workspace_id_;
};

// The run name a call of `run` belongs to: `run` itself when it begins with "runs/", else
// "runs/" followed by `run`.
std::string parent_run_name(std::string run);

}  // namespace bcc::control_plane
