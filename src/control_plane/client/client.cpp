/*
 * Implements the control-plane client. Connecting builds an HTTP config, either default or with a
 * bearer token, then asks the server to ensure the named workspace and parses the id it returns.
 * The resulting client keeps the REST client, the workspace name and that id. Every other method
 * builds one request record and hands it to `send` with the shared REST client, filling in the
 * workspace id or an endpoint path built from it. Listing methods go through `PageStream` and
 * return one vector. Run names are normalised to the "runs/" form before calls are created or
 * listed under them.
 */
#include "control_plane/client/client.h"

#include <utility>

namespace bcc::control_plane {
namespace {

// Turns a failed config into a request error. If the error's payload is a ClientError, that error
// is passed on; otherwise a new one is built from the display text. A good config goes on to
// `ensure_workspace`.
Result<ControlPlaneClient> connect_with_config(runtime::Runtime& runtime, url::Url base_url, std::string workspace,
                                               Expected<http::HttpConfig, http::HttpError> config) {
  if (!config) {
    const auto* client_error = dynamic_cast<const http::ClientError*>(config.error().payload());
    return unexpected(ControlPlaneClientError::request(
        client_error ? *client_error : http::ClientError::builder(config.error().display_text())));
  }
  return ControlPlaneClient::ensure_workspace(runtime, std::move(base_url), std::move(workspace),
                                              std::move(config).value());
}

}  // namespace

// Adds the "runs/" prefix only when it is missing, so both "r1" and "runs/r1" give "runs/r1".
std::string parent_run_name(std::string run) {
  if (run.starts_with("runs/")) return run;
  return "runs/" + run;
}

Result<ControlPlaneClient> ControlPlaneClient::connect(runtime::Runtime& runtime, url::Url base_url,
                                                       std::string workspace) {
  // Uses the default HTTP config; `connect_with_token` differs only in using a bearer config built
  // from the token.
  return connect_with_config(runtime, std::move(base_url), std::move(workspace), http::default_http_config());
}

Result<ControlPlaneClient> ControlPlaneClient::connect_with_token(runtime::Runtime& runtime, url::Url base_url,
                                                                  std::string token, std::string workspace) {
  return connect_with_config(runtime, std::move(base_url), std::move(workspace),
                             http::bearer_http_config(std::move(token)));
}

// Sends EnsureWorkspaceRequest and requires the reply to carry an id that parses as a UUID. A
// missing id, or one that fails to parse, becomes an `invalid_workspace_id` error; the parse error
// also quotes the id and the parser's text.
Result<ControlPlaneClient> ControlPlaneClient::ensure_workspace(runtime::Runtime& runtime, url::Url base_url,
                                                                std::string workspace, http::HttpConfig config) {
  // This REST client is moved into the returned client once the request succeeds, so it serves
  // every later call.
  rest::RestClient resources(std::move(config), std::move(base_url));
  auto reply = send(runtime, resources, EnsureWorkspaceRequest{.name = std::move(workspace)});
  if (!reply) return unexpected(std::move(reply).error());
  Workspace& ensured = reply.value();
  if (!ensured.id) return unexpected(ControlPlaneClientError::invalid_workspace_id("missing id"));
  auto id = uuid::parse(*ensured.id);
  if (!id) {
    return unexpected(ControlPlaneClientError::invalid_workspace_id(*ensured.id + ": " + id.error().display_text()));
  }
  // The client keeps the workspace name as the server returned it, not the name that was passed
  // in.
  return ControlPlaneClient(std::move(resources), std::move(ensured.name), id.value());
}

// Produces "workspace/<workspace id>/inference-endpoints/<endpoint id>", the path used by both get
// and delete.
std::string ControlPlaneClient::endpoint_path(const uuid::Uuid& id) const {
  return "workspace/" + workspace_id_.to_string() + "/inference-endpoints/" + id.to_string();
}

Result<InferenceEndpoint> ControlPlaneClient::create_inference_endpoint(runtime::Runtime& runtime,
                                                                         std::string display_name,
                                                                         std::string description,
                                                                         InferenceEndpointSpec spec) const {
  CreateInferenceEndpointRequest request{.workspace_id = workspace_id_.to_string(),
                                         .display_name = std::move(display_name),
                                         .description = std::move(description)};
  request.spec = std::move(spec);
  return send(runtime, resources_, std::move(request));
}

Result<std::vector<InferenceEndpoint>> ControlPlaneClient::list_inference_endpoints(
    runtime::Runtime& runtime, std::optional<std::int32_t> page_size) const {
  // `page_size` is set in the first request and also handed to PageStream, whose `collect` gives
  // the whole listing as one vector.
  ListInferenceEndpointsRequest request{.workspace_id = workspace_id_.to_string(), .page_size = page_size};
  return PageStream<ListInferenceEndpointsRequest>(resources_, std::move(request), page_size).collect(runtime);
}

Result<InferenceEndpoint> ControlPlaneClient::get_inference_endpoint(runtime::Runtime& runtime,
                                                                     const uuid::Uuid& id) const {
  return send(runtime, resources_, GetInferenceEndpointRequest{.name = endpoint_path(id)});
}

Result<NoReply> ControlPlaneClient::delete_inference_endpoint(runtime::Runtime& runtime, const uuid::Uuid& id) const {
  return send(runtime, resources_, DeleteInferenceEndpointRequest{.name = endpoint_path(id)});
}

Result<Run> ControlPlaneClient::create_run(runtime::Runtime& runtime, FunctionCall function_call,
                                           ImageSpec image_spec, HardwareSpec hardware_spec,
                                           schema::StringMap<SecretKeyRef> environment_secrets,
                                           std::optional<WorkspaceSources> sources,
                                           schema::StringMap<std::string> volumes,
                                           std::optional<RetryStrategy> retry_strategy) const {
  // Optional `sources` and `retry_strategy` are copied in only when present; otherwise those
  // request fields keep their defaults.
  CreateRunRequest request;
  request.function_call = std::move(function_call);
  request.workspace_id = workspace_id_.to_string();
  request.image_spec = std::move(image_spec);
  request.hardware_spec = std::move(hardware_spec);
  request.environment_secrets = std::move(environment_secrets);
  if (sources) request.sources = std::move(*sources);
  request.volumes = std::move(volumes);
  if (retry_strategy) request.retry_strategy = std::move(*retry_strategy);
  return send(runtime, resources_, std::move(request));
}

Result<std::vector<Run>> ControlPlaneClient::list_runs(runtime::Runtime& runtime,
                                                       std::optional<std::int32_t> page_size) const {
  ListRunsRequest request{.workspace_id = workspace_id_.to_string(), .page_size = page_size};
  return PageStream<ListRunsRequest>(resources_, std::move(request), page_size).collect(runtime);
}

Result<Run> ControlPlaneClient::get_run(runtime::Runtime& runtime, std::string id) const {
  return send(runtime, resources_, GetRunRequest{.id = std::move(id)});
}

Result<Run> ControlPlaneClient::cancel_run(runtime::Runtime& runtime, std::string id) const {
  return send(runtime, resources_, CancelRunRequest{.id = std::move(id)});
}

Result<Call> ControlPlaneClient::get_call(runtime::Runtime& runtime, std::string name) const {
  return send(runtime, resources_, GetCallRequest{.name = std::move(name)});
}

Result<Call> ControlPlaneClient::create_call(runtime::Runtime& runtime, std::string run, Call call) const {
  // The run goes through `parent_run_name`, so a bare run id works as well as "runs/<id>".
  CreateCallRequest request{.run = parent_run_name(std::move(run))};
  request.call = std::move(call);
  return send(runtime, resources_, std::move(request));
}

Result<std::vector<Call>> ControlPlaneClient::list_calls(runtime::Runtime& runtime, std::string run,
                                                         std::optional<std::int32_t> page_size,
                                                         std::optional<std::string> caller) const {
  // `caller` is passed through unchanged; the run is normalised in the same way as in
  // `create_call`.
  ListCallsRequest request{
      .run = parent_run_name(std::move(run)), .page_size = page_size, .caller = std::move(caller)};
  return PageStream<ListCallsRequest>(resources_, std::move(request), page_size).collect(runtime);
}

Result<Call> ControlPlaneClient::cancel_call(runtime::Runtime& runtime, std::string name) const {
  return send(runtime, resources_, CancelCallRequest{.name = std::move(name)});
}

Result<Attempt> ControlPlaneClient::get_attempt(runtime::Runtime& runtime, std::string name) const {
  return send(runtime, resources_, GetAttemptRequest{.name = std::move(name)});
}

Result<Attempt> ControlPlaneClient::create_attempt(runtime::Runtime& runtime, std::string call,
                                                   Attempt attempt) const {
  CreateAttemptRequest request{.call = std::move(call)};
  request.attempt = std::move(attempt);
  return send(runtime, resources_, std::move(request));
}

Result<Attempt> ControlPlaneClient::mark_attempt_claimed(runtime::Runtime& runtime, std::string name,
                                                         std::string invocation_id) const {
  return send(runtime, resources_,
              MarkAttemptClaimedRequest{.name = std::move(name), .invocation_id = std::move(invocation_id)});
}

Result<Attempt> ControlPlaneClient::complete_attempt(runtime::Runtime& runtime, std::string name,
                                                     std::string invocation_id, AttemptOutcome outcome) const {
  CompleteAttemptRequest request{.name = std::move(name), .invocation_id = std::move(invocation_id)};
  // The outcome chooses which field is set: an ExecutionValue becomes the output, and otherwise
  // the string alternative becomes the error.
  if (auto* output = std::get_if<ExecutionValue>(&outcome)) {
    request.set_output(std::move(*output));
  } else {
    request.set_error(std::move(std::get<std::string>(outcome)));
  }
  return send(runtime, resources_, std::move(request));
}

Result<std::vector<Attempt>> ControlPlaneClient::list_attempts(runtime::Runtime& runtime, std::string call,
                                                               std::optional<std::int32_t> page_size) const {
  // Attempts are listed under the call name exactly as given, with no prefix added, unlike the run
  // used for calls.
  ListAttemptsRequest request{.call = std::move(call), .page_size = page_size};
  return PageStream<ListAttemptsRequest>(resources_, std::move(request), page_size).collect(runtime);
}

}  // namespace bcc::control_plane
