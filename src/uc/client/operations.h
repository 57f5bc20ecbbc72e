// The Unity Catalog REST operations as one table: per operation its stem (the request record
// is `<stem>Request`, the builder `<stem>Builder`), reply record, method, path template and
// name-part rule. Everything else follows from the request record (see operation.h).
//
//   auto catalog = CreateCatalogBuilder{client.clone_client(), {.name = "main"}}.send(runtime);
#pragma once

#include <string>

#include "uc/client/client.h"
#include "uc/client/operation.h"
#include "uc/proto/records.gen.h"

namespace bcc::uc {

// X(stem, reply record, method, path template, name-part rule)
#define BCC_UC_OPERATIONS(X)                                                                                       \
  X(CreateCatalog, Catalog, "POST", "catalogs", kUnreserved)                                                       \
  X(GetCatalog, Catalog, "GET", "catalogs/{name}", kUnreserved)                                                    \
  X(UpdateCatalog, Catalog, "PATCH", "catalogs/{name}", kUnreserved)                                               \
  X(DeleteCatalog, NoReply, "DELETE", "catalogs/{name}", kComponent)                                               \
  X(CreateSchema, Schema, "POST", "schemas", kUnreserved)                                                          \
  X(GetSchema, Schema, "GET", "schemas/{full_name}", kUnreserved)                                                  \
  X(UpdateSchema, Schema, "PATCH", "schemas/{full_name}", kUnreserved)                                             \
  X(DeleteSchema, NoReply, "DELETE", "schemas/{full_name}", kComponent)                                            \
  X(CreateVolume, Volume, "POST", "volumes", kUnreserved)                                                          \
  X(GetVolume, Volume, "GET", "volumes/{name}", kUnreserved)                                                       \
  X(UpdateVolume, Volume, "PATCH", "volumes/{name}", kUnreserved)                                                  \
  X(DeleteVolume, NoReply, "DELETE", "volumes/{name}", kComponent)                                                 \
  X(CreateTable, Table, "POST", "tables", kUnreserved)                                                             \
  X(GetTable, Table, "GET", "tables/{full_name}", kUnreserved)                                                     \
  X(GetTableExists, GetTableExistsResponse, "GET", "tables/{full_name}/exists", kComponent)                        \
  X(DeleteTable, NoReply, "DELETE", "tables/{full_name}", kComponent)                                              \
  X(CreateStagingTable, StagingTable, "POST", "staging-tables", kComponent)                                        \
  X(CreateFunction, Function, "POST", "functions", kUnreserved)                                                    \
  X(GetFunction, Function, "GET", "functions/{name}", kUnreserved)                                                 \
  X(UpdateFunction, Function, "PATCH", "functions/{name}", kUnreserved)                                            \
  X(DeleteFunction, NoReply, "DELETE", "functions/{name}", kComponent)                                             \
  X(CreateRegisteredModel, RegisteredModel, "POST", "models", kUnreserved)                                         \
  X(GetRegisteredModel, RegisteredModel, "GET", "models/{full_name}", kUnreserved)                                 \
  X(UpdateRegisteredModel, RegisteredModel, "PATCH", "models/{full_name}", kUnreserved)                            \
  X(DeleteRegisteredModel, NoReply, "DELETE", "models/{full_name}", kComponent)                                    \
  X(CreateModelVersion, ModelVersion, "POST", "models/versions", kUnreserved)                                      \
  X(GetModelVersion, ModelVersion, "GET", "models/{full_name}/versions/{version}", kUnreserved)                    \
  X(UpdateModelVersion, ModelVersion, "PATCH", "models/{full_name}/versions/{version}", kUnreserved)               \
  X(FinalizeModelVersion, ModelVersion, "PATCH", "models/{full_name}/versions/{version}/finalize", kComponent)     \
  X(DeleteModelVersion, NoReply, "DELETE", "models/{full_name}/versions/{version}", kComponent)                    \
  X(CreatePolicy, PolicyInfo, "POST", "policies/{on_securable_type}/{on_securable_fullname}", kUnreserved)         \
  X(GetPolicy, PolicyInfo, "GET", "policies/{on_securable_type}/{on_securable_fullname}/{name}", kUnreserved)      \
  X(UpdatePolicy, PolicyInfo, "PATCH", "policies/{on_securable_type}/{on_securable_fullname}/{name}", kUnreserved) \
  X(DeletePolicy, NoReply, "DELETE", "policies/{on_securable_type}/{on_securable_fullname}/{name}", kComponent)    \
  X(CreateTagPolicy, TagPolicy, "POST", "tag-policies", kUnreserved)                                               \
  X(GetTagPolicy, TagPolicy, "GET", "tag-policies/{tag_key}", kUnreserved)                                         \
  X(UpdateTagPolicy, TagPolicy, "PATCH", "tag-policies/{tag_key}", kUnreserved)                                    \
  X(DeleteTagPolicy, NoReply, "DELETE", "tag-policies/{tag_key}", kComponent)                                      \
  X(CreateEntityTagAssignment, EntityTagAssignment, "POST", "entity-tag-assignments", kUnreserved)                 \
  X(GetEntityTagAssignment, EntityTagAssignment, "GET", "entity-tag-assignments/{entity_type}/{entity_name}/tags/{tag_key}", kUnreserved) \
  X(UpdateEntityTagAssignment, EntityTagAssignment, "PATCH", "entity-tag-assignments/{entity_type}/{entity_name}/tags/{tag_key}", kUnreserved) \
  X(DeleteEntityTagAssignment, NoReply, "DELETE", "entity-tag-assignments/{entity_type}/{entity_name}/tags/{tag_key}", kComponent) \
  X(ListEntityTagAssignments, ListEntityTagAssignmentsResponse, "GET", "entity-tag-assignments/{entity_type}/{entity_name}/tags", kComponent) \
  X(CreateCredential, Credential, "POST", "credentials", kUnreserved)                                              \
  X(GetCredential, Credential, "GET", "credentials/{name}", kUnreserved)                                           \
  X(UpdateCredential, Credential, "PATCH", "credentials/{name}", kUnreserved)                                      \
  X(DeleteCredential, NoReply, "DELETE", "credentials/{name}", kComponent)                                         \
  X(CreateExternalLocation, ExternalLocation, "POST", "external-locations", kUnreserved)                           \
  X(GetExternalLocation, ExternalLocation, "GET", "external-locations/{name}", kUnreserved)                        \
  X(UpdateExternalLocation, ExternalLocation, "PATCH", "external-locations/{name}", kUnreserved)                   \
  X(DeleteExternalLocation, NoReply, "DELETE", "external-locations/{name}", kComponent)                            \
  X(CreateConnection, Connection, "POST", "connections", kUnreserved)                                              \
  X(GetConnection, Connection, "GET", "connections/{name}", kUnreserved)                                           \
  X(UpdateConnection, Connection, "PATCH", "connections/{name}", kUnreserved)                                      \
  X(DeleteConnection, NoReply, "DELETE", "connections/{name}", kComponent)                                         \
  X(CreateSecret, Secret, "POST", "secrets", kUnreserved)                                                          \
  X(GetSecret, Secret, "GET", "secrets/{name}", kUnreserved)                                                       \
  X(UpdateSecret, Secret, "PUT", "secrets/{name}", kUnreserved)                                                    \
  X(DeleteSecret, NoReply, "DELETE", "secrets/{name}", kComponent)                                                 \
  X(GenerateTemporaryPathCredentials, TemporaryCredential, "POST", "temporary-path-credentials", kUnreserved)      \
  X(GenerateTemporaryTableCredentials, TemporaryCredential, "POST", "temporary-table-credentials", kComponent)     \
  X(GenerateTemporaryVolumeCredentials, TemporaryCredential, "POST", "temporary-volume-credentials", kUnreserved)  \
  X(GenerateTemporaryModelVersionCredentials, TemporaryCredential, "POST", "temporary-model-version-credentials", kUnreserved) \
  X(CreateRecipient, Recipient, "POST", "recipients", kUnreserved)                                                 \
  X(GetRecipient, Recipient, "GET", "recipients/{name}", kUnreserved)                                              \
  X(UpdateRecipient, Recipient, "PATCH", "recipients/{name}", kUnreserved)                                         \
  X(DeleteRecipient, NoReply, "DELETE", "recipients/{name}", kComponent)                                           \
  X(CreateShare, Share, "POST", "shares", kUnreserved)                                                             \
  X(GetShare, Share, "GET", "shares/{name}", kUnreserved)                                                          \
  X(UpdateShare, Share, "PATCH", "shares/{name}", kUnreserved)                                                     \
  X(DeleteShare, NoReply, "DELETE", "shares/{name}", kComponent)                                                   \
  X(GetPermissions, GetPermissionsResponse, "GET", "shares/{name}/permissions", kComponent)                        \
  X(UpdatePermissions, UpdatePermissionsResponse, "PATCH", "shares/{name}/permissions", kComponent)                \
  X(CreateProvider, Provider, "POST", "providers", kUnreserved)                                                    \
  X(GetProvider, Provider, "GET", "providers/{name}", kUnreserved)                                                 \
  X(UpdateProvider, Provider, "PATCH", "providers/{name}", kUnreserved)                                            \
  X(DeleteProvider, NoReply, "DELETE", "providers/{name}", kComponent)                                             \
  X(CreateAgent, Agent, "POST", "agents", kUnreserved)                                                             \
  X(GetAgent, Agent, "GET", "agents/{name}", kUnreserved)                                                          \
  X(UpdateAgent, Agent, "PATCH", "agents/{name}", kUnreserved)                                                     \
  X(DeleteAgent, NoReply, "DELETE", "agents/{name}", kComponent)                                                   \
  X(CreateAgentSkill, AgentSkill, "POST", "agent-skills", kUnreserved)                                             \
  X(GetAgentSkill, AgentSkill, "GET", "agent-skills/{name}", kUnreserved)                                          \
  X(UpdateAgentSkill, AgentSkill, "PATCH", "agent-skills/{name}", kUnreserved)                                     \
  X(DeleteAgentSkill, NoReply, "DELETE", "agent-skills/{name}", kComponent)

#define BCC_UC_DECLARE_OPERATION(stem, reply, method, path, rule)                    \
  template <>                                                                        \
  struct Operation<stem##Request> : rest::Row<UcRest, stem##Request, reply> {       \
    static constexpr OperationSpec kSpec{method, path, SegmentRule::rule};           \
  };                                                                                 \
  using stem##Builder = OperationBuilder<stem##Request>;

