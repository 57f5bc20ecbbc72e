"""The record and enumeration classes of uc_client_py: constructors, properties by field
kind, equality, repr, copies, the enumeration values and what every class shares."""

import copy
import pickle
import types
import weakref

import pytest

import bramblecrest_client_py
import uc_client_py as uc

try:
    import numpy

    # numpy's bool is taken by its truth value where a flag is taken.
    NUMPY_FLAGS = [(numpy.bool_(True), True), (numpy.bool_(False), False)]
except ImportError:  # not installed for every interpreter the tests run on
    NUMPY_FLAGS = []

# ----- the classes ------------------------------------------------------------------

# Every record class with its constructor's parameters, in declaration order.
PARAMETERS = {
    "Agent": "name, catalog_name, schema_name, full_name, agent_id, invocation_protocol, endpoint, description, "
    "capabilities, input_schema, owner, comment, created_at, created_by, updated_at, updated_by, metastore_id",
    "AgentSkill": "name, catalog_name, schema_name, full_name, storage_location, agent_skill_id, agent_skill_type, "
    "description, license, allowed_tools, metadata, owner, comment, created_at, created_by, updated_at, updated_by, "
    "metastore_id",
    "AwsIamRoleConfig": "role_arn, region, access_key_id, secret_access_key, session_token, external_id",
    "AwsTemporaryCredentials": "access_key_id, access_point, secret_access_key, session_token",
    "AzureAad": "aad_token",
    "AzureManagedIdentity": "access_connector_id, credential_id, managed_identity_id",
    "AzureServicePrincipal": "directory_id, application_id, client_secret, federated_token_file",
    "AzureStorageKey": "account_name, account_key",
    "AzureUserDelegationSas": "sas_token",
    "Catalog": "name, id, owner, comment, properties, storage_root, provider_name, share_name, catalog_type, "
    "storage_location, created_at, created_by, updated_at, updated_by, browse_only",
    "Column": "name, type_text, type_json, position, type_name, type_precision, type_scale, type_interval_type, "
    "comment, nullable, partition_index, column_id",
    "Connection": "name, connection_id, connection_type, comment, owner, options, properties, read_only, url, "
    "full_name, created_at, created_by, updated_at, updated_by",
    "CreateFunction": "name, catalog_name, schema_name, data_type, full_data_type, input_params, parameter_style, "
    "is_deterministic, sql_data_access, is_null_call, security_type, routine_body, routine_definition, "
    "routine_body_language, comment, properties",
    "Credential": "name, id, purpose, read_only, comment, owner, created_at, created_by, updated_at, updated_by, "
    "used_for_managed_storage, full_name, azure_service_principal, azure_managed_identity, azure_storage_key, "
    "aws_iam_role, databricks_gcp_service_account",
    "DataObject": "name, data_object_type, added_at, added_by, comment, shared_as, partitions, enable_cdf, "
    "history_data_sharing_status, start_version",
    "DataObjectUpdate": "action, data_object",
    "DatabricksGcpServiceAccount": "credential_id, email, private_key_id",
    "Dependency": "table, function",
    "DependencyList": "dependencies",
    "EntityTagAssignment": "entity_type, entity_name, tag_key, tag_value",
    "ExternalLocation": "name, url, credential_name, read_only, comment, owner, credential_id, created_at, "
    "created_by, updated_at, updated_by, browse_only, external_location_id",
    "Function": "name, catalog_name, schema_name, full_name, data_type, full_data_type, input_params, return_params, "
    "routine_body_language, routine_definition, routine_dependencies, parameter_style, is_deterministic, "
    "sql_data_access, is_null_call, security_type, specific_name, routine_body, comment, properties, owner, "
    "function_id, created_at, created_by, updated_at, updated_by",
    "FunctionArg": "alias, constant",
    "FunctionDependency": "function_full_name",
    "FunctionParameterInfo": "name, type_text, type_json, type_name, type_precision, type_scale, type_interval_type, "
    "position, parameter_mode, parameter_type, parameter_default, comment",
    "FunctionParameterInfos": "parameters",
    "FunctionRef": "function_name, using",
    "GcpOauthToken": "oauth_token",
    "GetPermissionsResponse": "privilege_assignments, next_page_token",
    "GetTableExistsResponse": "table_exists",
    "ListEntityTagAssignmentsResponse": "tag_assignments, next_page_token",
    "MatchColumn": "alias, condition",
    "ModelVersion": "model_name, catalog_name, schema_name, version, source, run_id, status, storage_location, "
    "comment, id, created_at, created_by, updated_at, updated_by, metastore_id, browse_only",
    "PermissionsChange": "principal, add, remove",
    "PolicyInfo": "name, id, on_securable_type, on_securable_fullname, policy_type, to_principals, except_principals, "
    "when_condition, match_columns, comment, created_at, updated_at, row_filter, column_mask",
    "PrivilegeAssignment": "principal, privileges",
    "Provider": "id, name, authentication_type, owner, comment, recipient_profile_str, properties, created_at, "
    "created_by, updated_at, updated_by",
    "R2TemporaryCredentials": "access_key_id, secret_access_key, session_token",
    "Recipient": "id, name, authentication_type, owner, comment, properties, created_at, created_by, tokens, "
    "updated_at, updated_by",
    "RecipientToken": "id, created_at, created_by, activation_url, expiration_time, updated_at, updated_by",
    "RegisteredModel": "name, catalog_name, schema_name, full_name, storage_location, owner, comment, id, created_at, "
    "created_by, updated_at, updated_by, metastore_id, browse_only",
    "Schema": "name, catalog_name, full_name, comment, properties, owner, created_at, created_by, updated_at, "
    "updated_by, schema_id, storage_root, storage_location",
    "Secret": "name, id, keys, version, values, comment, owner, created_at, created_by, updated_at, updated_by, "
    "metastore_id",
    "Share": "id, name, objects, owner, comment, storage_location, storage_root, created_at, created_by, updated_at, "
    "updated_by",
    "StagingTable": "id, name, schema_name, catalog_name, staging_location, created_by, stage_committed, created_at",
    "Table": "name, catalog_name, schema_name, table_type, data_source_format, columns, storage_location, "
    "view_definition, view_dependencies, owner, comment, properties, storage_credential_name, full_name, created_at, "
    "created_by, updated_at, updated_by, deleted_at, table_id",
    "TableDependency": "table_full_name",
    "TagPolicy": "tag_key, description, values, id, created_at, updated_at",
    "TemporaryCredential": "expiration_time, url, azure_user_delegation_sas, azure_aad, aws_temp_credentials, "
    "gcp_oauth_token, r2_temp_credentials",
    "UpdatePermissionsResponse": "privilege_assignments",
    "Value": "name",
    "Volume": "name, catalog_name, schema_name, full_name, storage_location, volume_id, volume_type, owner, comment, "
    "created_at, created_by, updated_at, updated_by, browse_only, metastore_id",
}

