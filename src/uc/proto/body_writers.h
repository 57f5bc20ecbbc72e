#pragma once

// Writers of the nested records that request bodies carry. Each appends one member, the
// key and the record as a compact JSON object, to the body object that the operation has
// open; the operation calls a writer only for a record that is set.

#include <string_view>

#include "core/json/writer.h"
#include "core/schema/json_writer.h"
#include "uc/proto/records.gen.h"

namespace bcc::uc {

// The key under which a request body carries a record of type R.
template <class R>
inline constexpr std::string_view kBodyMemberKey{};
template <>
inline constexpr std::string_view kBodyMemberKey<AzureServicePrincipal> = "azure_service_principal";
template <>
inline constexpr std::string_view kBodyMemberKey<AzureManagedIdentity> = "azure_managed_identity";
template <>
inline constexpr std::string_view kBodyMemberKey<AzureStorageKey> = "azure_storage_key";
template <>
inline constexpr std::string_view kBodyMemberKey<AwsIamRoleConfig> = "aws_iam_role";
template <>
inline constexpr std::string_view kBodyMemberKey<DatabricksGcpServiceAccount> = "databricks_gcp_service_account";
template <>
inline constexpr std::string_view kBodyMemberKey<EntityTagAssignment> = "tag_assignment";
template <>
inline constexpr std::string_view kBodyMemberKey<TagPolicy> = "tag_policy";
template <>
inline constexpr std::string_view kBodyMemberKey<PolicyInfo> = "policy_info";

// A FunctionRef goes under the key its caller gives: "row_filter" or "column_mask".
inline void write_json(json::ObjectWriter& body, std::string_view key, const FunctionRef& record) {
  schema::write_json_member(body, key, record, schema::JsonKeys::kFieldName);
}

template <class R>
  requires(!kBodyMemberKey<R>.empty())
void write_json(json::ObjectWriter& body, const R& record) {
  schema::write_json_member(body, kBodyMemberKey<R>, record, schema::JsonKeys::kFieldName);
}

}  // namespace bcc::uc
