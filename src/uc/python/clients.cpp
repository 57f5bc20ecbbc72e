// The hand-written bodies of the client classes declared in schema/uc/clients.schema: the
// constructor of the two root clients, the four methods of TemporaryCredentialClient, the
// methods of PolicyClient, and the body of the module function parse_uc_url (declared in
// schema/uc/module.schema).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/config.h"
#include "pyapi/entries.h"
#include "pyapi/methods.h"
#include "uc/proto/reference.h"
#include "uc/python/bridge.h"
#include "uc/python/classes.gen.h"

namespace bcc::uc::python {
namespace {

// ---- Operation texts of the temporary credentials ---------------------------------------

template <class Operation>
struct OperationText {
  std::string_view text;
  Operation operation;
};

// The operation whose text `given` is, compared after ASCII letters are lowered; any other
// text is refused with `refusal` ("{}" taking the text as given) before anything is sent.
template <class Operation, std::size_t N>
Operation operation_of(const std::string& given, const OperationText<Operation> (&accepted)[N],
                       std::string_view refusal) {
  std::string lowered = given;
  std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  for (const auto& entry : accepted) {
    if (lowered == entry.text) return entry.operation;
  }
  const std::size_t hole = refusal.find("{}");
  std::string message(refusal.substr(0, hole));
  message.append(given).append(refusal.substr(hole + 2));
  raise_proto_error(uc_proto::Error::invalid_argument(std::move(message)));
}

constexpr std::string_view kReadOrReadWrite = "Invalid operation: {}. Must be 'read' or 'read_write'";
constexpr OperationText<PathOperation> kPathOperations[] = {
    {"read", PathOperation::kRead}, {"read_write", PathOperation::kReadWrite}, {"create_table", PathOperation::kCreateTable}};
constexpr OperationText<TableOperation> kTableOperations[] = {{"read", TableOperation::kRead},
                                                              {"read_write", TableOperation::kReadWrite}};
constexpr OperationText<VolumeOperation> kVolumeOperations[] = {
    {"read", VolumeOperation::kRead}, {"read_write", VolumeOperation::kWrite}, {"write", VolumeOperation::kWrite}};
constexpr OperationText<ModelVersionOperation> kModelVersionOperations[] = {{"read", ModelVersionOperation::kRead},
                                                                            {"read_write", ModelVersionOperation::kReadWrite},
                                                                            {"write", ModelVersionOperation::kReadWrite}};

// (credential, text)
pyapi::Ref credential_pair(TemporaryCredential credential, std::string_view text) {
  pyapi::Ref object = pyapi::reply_object(std::move(credential));
  pyapi::Ref pair = pyapi::result_object(PyTuple_New(2));
  PyTuple_SET_ITEM(pair.get(), 0, object.release());
  PyTuple_SET_ITEM(pair.get(), 1, pyapi::text_object(text).release());
  return pair;
}

// Runs `request(client, runtime)` on the object's own client, read in place (see
// handle_for_call): the caller's reference keeps the object until the call ends.
template <class Request>
auto on_own_client(PyObject* self, Request&& request) {
  const UcClient& client = pyapi::fixed_value<UcClient>(self);
  return run_call([&](runtime::Runtime& runtime) { return request(client, runtime); });
}

// A credential for the table or volume named by the first argument, with the entity's id as
// text (lower-case hexadecimal).
template <auto Vend, class Operation, std::size_t N>
pyapi::Ref entity_credential(PyObject* self, const std::string& full_name, const std::string& operation_text,
                             const OperationText<Operation> (&accepted)[N]) {
  const Operation operation = operation_of(operation_text, accepted, kReadOrReadWrite);
  EntityCredential vended = on_own_client(self, [&](const UcClient& client, runtime::Runtime& runtime) {
    return (client.*Vend)(runtime, full_name, operation);
  });
  return credential_pair(std::move(vended.credential), vended.id.to_string());
}

// ---- Policies ---------------------------------------------------------------------------

// A policy's address: its securable's type and full name, and its own name. The client's
// name is the policy name, or "<securable type>/<securable full name>/<policy name>", split
// at the first and the last "/".
struct PolicyAddress {
  std::string securable_type;
  std::string securable_fullname;
  std::string name;
};

PolicyAddress address_of(const std::string& given) {
  const std::size_t first = given.find('/');
  const std::size_t last = given.rfind('/');
  if (first == std::string::npos || first == last) return {{}, {}, given};
  return {given.substr(0, first), given.substr(first + 1, last - first - 1), given.substr(last + 1)};
}

// The policy client's handle and the address its name gives.
struct PolicyTarget {
  UcClient client;
  PolicyAddress address;
};

PolicyTarget policy_target(PyObject* self) {
  const OneNameResource& resource = pyapi::fixed_value<OneNameResource>(self);
  return PolicyTarget{resource.client.clone_client(), address_of(resource.names[0])};
}

// Fills the securable texts that the policy record leaves empty from the address, and
// refuses a request that still lacks one, before anything is sent.
void settle_securable(std::string& type, std::string& fullname, const PolicyAddress& address) {
  if (type.empty()) type = address.securable_type;
  if (fullname.empty()) fullname = address.securable_fullname;
  const char* missing = type.empty() ? "securable type" : fullname.empty() ? "securable full name" : nullptr;
  if (missing == nullptr) return;
  raise_proto_error(uc_proto::Error::invalid_argument(
      std::string("the policy's ") + missing +
      " is empty: set it in the PolicyInfo, or name the policy \"<securable type>/<securable full name>/<policy "
      "name>\""));
}

template <class Request>
pyapi::Ref send_policy_request(UcClient client, Request request) {
  OperationBuilder<Request> builder{std::move(client), std::move(request)};
  return pyapi::reply_object(run_call([&](runtime::Runtime& runtime) { return std::move(builder).send(runtime); }));
}

// get() and delete(): the address alone.
template <class Request>
pyapi::Ref addressed_policy_request(PyObject* self) {
  PolicyTarget target = policy_target(self);
  Request request;
  settle_securable(request.on_securable_type, request.on_securable_fullname, target.address);
  request.name = std::move(target.address.name);
  return send_policy_request(std::move(target.client), std::move(request));
}

}  // namespace

pyapi::Ref new_client(PyTypeObject* type, std::string url_text, std::optional<std::string> token) {
  auto config = token ? http::bearer_http_config(std::move(*token)) : http::default_http_config();
  if (!config) throw pyapi::Panic("Client::new() " + config.error().display_text());
  auto url = url::Url::parse(url_text);
  if (!url) pyapi::raise(PyExc_ValueError, url::display_text(url.error()));
  return pyapi::new_instance(type, UcClient(std::move(config).value(), std::move(url).value()));
}

pyapi::Ref temporary_path_credential(PyObject* self, std::string path, std::string operation_text,
                                     std::optional<bool> dry_run) {
  uc_runtime.get();  // the fork guard and the runtime come before the operation is read
  const PathOperation operation = operation_of(operation_text, kPathOperations,
                                               "Invalid operation: {}. Must be 'read', 'read_write', or 'create_table'");
  PathCredential vended = on_own_client(self, [&](const UcClient& client, runtime::Runtime& runtime) {
    return client.temporary_path_credential(runtime, path, operation, dry_run);
  });
  return credential_pair(std::move(vended.credential), vended.url.serialize());
}

pyapi::Ref temporary_table_credential(PyObject* self, std::string table, std::string operation) {
  return entity_credential<&UcClient::temporary_table_credential>(self, table, operation, kTableOperations);
}

pyapi::Ref temporary_volume_credential(PyObject* self, std::string volume, std::string operation) {
  return entity_credential<&UcClient::temporary_volume_credential>(self, volume, operation, kVolumeOperations);
}

pyapi::Ref temporary_model_version_credential(PyObject* self, std::string full_name, std::int64_t version,
                                              std::string operation_text) {
  const ModelVersionOperation operation = operation_of(operation_text, kModelVersionOperations, kReadOrReadWrite);
  return pyapi::reply_object(on_own_client(self, [&](const UcClient& client, runtime::Runtime& runtime) {
    return client.temporary_model_version_credential(runtime, full_name, version, operation);
  }));
}

pyapi::Ref create_policy(PyObject* self, PolicyInfo info) {
  PolicyTarget target = policy_target(self);
  CreatePolicyRequest request;
  request.on_securable_type = info.on_securable_type;
  request.on_securable_fullname = info.on_securable_fullname;
  settle_securable(request.on_securable_type, request.on_securable_fullname, target.address);
  request.policy_info = std::move(info);
  return send_policy_request(std::move(target.client), std::move(request));
}

pyapi::Ref update_policy(PyObject* self, PolicyInfo info, std::optional<std::string> update_mask) {
  UpdatePolicyRequest request;
  request.update_mask = std::move(update_mask);
  PolicyTarget target = policy_target(self);
  request.on_securable_type = info.on_securable_type;
  request.on_securable_fullname = info.on_securable_fullname;
  settle_securable(request.on_securable_type, request.on_securable_fullname, target.address);
  request.name = std::move(target.address.name);
  request.policy_info = std::move(info);
  return send_policy_request(std::move(target.client), std::move(request));
}

pyapi::Ref get_policy(PyObject* self) { return addressed_policy_request<GetPolicyRequest>(self); }
pyapi::Ref delete_policy(PyObject* self) { return addressed_policy_request<DeletePolicyRequest>(self); }

// ---- parse_uc_url -------------------------------------------------------------------------

pyapi::Ref parse_uc_url(PyObject*, std::string url) {
  auto reference = UcReference::parse(url);
  if (!reference) raise_proto_error(reference.error());
  pyapi::Ref payload = pyapi::result_object(PyDict_New());
  auto put = [&](const char* key, std::string_view value) {
    pyapi::check(PyDict_SetItemString(payload.get(), key, pyapi::text_object(value).get()));
  };
  const char* kind = nullptr;
  if (const auto* volume = std::get_if<UcReference::Volume>(&reference->value)) {
    kind = "volume";
    put("catalog", volume->catalog);
    put("schema", volume->schema);
    put("volume", volume->volume);
    put("path", volume->path);
  } else if (const auto* table = std::get_if<UcReference::Table>(&reference->value)) {
    kind = "table";
    put("catalog", table->catalog);
    put("schema", table->schema);
    put("table", table->table);
  } else {
    kind = "path";
    put("url", std::get<UcReference::Path>(reference->value).url.serialize());
  }
  pyapi::Ref pair = pyapi::result_object(PyTuple_New(2));
  PyTuple_SET_ITEM(pair.get(), 0, pyapi::text_object(kind).release());
  PyTuple_SET_ITEM(pair.get(), 1, payload.release());
  return pair;
}

}  // namespace bcc::uc::python