# Every enumeration class with its values in number order: "number NAME" pairs.
ENUMERATIONS = {
    "Action": "0 ACTION_UNSPECIFIED 1 ADD 2 REMOVE 3 UPDATE",
    "AgentSkillType": "0 AGENT_SKILL_TYPE_UNSPECIFIED 1 EXTERNAL 2 MANAGED",
    "AuthenticationType": "0 AUTHENTICATION_TYPE_UNSPECIFIED 1 TOKEN 2 OAUTH_CLIENT_CREDENTIALS",
    "CatalogType": "0 CATALOG_TYPE_UNSPECIFIED 1 MANAGED_CATALOG 2 DELTASHARING_CATALOG 3 SYSTEM_CATALOG",
    "ColumnTypeName": "0 COLUMN_TYPE_NAME_UNSPECIFIED 1 BOOLEAN 2 BYTE 3 SHORT 4 INT 5 LONG 6 FLOAT 7 DOUBLE 8 DATE "
    "9 TIMESTAMP 10 STRING 11 BINARY 12 DECIMAL 13 INTERVAL 14 ARRAY 15 STRUCT 16 MAP 17 CHAR 18 NULL "
    "19 USER_DEFINED_TYPE 20 TIMESTAMP_NTZ 21 VARIANT 22 TABLE_TYPE",
    "ConnectionType": "0 CONNECTION_TYPE_UNSPECIFIED 1 BIGQUERY 2 CONFLUENCE 3 DATABRICKS 4 DYNAMICS365 "
    "5 GA4_RAW_DATA 6 GITHUB 7 GLUE 8 HIVE_METASTORE 9 HTTP 10 HUBSPOT 11 JDBC 12 META_MARKETING 13 MYSQL "
    "14 NETSUITE 15 ORACLE 16 OUTLOOK 17 POSTGRESQL 18 POWER_BI 19 REDSHIFT 20 SALESFORCE 21 SALESFORCE_DATA_CLOUD "
    "22 SERVICENOW 23 SMARTSHEET 24 SNOWFLAKE 25 SQLDW 26 SQLSERVER 27 TERADATA 28 WORKDAY_RAAS 29 ZENDESK",
    "DataObjectType": "0 DATA_OBJECT_TYPE_UNSPECIFIED 1 TABLE 2 SCHEMA 10 VOLUME 11 AGENT_SKILL",
    "DataSourceFormat": "0 DATA_SOURCE_FORMAT_UNSPECIFIED 1 DELTA 2 ICEBERG 3 HUDI 4 PARQUET 5 CSV 6 JSON 7 ORC "
    "8 AVRO 9 TEXT 10 UNITY_CATALOG 11 DELTASHARING",
    "FunctionParameterType": "0 FUNCTION_PARAMETER_TYPE_UNSPECIFIED 1 COLUMN 2 PARAM",
    "GenerateTemporaryModelVersionCredentialsRequestOperation": "0 UNSPECIFIED 1 READ_MODEL_VERSION "
    "2 READ_WRITE_MODEL_VERSION",
    "GenerateTemporaryPathCredentialsRequestOperation": "0 UNSPECIFIED 1 PATH_READ 2 PATH_READ_WRITE "
    "3 PATH_CREATE_TABLE",
    "GenerateTemporaryTableCredentialsRequestOperation": "0 UNSPECIFIED 1 READ 2 READ_WRITE",
    "GenerateTemporaryVolumeCredentialsRequestOperation": "0 UNSPECIFIED 1 READ_VOLUME 2 WRITE_VOLUME",
    "HistoryStatus": "0 DISABLED 1 ENABLED",
    "InvocationProtocol": "0 INVOCATION_PROTOCOL_UNSPECIFIED 1 MCP 2 A2A 3 OPENAI 4 ANTHROPIC 5 REST",
    "ModelVersionStatus": "0 MODEL_VERSION_STATUS_UNSPECIFIED 1 PENDING_REGISTRATION 2 FAILED_REGISTRATION 3 READY",
    "ParameterMode": "0 PARAMETER_MODE_UNSPECIFIED 1 IN",
    "ParameterStyle": "0 PARAMETER_STYLE_UNSPECIFIED 1 S",
    "PolicyType": "0 POLICY_TYPE_UNSPECIFIED 1 POLICY_TYPE_ROW_FILTER 2 POLICY_TYPE_COLUMN_MASK",
    "ProviderAuthenticationType": "0 PROVIDER_AUTHENTICATION_TYPE_UNSPECIFIED 1 TOKEN 2 OAUTH_CLIENT_CREDENTIALS",
    "Purpose": "0 PURPOSE_UNSPECIFIED 1 STORAGE 2 SERVICE",
    "RoutineBody": "0 ROUTINE_BODY_UNSPECIFIED 1 SQL 2 EXTERNAL",
    "SecurityType": "0 SECURITY_TYPE_UNSPECIFIED 1 DEFINER",
    "SqlDataAccess": "0 SQL_DATA_ACCESS_UNSPECIFIED 1 CONTAINS_SQL 2 READS_SQL_DATA 3 NO_SQL",
    "TableType": "0 TABLE_TYPE_UNSPECIFIED 1 MANAGED 2 EXTERNAL 3 VIEW 4 MATERIALIZED_VIEW 5 STREAMING_TABLE "
    "9 METRIC_VIEW",
    "VolumeType": "0 VOLUME_TYPE_UNSPECIFIED 1 EXTERNAL 2 MANAGED",
}


def values_of(name):
    """(number, NAME) of every value of an enumeration, in number order."""
    words = ENUMERATIONS[name].split()
    return [(int(number), value) for number, value in zip(words[::2], words[1::2])]


RECORD_CLASSES = sorted(PARAMETERS, key=str.encode)
ENUMERATION_CLASSES = sorted(ENUMERATIONS, key=str.encode)
ALL_CLASSES = sorted(PARAMETERS.keys() | ENUMERATIONS.keys(), key=str.encode)


# ----- what every class shares --------------------------------------------------------


def test_the_module_registers_the_classes_last_in_ascii_order():
    assert uc.__all__[-78:] == ALL_CLASSES
    assert ALL_CLASSES.index("DataSourceFormat") < ALL_CLASSES.index("DatabricksGcpServiceAccount")
    for name in ALL_CLASSES:
        assert getattr(bramblecrest_client_py.uc_client_py, name) is getattr(uc, name)


@pytest.mark.parametrize("name", ALL_CLASSES)
def test_a_class_is_a_final_unhashable_builtins_class(name):
    cls = getattr(uc, name)
    assert (cls.__module__, cls.__name__, cls.__qualname__) == ("builtins", name, name)
    assert cls.__hash__ is None
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})


def an_instance(name):
    cls = getattr(uc, name)
    return cls() if name in PARAMETERS else next(v for v in vars(cls).values() if isinstance(v, cls))


@pytest.mark.parametrize("name", ALL_CLASSES)
def test_an_instance_has_no_hash_no_dictionary_no_weak_reference_and_no_pickling(name):
    instance = an_instance(name)
    assert str(instance) == repr(instance)
    for refused in (hash, lambda i: {i}, weakref.ref, copy.copy, copy.deepcopy, pickle.dumps):
        with pytest.raises(TypeError):
            refused(instance)
    with pytest.raises(AttributeError):
        instance.not_a_field = 1


@pytest.mark.parametrize("name", RECORD_CLASSES)
def test_a_record_class_documents_its_constructor(name):
    cls = getattr(uc, name)
    parameters = PARAMETERS[name]
    assert cls.__doc__ == ""
    assert cls.__text_signature__ == "(" + ", ".join(f"{p}=None" for p in parameters.split(", ")) + ")"
    properties = [key for key, value in vars(cls).items() if isinstance(value, types.GetSetDescriptorType)]
    assert properties == parameters.split(", ")
    count = len(properties)
    with pytest.raises(TypeError) as failure:
        cls(*[None] * (count + 1))
    assert str(failure.value) == (
        f"{name}.__new__() takes from 0 to {count} positional arguments but {count + 1} were given"
    )


def test_argument_binding_errors_name_the_constructor():
    with pytest.raises(TypeError, match=r"^Volume.__new__\(\) got an unexpected keyword argument 'nme'$"):
        uc.Volume(nme="x")
    with pytest.raises(TypeError, match=r"^Volume.__new__\(\) got multiple values for argument 'name'$"):
        uc.Volume("x", name="y")
    assert uc.Volume("v", "main") == uc.Volume(name="v", catalog_name="main")