BCC_UC_OPERATIONS(BCC_UC_DECLARE_OPERATION)
#undef BCC_UC_DECLARE_OPERATION

// The paged lists: X(stem, element record, path template). Each page is a GET of the path
// whose query is the request record, read as `<stem>Response`: the page's records under the
// collection's key, then `next_page_token`.
#define BCC_UC_LIST_OPERATIONS(X)                        \
  X(ListCatalogs, Catalog, "catalogs")                   \
  X(ListSchemas, Schema, "schemas")                      \
  X(ListVolumes, Volume, "volumes")                      \
  X(ListFunctions, Function, "functions")                \
  X(ListTables, Table, "tables")                         \
  X(ListRegisteredModels, RegisteredModel, "models")     \
  X(ListModelVersions, ModelVersion, "models/{full_name}/versions") \
  X(ListAgents, Agent, "agents")                         \
  X(ListAgentSkills, AgentSkill, "agent-skills")         \
  X(ListShares, Share, "shares")                         \
  X(ListRecipients, Recipient, "recipients")             \
  X(ListProviders, Provider, "providers")                \
  X(ListConnections, Connection, "connections")          \
  X(ListCredentials, Credential, "credentials")          \
  X(ListExternalLocations, ExternalLocation, "external-locations") \
  X(ListSecrets, Secret, "secrets")                      \
  X(ListTagPolicies, TagPolicy, "tag-policies")

