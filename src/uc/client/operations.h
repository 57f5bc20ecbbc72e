// The Unity Catalog REST operations: their table, generated from schema/uc/operations.schema
// (per operation its row `Operation<Request>` and its builder `<stem>Builder`), and the starters
// of builders whose request takes names from a resource client or a record. Everything else
// follows from the request record (see operation.h).
//
//   auto catalog = CreateCatalogBuilder{client.clone_client(), {.name = "main"}}.send(runtime);
#pragma once

#include <string>

#include "uc/client/client.h"
#include "uc/client/operation.h"
#include "uc/client/operations.gen.h"
#include "uc/proto/records.gen.h"

namespace bcc::uc {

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