@pytest.mark.parametrize("name", ENUMERATION_CLASSES)
def test_an_enumeration_class_has_neither_documentation_nor_constructor(name):
    cls = getattr(uc, name)
    assert (cls.__doc__, cls.__text_signature__) == (None, None)
    with pytest.raises(TypeError):
        cls()


# ----- the repr of every class built with no arguments ---------------------------------

DEFAULT_REPRS = {
    "Agent": 'Agent { name: "", catalog_name: "", schema_name: "", full_name: "", agent_id: "", '
    'invocation_protocol: INVOCATION_PROTOCOL_UNSPECIFIED, endpoint: "", description: None, capabilities: [], '
    "input_schema: None, owner: None, comment: None, created_at: None, created_by: None, updated_at: None, "
    "updated_by: None, metastore_id: None }",
    "AgentSkill": 'AgentSkill { name: "", catalog_name: "", schema_name: "", full_name: "", storage_location: "", '
    'agent_skill_id: "", agent_skill_type: AGENT_SKILL_TYPE_UNSPECIFIED, description: None, license: None, '
    "allowed_tools: [], metadata: {}, owner: None, comment: None, created_at: None, created_by: None, "
    "updated_at: None, updated_by: None, metastore_id: None }",
    "AwsIamRoleConfig": 'AwsIamRoleConfig { role_arn: "", region: None, access_key_id: None, '
    "secret_access_key: [REDACTED], session_token: [REDACTED], external_id: None }",
    "AzureManagedIdentity": 'AzureManagedIdentity { access_connector_id: "", credential_id: None, '
    "managed_identity_id: None }",
    "AzureServicePrincipal": 'AzureServicePrincipal { directory_id: "", application_id: "", credential: None }',
    "AzureStorageKey": 'AzureStorageKey { account_name: "", account_key: [REDACTED] }',
    "Catalog": 'Catalog { name: "", id: None, owner: None, comment: None, properties: {}, storage_root: None, '
    "provider_name: None, share_name: None, catalog_type: None, storage_location: None, created_at: None, "
    "created_by: None, updated_at: None, updated_by: None, browse_only: None }",
    "Connection": 'Connection { name: "", connection_id: None, connection_type: CONNECTION_TYPE_UNSPECIFIED, '
    'comment: None, owner: None, options: {}, properties: {}, read_only: false, url: None, full_name: "", '
    "created_at: None, created_by: None, updated_at: None, updated_by: None }",
    "CreateFunction": 'CreateFunction { name: "", catalog_name: "", schema_name: "", data_type: "", '
    'full_data_type: "", input_params: MessageField::Unset, parameter_style: PARAMETER_STYLE_UNSPECIFIED, '
    "is_deterministic: false, sql_data_access: SQL_DATA_ACCESS_UNSPECIFIED, is_null_call: false, "
    "security_type: SECURITY_TYPE_UNSPECIFIED, routine_body: ROUTINE_BODY_UNSPECIFIED, routine_definition: None, "
    "routine_body_language: None, comment: None, properties: {} }",
    "Credential": 'Credential { name: "", id: None, purpose: PURPOSE_UNSPECIFIED, read_only: false, comment: None, '
    "owner: None, created_at: None, created_by: None, updated_at: None, updated_by: None, "
    'used_for_managed_storage: false, full_name: "", azure_service_principal: [REDACTED], '
    "azure_managed_identity: [REDACTED], azure_storage_key: [REDACTED], aws_iam_role: [REDACTED], "
    "databricks_gcp_service_account: [REDACTED] }",
    "DatabricksGcpServiceAccount": "DatabricksGcpServiceAccount { credential_id: None, email: None, "
    "private_key_id: None }",
    "ExternalLocation": 'ExternalLocation { name: "", url: "", credential_name: "", read_only: false, comment: None, '
    'owner: None, credential_id: "", created_at: None, created_by: None, updated_at: None, updated_by: None, '
    "browse_only: None, external_location_id: None }",
    "Function": 'Function { name: "", catalog_name: "", schema_name: "", full_name: "", data_type: "", '
    'full_data_type: "", input_params: MessageField::Unset, return_params: None, routine_body_language: None, '
    "routine_definition: None, routine_dependencies: None, parameter_style: PARAMETER_STYLE_UNSPECIFIED, "
    "is_deterministic: false, sql_data_access: SQL_DATA_ACCESS_UNSPECIFIED, is_null_call: false, "
    "security_type: SECURITY_TYPE_UNSPECIFIED, specific_name: None, routine_body: ROUTINE_BODY_UNSPECIFIED, "
    "comment: None, properties: {}, owner: None, function_id: None, created_at: None, created_by: None, "
    "updated_at: None, updated_by: None }",
    "FunctionArg": "FunctionArg { value: None }",
    "FunctionParameterInfo": 'FunctionParameterInfo { name: "", type_text: "", type_json: None, '
    "type_name: COLUMN_TYPE_NAME_UNSPECIFIED, type_precision: None, type_scale: None, type_interval_type: None, "
    "position: None, parameter_mode: PARAMETER_MODE_UNSPECIFIED, parameter_type: FUNCTION_PARAMETER_TYPE_UNSPECIFIED, "
    "parameter_default: None, comment: None }",
    "FunctionParameterInfos": "FunctionParameterInfos { parameters: [] }",
    "FunctionRef": 'FunctionRef { function_name: "", using: [] }',
    "MatchColumn": 'MatchColumn { alias: "", condition: "" }',
    "ModelVersion": 'ModelVersion { model_name: "", catalog_name: "", schema_name: "", version: 0, source: "", '
    "run_id: None, status: MODEL_VERSION_STATUS_UNSPECIFIED, storage_location: None, comment: None, id: None, "
    "created_at: None, created_by: None, updated_at: None, updated_by: None, metastore_id: None, browse_only: None }",
    "PolicyInfo": 'PolicyInfo { name: "", id: None, on_securable_type: "", on_securable_fullname: "", '
    "policy_type: POLICY_TYPE_UNSPECIFIED, to_principals: [], except_principals: [], when_condition: None, "
    "match_columns: [], comment: None, created_at: None, updated_at: None, function: None }",
    "AwsTemporaryCredentials": 'AwsTemporaryCredentials { access_key_id: "", access_point: "", '
    "secret_access_key: [REDACTED], session_token: [REDACTED] }",
    "AzureAad": "AzureAad { aad_token: [REDACTED] }",
    "AzureUserDelegationSas": "AzureUserDelegationSas { sas_token: [REDACTED] }",
    "Column": 'Column { name: "", type_text: "", type_json: "", position: None, type_name: COLUMN_TYPE_NAME_UNSPECIFIED, '
    "type_precision: None, type_scale: None, type_interval_type: None, comment: None, nullable: None, "
    "partition_index: None, column_id: None }",
    "DataObject": 'DataObject { name: "", data_object_type: DATA_OBJECT_TYPE_UNSPECIFIED, added_at: None, '
    "added_by: None, comment: None, shared_as: None, partitions: [], enable_cdf: None, "
    "history_data_sharing_status: None, start_version: None }",
    "DataObjectUpdate": "DataObjectUpdate { action: ACTION_UNSPECIFIED, data_object: MessageField::Unset }",
    "Dependency": "Dependency { dependency: None }",
    "DependencyList": "DependencyList { dependencies: [] }",
    "EntityTagAssignment": 'EntityTagAssignment { entity_type: "", entity_name: "", tag_key: "", tag_value: None }',
    "FunctionDependency": 'FunctionDependency { function_full_name: "" }',
    "GcpOauthToken": "GcpOauthToken { oauth_token: [REDACTED] }",
    "GetPermissionsResponse": "GetPermissionsResponse { privilege_assignments: [], next_page_token: None }",
    "GetTableExistsResponse": "GetTableExistsResponse { table_exists: false }",
    "ListEntityTagAssignmentsResponse": "ListEntityTagAssignmentsResponse { tag_assignments: [], next_page_token: None }",
    "PermissionsChange": 'PermissionsChange { principal: "", add: [], remove: [] }',
    "PrivilegeAssignment": 'PrivilegeAssignment { principal: "", privileges: [] }',
    "Provider": 'Provider { id: None, name: "", authentication_type: PROVIDER_AUTHENTICATION_TYPE_UNSPECIFIED, '
    "owner: None, comment: None, recipient_profile_str: [REDACTED], properties: {}, created_at: None, "
    "created_by: None, updated_at: None, updated_by: None }",
    "R2TemporaryCredentials": 'R2TemporaryCredentials { access_key_id: "", secret_access_key: [REDACTED], '
    "session_token: [REDACTED] }",
    "Recipient": 'Recipient { id: None, name: "", authentication_type: AUTHENTICATION_TYPE_UNSPECIFIED, owner: None, '
    "comment: None, properties: {}, created_at: None, created_by: None, tokens: [], updated_at: None, "
    "updated_by: None }",
    "RecipientToken": 'RecipientToken { id: "", created_at: 0, created_by: "", activation_url: [REDACTED], '
    'expiration_time: 0, updated_at: 0, updated_by: "" }',
    "RegisteredModel": 'RegisteredModel { name: "", catalog_name: "", schema_name: "", full_name: "", '
    "storage_location: None, owner: None, comment: None, id: None, created_at: None, created_by: None, "
    "updated_at: None, updated_by: None, metastore_id: None, browse_only: None }",
    "Schema": 'Schema { name: "", catalog_name: "", full_name: "", comment: None, properties: {}, owner: None, '
    "created_at: None, created_by: None, updated_at: None, updated_by: None, schema_id: None, storage_root: None, "
    "storage_location: None }",
    "Secret": 'Secret { name: "", id: None, keys: [], version: 0, values: [REDACTED], comment: None, owner: None, '
    "created_at: None, created_by: None, updated_at: None, updated_by: None, metastore_id: None }",
    "Share": 'Share { id: None, name: "", objects: [], owner: None, comment: None, storage_location: None, '
    "storage_root: None, created_at: None, created_by: None, updated_at: None, updated_by: None }",
    "StagingTable": 'StagingTable { id: "", name: "", schema_name: "", catalog_name: "", staging_location: "", '
    "created_by: None, stage_committed: false, created_at: None }",
    "Table": 'Table { name: "", catalog_name: "", schema_name: "", table_type: TABLE_TYPE_UNSPECIFIED, '
    "data_source_format: DATA_SOURCE_FORMAT_UNSPECIFIED, columns: [], storage_location: None, view_definition: None, "
    "view_dependencies: MessageField::Unset, owner: None, comment: None, properties: {}, "
    'storage_credential_name: None, full_name: "", created_at: None, created_by: None, updated_at: None, '
    "updated_by: None, deleted_at: None, table_id: None }",
    "TableDependency": 'TableDependency { table_full_name: "" }',
    "TagPolicy": 'TagPolicy { tag_key: "", description: None, values: [], id: None, created_at: None, updated_at: None }',
    "TemporaryCredential": 'TemporaryCredential { expiration_time: 0, url: "", credentials: None }',
    "UpdatePermissionsResponse": "UpdatePermissionsResponse { privilege_assignments: [] }",
    "Value": 'Value { name: "" }',
    "Volume": 'Volume { name: "", catalog_name: "", schema_name: "", full_name: "", storage_location: "", '
    'volume_id: "", volume_type: VOLUME_TYPE_UNSPECIFIED, owner: None, comment: None, created_at: None, '
    "created_by: None, updated_at: None, updated_by: None, browse_only: None, metastore_id: None }",
}