#define BCC_UC_DECLARE_LIST_OPERATION(stem, element, path)                   \
  template <>                                                                \
  struct Operation<stem##Request>                                            \
      : rest::ListRow<UcRest, stem##Request, stem##Response, element> {      \
    static constexpr OperationSpec kSpec{"GET", path, SegmentRule::kComponent}; \
  };                                                                         \
  using stem##Builder = OperationBuilder<stem##Request>;

BCC_UC_LIST_OPERATIONS(BCC_UC_DECLARE_LIST_OPERATION)
#undef BCC_UC_DECLARE_LIST_OPERATION

// Starters of builders whose request takes names from a resource client or a record.

// An operation on the resource of a resource client: `field` holds its full name (its one
// name, or its names joined with ".").
template <class Request, std::size_t kNames>
OperationBuilder<Request> for_resource(const ResourceClient<kNames>& resource, std::string Request::*field) {
  OperationBuilder<Request> builder{resource.client.clone_client(), {}};
  builder.request.*field = resource.full_name();
  return builder;
}

// An operation inside the schema of a schema client: catalog_name and schema_name set.
template <class Request>
OperationBuilder<Request> in_schema(const ResourceClient<2>& schema) {
  OperationBuilder<Request> builder{schema.client.clone_client(), {}};
  builder.request.catalog_name = schema.names[0];
  builder.request.schema_name = schema.names[1];
  return builder;
}

// A policy operation, named in the path by the securable's type and full name and, for all
// but the create, the policy's name.
template <class Request>
OperationBuilder<Request> for_policy(const UcClient& client, std::string securable_type,
                                     std::string securable_fullname) {
  OperationBuilder<Request> builder{client.clone_client(), {}};
  builder.request.on_securable_type = std::move(securable_type);
  builder.request.on_securable_fullname = std::move(securable_fullname);
  return builder;
}

template <class Request>
  requires requires(Request request) { request.name; }
OperationBuilder<Request> for_policy(const UcClient& client, std::string securable_type,
                                     std::string securable_fullname, std::string name) {
  auto builder = for_policy<Request>(client, std::move(securable_type), std::move(securable_fullname));
  builder.request.name = std::move(name);
  return builder;
}

}  // namespace bcc::uc