@pytest.mark.parametrize("name", RECORD_CLASSES)
def test_the_repr_of_a_record_built_with_no_arguments(name):
    cls = getattr(uc, name)
    assert repr(cls()) == DEFAULT_REPRS[name]
    assert cls() == cls(*[None] * len(PARAMETERS[name].split(", ")))


WORKED_REPRS = [
    (lambda: uc.AzureAad("token"), "AzureAad { aad_token: [REDACTED] }"),
    (lambda: uc.GcpOauthToken("token"), "GcpOauthToken { oauth_token: [REDACTED] }"),
    (lambda: uc.AzureUserDelegationSas("sas"), "AzureUserDelegationSas { sas_token: [REDACTED] }"),
    (
        lambda: uc.TemporaryCredential(5, "s3://b", azure_aad=uc.AzureAad("token")),
        'TemporaryCredential { expiration_time: 5, url: "s3://b", '
        "credentials: Some(AzureAad(AzureAad { aad_token: [REDACTED] })) }",
    ),
    (
        lambda: uc.AwsTemporaryCredentials("AK", "ap", "secret", "session"),
        'AwsTemporaryCredentials { access_key_id: "AK", access_point: "ap", secret_access_key: [REDACTED], '
        "session_token: [REDACTED] }",
    ),
    (
        lambda: uc.Recipient(tokens=[uc.RecipientToken("t", activation_url="https://example.com/a")]),
        'Recipient { id: None, name: "", authentication_type: AUTHENTICATION_TYPE_UNSPECIFIED, owner: None, '
        'comment: None, properties: {}, created_at: None, created_by: None, tokens: [RecipientToken { id: "t", '
        'created_at: 0, created_by: "", activation_url: [REDACTED], expiration_time: 0, updated_at: 0, '
        'updated_by: "" }], updated_at: None, updated_by: None }',
    ),
    (
        lambda: uc.DataObjectUpdate(uc.Action.ADD, uc.DataObject("t", uc.DataObjectType.TABLE)),
        "DataObjectUpdate { action: ADD, data_object: MessageField::Set(DataObject { name: \"t\", "
        "data_object_type: TABLE, added_at: None, added_by: None, comment: None, shared_as: None, partitions: [], "
        "enable_cdf: None, history_data_sharing_status: None, start_version: None }) }",
    ),
    (
        lambda: uc.Dependency(function=uc.FunctionDependency('a.b."f"')),
        'Dependency { dependency: Some(Function(FunctionDependency { function_full_name: "a.b.\\"f\\"" })) }',
    ),
    (
        lambda: uc.Secret("s", keys=["user"], values={"user": "pw"}, version=-3, owner=""),
        'Secret { name: "s", id: None, keys: ["user"], version: -3, values: [REDACTED], comment: None, '
        'owner: Some(""), created_at: None, created_by: None, updated_at: None, updated_by: None, metastore_id: None }',
    ),
    (
        lambda: uc.Column("c\t", position=-2, nullable=False, type_name=uc.ColumnTypeName.NULL),
        'Column { name: "c\\t", type_text: "", type_json: "", position: Some(-2), type_name: NULL, '
        "type_precision: None, type_scale: None, type_interval_type: None, comment: None, nullable: Some(false), "
        "partition_index: None, column_id: None }",
    ),
    (
        lambda: uc.Table(view_dependencies=uc.DependencyList(), properties={"k": "v"}),
        'Table { name: "", catalog_name: "", schema_name: "", table_type: TABLE_TYPE_UNSPECIFIED, '
        "data_source_format: DATA_SOURCE_FORMAT_UNSPECIFIED, columns: [], storage_location: None, "
        "view_definition: None, view_dependencies: MessageField::Set(DependencyList { dependencies: [] }), "
        'owner: None, comment: None, properties: {"k": "v"}, storage_credential_name: None, full_name: "", '
        "created_at: None, created_by: None, updated_at: None, updated_by: None, deleted_at: None, table_id: None }",
    ),
    (
        lambda: uc.AzureServicePrincipal("d1", "a1", client_secret="hunter2"),
        'AzureServicePrincipal { directory_id: "d1", application_id: "a1", credential: Some(ClientSecret([REDACTED])) }',
    ),
    (
        lambda: uc.AzureServicePrincipal(federated_token_file="/var/run/identity.jwt"),
        'AzureServicePrincipal { directory_id: "", application_id: "", '
        'credential: Some(FederatedTokenFile("/var/run/identity.jwt")) }',
    ),
    (lambda: uc.FunctionArg(alias="c1"), 'FunctionArg { value: Some(Alias("c1")) }'),
    (lambda: uc.FunctionArg(constant="42"), 'FunctionArg { value: Some(Constant("42")) }'),
    (
        lambda: uc.PolicyInfo(column_mask=uc.FunctionRef("mask_ssn", [uc.FunctionArg(alias="ssn")])),
        'PolicyInfo { name: "", id: None, on_securable_type: "", on_securable_fullname: "", '
        "policy_type: POLICY_TYPE_UNSPECIFIED, to_principals: [], except_principals: [], when_condition: None, "
        "match_columns: [], comment: None, created_at: None, updated_at: None, function: Some(ColumnMask(FunctionRef "
        '{ function_name: "mask_ssn", using: [FunctionArg { value: Some(Alias("ssn")) }] })) }',
    ),
    (
        lambda: uc.FunctionParameterInfos((uc.FunctionParameterInfo("a", position=0),)),
        'FunctionParameterInfos { parameters: [FunctionParameterInfo { name: "a", type_text: "", type_json: None, '
        "type_name: COLUMN_TYPE_NAME_UNSPECIFIED, type_precision: None, type_scale: None, type_interval_type: None, "
        "position: Some(0), parameter_mode: PARAMETER_MODE_UNSPECIFIED, "
        "parameter_type: FUNCTION_PARAMETER_TYPE_UNSPECIFIED, parameter_default: None, comment: None }] }",
    ),
    (
        lambda: uc.ModelVersion(version=-1, status=uc.ModelVersionStatus.READY, browse_only=False),
        'ModelVersion { model_name: "", catalog_name: "", schema_name: "", version: -1, source: "", run_id: None, '
        "status: READY, storage_location: None, comment: None, id: None, created_at: None, created_by: None, "
        "updated_at: None, updated_by: None, metastore_id: None, browse_only: Some(false) }",
    ),
    (
        lambda: uc.Catalog(catalog_type=uc.CatalogType.CATALOG_TYPE_UNSPECIFIED, created_at=0),
        'Catalog { name: "", id: None, owner: None, comment: None, properties: {}, storage_root: None, '
        "provider_name: None, share_name: None, catalog_type: Some(CATALOG_TYPE_UNSPECIFIED), storage_location: None, "
        "created_at: Some(0), created_by: None, updated_at: None, updated_by: None, browse_only: None }",
    ),
]


@pytest.mark.parametrize("make, expected", WORKED_REPRS)
def test_worked_reprs(make, expected):
    assert repr(make()) == expected


# Every field whose value the repr hides, with a value holding the text "hunter2".
REDACTED = [
    (uc.Secret, "values", {"user": "hunter2"}),
    (uc.Provider, "recipient_profile_str", '{"bearerToken": "hunter2"}'),
    (uc.RecipientToken, "activation_url", "https://example.com/activate/hunter2"),
    (uc.AwsTemporaryCredentials, "secret_access_key", "hunter2"),
    (uc.AwsTemporaryCredentials, "session_token", "hunter2"),
    (uc.R2TemporaryCredentials, "secret_access_key", "hunter2"),
    (uc.R2TemporaryCredentials, "session_token", "hunter2"),
    (uc.AzureUserDelegationSas, "sas_token", "hunter2"),
    (uc.AzureAad, "aad_token", "hunter2"),
    (uc.GcpOauthToken, "oauth_token", "hunter2"),
    (uc.AwsIamRoleConfig, "secret_access_key", "hunter2"),
    (uc.AwsIamRoleConfig, "session_token", "hunter2"),
    (uc.AzureStorageKey, "account_key", "hunter2"),
    (uc.Credential, "azure_service_principal", uc.AzureServicePrincipal("hunter2")),
    (uc.Credential, "azure_managed_identity", uc.AzureManagedIdentity("hunter2")),
    (uc.Credential, "azure_storage_key", uc.AzureStorageKey("hunter2")),
    (uc.Credential, "aws_iam_role", uc.AwsIamRoleConfig("hunter2")),
    (uc.Credential, "databricks_gcp_service_account", uc.DatabricksGcpServiceAccount("hunter2")),
]


@pytest.mark.parametrize("cls, field, value", REDACTED, ids=[f"{c.__name__}.{f}" for c, f, _ in REDACTED])
def test_a_redacted_field_never_shows_yet_the_getter_and_equality_see_it(cls, field, value):
    holding = cls(**{field: value})
    assert repr(holding) == repr(cls())
    assert f"{field}: [REDACTED]" in repr(holding) and "hunter2" not in repr(holding)
    assert getattr(holding, field) == value
    assert holding != cls()


def test_secrets_inside_groups_and_maps_hide_only_the_value():
    principal = uc.AzureServicePrincipal(client_secret="hunter2")
    assert "credential: Some(ClientSecret([REDACTED]))" in repr(principal)
    assert repr(uc.AzureServicePrincipal(client_secret="")) == repr(principal)
    assert principal.client_secret == "hunter2"
    connection = uc.Connection(options={"user": "hunter2"}, properties={"k": "v"})
    assert 'options: {"user": [REDACTED]}, properties: {"k": "v"}' in repr(connection)
    assert connection.options == {"user": "hunter2"}
    assert "hunter2" not in repr(uc.Credential(aws_iam_role=uc.AwsIamRoleConfig(secret_access_key="hunter2")))


# ----- properties, one table per field kind --------------------------------------------


class Index:
    """An integer only through `__index__`."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Text(str):
    pass


class Mapping(dict):
    pass


def no_index(kind):
    return f"'{kind}' object cannot be interpreted as an integer"


OUT_OF_RANGE = "out of range integral type conversion attempted"

# (kind, class, field, default, what None assigned gives: the default or an error text,
#  accepted values as (given, read back), refused values as (given, error class, text))
# The texts of None and of refused values are the exact messages; `...` leaves the message
# unchecked: the interpreter's own, or the binding layer's refusal of a str for a list.
FIELD_KINDS = [
    (
        "text",
        uc.Volume,
        "name",
        "",
        "'None' is not an instance of 'str'",
        [("v", "v"), ("", ""), (Text("sub"), "sub"), ("\u00e9\U0001f600", "\u00e9\U0001f600")],
        [
            (5, TypeError, "'int' object is not an instance of 'str'"),
            (b"v", TypeError, "'bytes' object is not an instance of 'str'"),
            ("\ud800", UnicodeEncodeError, ...),
        ],
    ),
    (
        "optional text",
        uc.Volume,
        "owner",
        None,
        None,
        [("me", "me"), ("", "")],
        [(1.5, TypeError, "'float' object is not an instance of 'str'")],
    ),
    (
        "64-bit integer",
        uc.Secret,
        "version",
        0,
        no_index("NoneType"),
        [(2**63 - 1, 2**63 - 1), (-(2**63), -(2**63)), (True, 1), (Index(7), 7), (0, 0)],
        [
            (2**63, OverflowError, ...),
            (-(2**63) - 1, OverflowError, ...),
            (1.0, TypeError, no_index("float")),
            ("1", TypeError, no_index("str")),
        ],
    ),
    (
        "optional 64-bit integer",
        uc.Volume,
        "created_at",
        None,
        None,
        [(-1, -1), (0, 0), (False, 0)],
        [(2**63, OverflowError, ...), (1.0, TypeError, no_index("float"))],
    ),
    (
        "optional 32-bit integer",
        uc.Column,
        "position",
        None,
        None,
        [(2**31 - 1, 2**31 - 1), (-(2**31), -(2**31)), (True, 1), (Index(3), 3)],
        [
            (2**31, OverflowError, OUT_OF_RANGE),
            (-(2**31) - 1, OverflowError, OUT_OF_RANGE),
            (2**63, OverflowError, ...),
            (1.0, TypeError, no_index("float")),
        ],
    ),
    (
        "optional 32-bit integer of a function parameter",
        uc.FunctionParameterInfo,
        "type_scale",
        None,
        None,
        [(-1, -1), (2**31 - 1, 2**31 - 1)],
        [(2**31, OverflowError, OUT_OF_RANGE)],
    ),
    (
        "boolean",
        uc.StagingTable,
        "stage_committed",
        False,
        "'None' is not an instance of 'bool'",
        [(True, True), (False, False), *NUMPY_FLAGS],
        [
            (1, TypeError, "'int' object is not an instance of 'bool'"),
            ("true", TypeError, "'str' object is not an instance of 'bool'"),
        ],
    ),
    (
        "optional boolean",
        uc.Volume,
        "browse_only",
        None,
        None,
        [(False, False), *NUMPY_FLAGS],
        [(0, TypeError, "'int' object is not an instance of 'bool'")],
    ),
    (
        "enumeration",
        uc.Volume,
        "volume_type",
        uc.VolumeType.VOLUME_TYPE_UNSPECIFIED,
        "'None' is not an instance of 'VolumeType'",
        [(uc.VolumeType.MANAGED, uc.VolumeType.MANAGED)],
        [
            (1, TypeError, "'int' object is not an instance of 'VolumeType'"),
            (uc.TableType.EXTERNAL, TypeError, "'TableType' object is not an instance of 'VolumeType'"),
        ],
    ),
    (
        "optional enumeration",
        uc.DataObject,
        "history_data_sharing_status",
        None,
        None,
        [(uc.HistoryStatus.DISABLED, uc.HistoryStatus.DISABLED)],
        [(0, TypeError, "'int' object is not an instance of 'HistoryStatus'")],
    ),
    (
        "nested record",
        uc.DataObjectUpdate,
        "data_object",
        None,
        None,
        [(uc.DataObject("a"), uc.DataObject("a")), (uc.DataObject(), uc.DataObject())],
        [
            (5, TypeError, "'int' object is not an instance of 'DataObject'"),
            (uc.Share(), TypeError, "'Share' object is not an instance of 'DataObject'"),
        ],
    ),
    (
        "list of texts",
        uc.Secret,
        "keys",
        [],
        "'None' is not an instance of 'Sequence'",
        [(["a", "b"], ["a", "b"]), (("b", "a"), ["b", "a"]), ([], []), (range(0), [])],
        [
            ("ab", TypeError, ...),
            ({"a"}, TypeError, "'set' object is not an instance of 'Sequence'"),
            ((k for k in "ab"), TypeError, "'generator' object is not an instance of 'Sequence'"),
            ({"a": "b"}, TypeError, "'dict' object is not an instance of 'Sequence'"),
            (["a", 1], TypeError, "'int' object is not an instance of 'str'"),
        ],
    ),
    (
        "list of records",
        uc.Recipient,
        "tokens",
        [],
        "'None' is not an instance of 'Sequence'",
        [((uc.RecipientToken("a"), uc.RecipientToken("b")), [uc.RecipientToken("a"), uc.RecipientToken("b")])],
        [
            (uc.RecipientToken(), TypeError, "'RecipientToken' object is not an instance of 'Sequence'"),
            ([uc.RecipientToken(), 3], TypeError, "'int' object is not an instance of 'RecipientToken'"),
            ([None], TypeError, "'None' is not an instance of 'RecipientToken'"),
        ],
    ),
    (
        "map of texts",
        uc.Schema,
        "properties",
        {},
        "'None' is not an instance of 'dict'",
        [({"a": "b", "c": ""}, {"a": "b", "c": ""}), (Mapping(k="v"), {"k": "v"})],
        [
            ([("a", "b")], TypeError, "'list' object is not an instance of 'dict'"),
            ({"a": 1}, TypeError, "'int' object is not an instance of 'str'"),
            ({1: "a"}, TypeError, "'int' object is not an instance of 'str'"),
        ],
    ),
    (
        "oneof member",
        uc.TemporaryCredential,
        "azure_aad",
        None,
        None,
        [(uc.AzureAad("t"), uc.AzureAad("t"))],
        [(uc.GcpOauthToken(), TypeError, "'GcpOauthToken' object is not an instance of 'AzureAad'")],
    ),
    (
        "oneof text member",
        uc.FunctionArg,
        "alias",
        None,
        None,
        [("a", "a"), ("", "")],
        [(1, TypeError, "'int' object is not an instance of 'str'")],
    ),
]

KIND_IDS = [row[0] for row in FIELD_KINDS]


def read_back_equal(read, expected):
    return read == expected and type(read) is type(expected)


@pytest.mark.parametrize("kind, cls, field, default, none, accepted, refused", FIELD_KINDS, ids=KIND_IDS)
def test_accepted_values_read_back_through_constructor_and_setter(kind, cls, field, default, none, accepted, refused):
    for given, expected in accepted:
        assert read_back_equal(getattr(cls(**{field: given}), field), expected), (kind, given)
        instance = cls()
        setattr(instance, field, given)
        assert read_back_equal(getattr(instance, field), expected), (kind, given)


@pytest.mark.parametrize("kind, cls, field, default, none, accepted, refused", FIELD_KINDS, ids=KIND_IDS)
def test_none_gives_the_default_in_the_constructor_and_only_unsets_what_can_be_absent(
    kind, cls, field, default, none, accepted, refused
):
    assert getattr(cls(), field) == default
    assert cls(**{field: None}) == cls()
    given, expected = accepted[0]
    instance = cls(**{field: given})
    if none is None:
        setattr(instance, field, None)
        assert getattr(instance, field) is None
        return
    with pytest.raises(TypeError) as failure:
        setattr(instance, field, None)
    assert str(failure.value) == none
    assert failure.value.__notes__ == ["while processing 'value'"]
    assert getattr(instance, field) == expected


REFUSALS = [
    pytest.param(cls, field, given, error, text, id=f"{kind}-{index}")
    for kind, cls, field, _, _, _, refused in FIELD_KINDS
    for index, (given, error, text) in enumerate(refused)
]


@pytest.mark.parametrize("cls, field, given, error, text", REFUSALS)
def test_a_refused_value_keeps_its_error_and_gets_a_note(cls, field, given, error, text):
    with pytest.raises(error) as failure:
        cls(**{field: given})
    if text is not ...:
        assert str(failure.value) == text
    assert failure.value.__notes__ == [f"while processing '{field}'"]

    instance = cls()
    before = repr(instance), getattr(instance, field)
    with pytest.raises(error) as failure:
        setattr(instance, field, given)
    assert failure.value.__notes__ == ["while processing 'value'"]
    assert (repr(instance), getattr(instance, field)) == before


def test_the_first_bad_argument_in_parameter_order_is_reported():
    with pytest.raises(TypeError) as failure:
        uc.Volume(catalog_name=6, name=5)
    assert failure.value.__notes__ == ["while processing 'name'"]
    with pytest.raises(TypeError) as failure:
        uc.PolicyInfo(row_filter=uc.FunctionRef(), column_mask=3)
    assert str(failure.value) == "'int' object is not an instance of 'FunctionRef'"
    assert failure.value.__notes__ == ["while processing 'column_mask'"]


def test_a_property_cannot_be_deleted():
    volume = uc.Volume(owner="me")
    with pytest.raises(AttributeError, match="^property has no deleter$"):
        del volume.owner
    assert volume.owner == "me"


def test_an_enumeration_property_hands_out_the_shared_value_object():
    table = uc.Table(table_type=uc.TableType.METRIC_VIEW)
    assert table.table_type is uc.TableType.METRIC_VIEW
    assert int(table.table_type) == 9
    function = uc.Function(routine_body=uc.RoutineBody.SQL)
    assert function.routine_body is uc.RoutineBody.SQL
    with pytest.raises(TypeError) as failure:
        uc.Function(routine_body=uc.AgentSkillType.MANAGED)
    assert str(failure.value) == "'AgentSkillType' object is not an instance of 'RoutineBody'"


# The properties that carry documentation; no other has any.
DOCUMENTED = {
    ("TemporaryCredential", "azure_user_delegation_sas"): "Credentials for Azure Blob Storage.",
    ("TemporaryCredential", "azure_aad"): "Credentials for Azure Active Directory.",
    ("TemporaryCredential", "aws_temp_credentials"): "Credentials for AWS S3.",
    ("TemporaryCredential", "gcp_oauth_token"): "Credentials for Google Cloud Storage.",
    ("TemporaryCredential", "r2_temp_credentials"): "Credentials for R2.",
    ("AzureServicePrincipal", "client_secret"): "The client secret generated for the above app ID in AAD.",
    ("AzureServicePrincipal", "federated_token_file"): "Location of the file containing a federated token, "
    "specifically useful\n    for workload identity federation.",
    ("PolicyInfo", "row_filter"): "The row-filter function to invoke. Set only when policy_type is "
    "POLICY_TYPE_ROW_FILTER.",
    ("PolicyInfo", "column_mask"): "The column-mask function to invoke. Set only when policy_type is "
    "POLICY_TYPE_COLUMN_MASK.",
    ("FunctionArg", "alias"): "References a column via its `MatchColumn.alias`.",
    ("FunctionArg", "constant"): "A literal constant value, passed as-is to the function.",
}


@pytest.mark.parametrize("name", RECORD_CLASSES)
def test_property_documentation(name):
    for field in PARAMETERS[name].split(", "):
        assert getattr(getattr(uc, name), field).__doc__ == DOCUMENTED.get((name, field)), field


# ----- oneof groups ---------------------------------------------------------------------


# (class, a member, a value for it, a member after it in parameter order, a value for that)
ONEOF_GROUPS = [
    (uc.TemporaryCredential, "azure_aad", uc.AzureAad("t"), "aws_temp_credentials", uc.AwsTemporaryCredentials("AK")),
    (uc.TemporaryCredential, "gcp_oauth_token", uc.GcpOauthToken(), "r2_temp_credentials", uc.R2TemporaryCredentials()),
    (uc.Dependency, "table", uc.TableDependency("t"), "function", uc.FunctionDependency("f")),
    (uc.AzureServicePrincipal, "client_secret", "s", "federated_token_file", "/var/run/identity.jwt"),
    (uc.PolicyInfo, "row_filter", uc.FunctionRef("r"), "column_mask", uc.FunctionRef("m")),
    (uc.FunctionArg, "alias", "a", "constant", "c"),
]
ONEOF_IDS = [f"{row[0].__name__}.{row[1]}" for row in ONEOF_GROUPS]


@pytest.mark.parametrize("cls, first, first_value, last, last_value", ONEOF_GROUPS, ids=ONEOF_IDS)
def test_a_oneof_group_holds_the_member_given_last_in_parameter_order(cls, first, first_value, last, last_value):
    for arguments in ({first: first_value, last: last_value}, {last: last_value, first: first_value}):
        both = cls(**arguments)
        assert (getattr(both, first), getattr(both, last)) == (None, last_value)
        assert both == cls(**{last: last_value})


@pytest.mark.parametrize("cls, first, first_value, last, last_value", ONEOF_GROUPS, ids=ONEOF_IDS)
def test_none_clears_a_oneof_group_only_through_the_member_it_holds(cls, first, first_value, last, last_value):
    instance = cls(**{last: last_value})
    setattr(instance, first, None)
    assert getattr(instance, last) == last_value
    setattr(instance, first, first_value)
    assert (getattr(instance, first), getattr(instance, last)) == (first_value, None)
    setattr(instance, last, None)
    assert getattr(instance, first) == first_value
    setattr(instance, first, None)
    assert instance == cls() and repr(instance) == repr(cls())


@pytest.mark.parametrize("cls, first, first_value, last, last_value", ONEOF_GROUPS, ids=ONEOF_IDS)
def test_a_group_holding_an_empty_value_differs_from_an_empty_group(cls, first, first_value, last, last_value):
    empty = type(first_value)()
    holding = cls(**{first: empty})
    assert getattr(holding, first) == empty and holding != cls()
    assert holding != cls(**{last: type(last_value)()})


# ----- equality -------------------------------------------------------------------------

EQUAL = [
    (lambda: uc.Volume(), lambda: uc.Volume(name=None)),
    (lambda: uc.Schema(name=""), lambda: uc.Schema()),
    (lambda: uc.Recipient(properties={"a": "1", "b": "2"}), lambda: uc.Recipient(properties={"b": "2", "a": "1"})),
]

UNEQUAL = [
    (lambda: uc.Volume(owner=""), lambda: uc.Volume()),
    (lambda: uc.Volume(name="a"), lambda: uc.Volume(name="b")),
    (lambda: uc.Column(nullable=False), lambda: uc.Column()),
    (lambda: uc.EntityTagAssignment(tag_value=""), lambda: uc.EntityTagAssignment()),
    (lambda: uc.GetPermissionsResponse(next_page_token=""), lambda: uc.GetPermissionsResponse()),
    (lambda: uc.DataObjectUpdate(data_object=uc.DataObject("a")), lambda: uc.DataObjectUpdate()),
    (
        lambda: uc.TemporaryCredential(azure_aad=uc.AzureAad("t")),
        lambda: uc.TemporaryCredential(gcp_oauth_token=uc.GcpOauthToken("t")),
    ),
    (lambda: uc.FunctionArg(alias="x"), lambda: uc.FunctionArg(constant="x")),
    (
        lambda: uc.Function(input_params=uc.FunctionParameterInfos([uc.FunctionParameterInfo()])),
        lambda: uc.Function(),
    ),
    (lambda: uc.Credential(aws_iam_role=uc.AwsIamRoleConfig(region="")), lambda: uc.Credential()),
    (lambda: uc.CreateFunction("f", "c", "s"), lambda: uc.Function("f", "c", "s")),
    (
        lambda: uc.FunctionRef(using=[uc.FunctionArg("a"), uc.FunctionArg("b")]),
        lambda: uc.FunctionRef(using=[uc.FunctionArg("b"), uc.FunctionArg("a")]),
    ),
    (lambda: uc.PrivilegeAssignment(privileges=["a", "b"]), lambda: uc.PrivilegeAssignment(privileges=["b", "a"])),
    (lambda: uc.TagPolicy(values=[uc.Value("a"), uc.Value("b")]), lambda: uc.TagPolicy(values=[uc.Value("b"), uc.Value("a")])),
    (lambda: uc.Secret(values={"k": "1"}), lambda: uc.Secret(values={"k": "2"})),
    (lambda: uc.AzureAad(), lambda: uc.GcpOauthToken()),
    (lambda: uc.Volume(), lambda: uc.Schema()),
]


# (class, a nested record field, its class): unset equals set to a record of defaults.
NESTED = [
    (uc.Table, "view_dependencies", uc.DependencyList),
    (uc.DataObjectUpdate, "data_object", uc.DataObject),
    (uc.Function, "input_params", uc.FunctionParameterInfos),
    (uc.CreateFunction, "input_params", uc.FunctionParameterInfos),
    (uc.Credential, "azure_storage_key", uc.AzureStorageKey),
    (uc.Credential, "aws_iam_role", uc.AwsIamRoleConfig),
]


@pytest.mark.parametrize("cls, field, nested", NESTED, ids=[f"{c.__name__}.{f}" for c, f, _ in NESTED])
def test_an_unset_nested_record_equals_one_of_defaults(cls, field, nested):
    holding = cls(**{field: nested()})
    assert (getattr(holding, field), getattr(cls(), field)) == (nested(), None)
    assert holding == cls() and not holding != cls()
    if f"{field}: [REDACTED]" not in repr(cls()):
        assert f"{field}: MessageField::Unset" in repr(cls())
        assert f"{field}: MessageField::Set({nested()!r})" in repr(holding)


@pytest.mark.parametrize("left, right", EQUAL)
def test_equal_records(left, right):
    assert (left() == right(), left() != right(), right() == left()) == (True, False, True)


@pytest.mark.parametrize("left, right", UNEQUAL)
def test_unequal_records(left, right):
    assert (left() == right(), left() != right(), right() == left()) == (False, True, False)


def test_a_record_against_other_objects():
    volume = uc.Volume()
    assert volume == volume
    assert (volume == 1, volume != 1, volume == None, volume == "x") == (False, True, False, False)  # noqa: E711
    assert volume.__eq__(1) is NotImplemented
    assert volume.__lt__(uc.Volume()) is NotImplemented
    for ordering in (lambda: volume < uc.Volume(), lambda: volume >= 1):
        with pytest.raises(TypeError):
            ordering()

    class Zero:
        def __eq__(self, other):
            return 0

    class Raising:
        def __eq__(self, other):
            raise ValueError("no")

    assert (volume != Zero()) is True
    with pytest.raises(ValueError, match="^no$"):
        volume != Raising()  # noqa: B015


# ----- copies in and out ----------------------------------------------------------------


def test_values_are_copied_in():
    data_object = uc.DataObject(name="a")
    update = uc.DataObjectUpdate(data_object=data_object)
    share = uc.Share(objects=[data_object])
    token = uc.RecipientToken("t")
    tokens = [token]
    recipient = uc.Recipient(tokens=tokens)
    properties = {"k": "v"}
    schema = uc.Schema(properties=properties)
    data_object.name = "b"
    token.id = "changed"
    tokens.append(uc.RecipientToken())
    properties["x"] = "y"
    assert update.data_object.name == share.objects[0].name == "a"
    assert recipient.tokens == [uc.RecipientToken("t")]
    assert schema.properties == {"k": "v"}


def test_values_are_copied_out():
    recipient = uc.Recipient(tokens=[uc.RecipientToken("t")], properties={"k": "v"})
    recipient.tokens[0].id = "x"
    recipient.tokens.append(uc.RecipientToken())
    recipient.properties["x"] = "y"
    assert recipient == uc.Recipient(tokens=[uc.RecipientToken("t")], properties={"k": "v"})
    assert recipient.properties is not recipient.properties
    credential = uc.TemporaryCredential(aws_temp_credentials=uc.AwsTemporaryCredentials("AK"))
    first, second = credential.aws_temp_credentials, credential.aws_temp_credentials
    assert first == second and first is not second
    first.access_key_id = "changed"
    assert credential.aws_temp_credentials.access_key_id == "AK"
    tokens = recipient.tokens
    tokens.append(uc.RecipientToken("u"))
    recipient.tokens = tokens
    assert len(recipient.tokens) == 2


def test_a_failed_list_stores_nothing():
    share = uc.Share(objects=[uc.DataObject("a")])
    with pytest.raises(TypeError):
        share.objects = [uc.DataObject("b"), 5]
    assert share.objects == [uc.DataObject("a")]
    with pytest.raises(TypeError) as failure:
        uc.Share(objects=[uc.DataObject(), object()])
    assert failure.value.__notes__ == ["while processing 'objects'"]


# ----- enumerations ---------------------------------------------------------------------

ENUMERATION_VALUES = [(name, number, value) for name in ENUMERATION_CLASSES for number, value in values_of(name)]


@pytest.mark.parametrize("name", ENUMERATION_CLASSES)
def test_an_enumeration_class_holds_its_values_in_number_order(name):
    cls = getattr(uc, name)
    installed = [(int(value), key) for key, value in vars(cls).items() if isinstance(value, cls)]
    assert installed == values_of(name)


@pytest.mark.parametrize("name, number, value", ENUMERATION_VALUES)
def test_an_enumeration_value(name, number, value):
    cls = getattr(uc, name)
    item = getattr(cls, value)
    assert item is getattr(cls, value)
    assert type(item) is cls
    assert (int(item), repr(item), str(item), format(item)) == (number, f"{name}.{value}", f"{name}.{value}", f"{name}.{value}")
    assert (item == number, number == item, item != number, item == number + 1) == (True, True, False, False)
    assert bool(item) is True


def test_enumeration_comparisons():
    assert uc.RoutineBody.EXTERNAL != uc.AgentSkillType.MANAGED
    assert not (uc.RoutineBody.EXTERNAL == uc.AgentSkillType.MANAGED)
    assert uc.AuthenticationType.TOKEN != uc.ProviderAuthenticationType.TOKEN
    assert uc.TableType.EXTERNAL != uc.VolumeType.EXTERNAL
    assert (uc.AgentSkillType.EXTERNAL == True, uc.AgentSkillType.EXTERNAL == Index(1)) == (True, True)  # noqa: E712
    assert uc.AgentSkillType.EXTERNAL != Index(2)
    for other in (1.0, "EXTERNAL", 2**70, -(2**70), None):
        assert (uc.AgentSkillType.EXTERNAL == other, uc.AgentSkillType.EXTERNAL != other) == (False, True)
    assert uc.AgentSkillType.EXTERNAL.__eq__("x") is NotImplemented
    assert uc.AgentSkillType.EXTERNAL.__lt__(uc.AgentSkillType.MANAGED) is NotImplemented
    with pytest.raises(TypeError):
        uc.CatalogType.SYSTEM_CATALOG > uc.CatalogType.MANAGED_CATALOG  # noqa: B015
    with pytest.raises(TypeError):
        [10, 20, 30][uc.Purpose.SERVICE]
    assert [10, 20, 30][int(uc.Purpose.SERVICE)] == 30
    table_types = [value for value in vars(uc.TableType).values() if isinstance(value, uc.TableType)]
    assert not any(value == gap for value in table_types for gap in (6, 7, 8))
