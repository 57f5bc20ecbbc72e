"""The network methods of UnityCatalogClient: the exact request each sends, argument intake
and conversion through the shared method frame, paging, and errors."""

import pytest
import uc_client_py as uc
from servers.recording import Reply

BASE = "/api/2.1/unity-catalog/"


@pytest.fixture
def answered(uc_server):
    """The fake server answering every request with an empty JSON object."""
    uc_server.script(Reply.json({}), times=None)
    return uc_server


def sent(server):
    """The one request sent: 'METHOD target below the base', the body, the content type."""
    (request,) = server.requests
    assert request.target.startswith(BASE)
    return f"{request.method} {request.target[len(BASE):]}", request.body.decode(), request.header("content-type")


FUNCTION = uc.CreateFunction(name="f", catalog_name="c", schema_name="s")
ASSIGNMENT = uc.EntityTagAssignment(entity_type="tables", entity_name="c.s.t", tag_key="k", tag_value="")

# (method call on a UnityCatalogClient, "METHOD path?query", body: None for none)
ROOT_REQUESTS = [
    (lambda c: c.list_catalogs(), "GET catalogs", None),
    (lambda c: c.list_catalogs(max_results=True), "GET catalogs?max_results=1", None),
    (lambda c: c.create_catalog("c", properties={}), "POST catalogs", '{"name":"c"}'),
    (lambda c: c.create_catalog("c", "", {"k": "v"}, "s3://r", "p", "sh"), "POST catalogs",
     '{"name":"c","comment":"","properties":{"k":"v"},"storage_root":"s3://r","provider_name":"p","share_name":"sh"}'),
    (lambda c: c.list_schemas("main", include_browse=False), "GET schemas?catalog_name=main&include_browse=false", None),
    (lambda c: c.list_schemas("", 5), "GET schemas?catalog_name=&max_results=5", None),
    (lambda c: c.create_schema("s", "c", None, {"a": "b"}, "r"), "POST schemas",
     '{"name":"s","catalog_name":"c","properties":{"a":"b"},"storage_root":"r"}'),
    (lambda c: c.list_volumes("c", "s", 2, True), "GET volumes?catalog_name=c&schema_name=s&max_results=2&include_browse=true", None),
    (lambda c: c.create_volume("c", "s", "v", uc.VolumeType.MANAGED, comment="x"), "POST volumes",
     '{"catalog_name":"c","schema_name":"s","name":"v","volume_type":"MANAGED","comment":"x"}'),
    (lambda c: c.create_volume("c", "s", "v", uc.VolumeType.VOLUME_TYPE_UNSPECIFIED), "POST volumes",
     '{"catalog_name":"c","schema_name":"s","name":"v"}'),
    (lambda c: c.list_functions("c", "s"), "GET functions?catalog_name=c&schema_name=s", None),
    (lambda c: c.create_function(FUNCTION), "POST functions",
     '{"function_info":{"name":"f","catalog_name":"c","schema_name":"s"}}'),
    (lambda c: c.list_tables("", "", omit_columns=True, include_manifest_capabilities=False),
     "GET tables?catalog_name=&schema_name=&omit_columns=true&include_manifest_capabilities=false", None),
    (lambda c: c.create_table("t", "s", "c", uc.TableType.MANAGED, uc.DataSourceFormat.DELTA,
                              (uc.Column(name="a"),), view_dependencies=uc.DependencyList()), "POST tables",
     '{"name":"t","schema_name":"s","catalog_name":"c","table_type":"MANAGED","data_source_format":"DELTA",'
     '"columns":[{"name":"a"}],"view_dependencies":{}}'),
    (lambda c: c.create_staging_table("t", "c", "s"), "POST staging-tables",
     '{"name":"t","catalog_name":"c","schema_name":"s"}'),
    (lambda c: c.generate_temporary_path_credentials(
        "s3://b/k", uc.GenerateTemporaryPathCredentialsRequestOperation.PATH_READ, False),
     "POST temporary-path-credentials", '{"url":"s3://b/k","operation":"PATH_READ","dry_run":false}'),
    (lambda c: c.generate_temporary_table_credentials(
        "id", uc.GenerateTemporaryTableCredentialsRequestOperation.READ_WRITE),
     "POST temporary-table-credentials", '{"table_id":"id","operation":"READ_WRITE"}'),
    (lambda c: c.generate_temporary_volume_credentials(
        "id", uc.GenerateTemporaryVolumeCredentialsRequestOperation.WRITE_VOLUME),
     "POST temporary-volume-credentials", '{"volume_id":"id","operation":"WRITE_VOLUME"}'),
    (lambda c: c.generate_temporary_model_version_credentials(
        "c", "s", "m", 3, uc.GenerateTemporaryModelVersionCredentialsRequestOperation.READ_MODEL_VERSION),
     "POST temporary-model-version-credentials",
     '{"catalog_name":"c","schema_name":"s","model_name":"m","version":"3","operation":"READ_MODEL_VERSION"}'),
    (lambda c: c.list_registered_models(), "GET models", None),
    (lambda c: c.list_registered_models(schema_name="s"), "GET models?schema_name=s", None),
    (lambda c: c.create_registered_model("m", "c", "s", ""), "POST models",
     '{"name":"m","catalog_name":"c","schema_name":"s","comment":""}'),
    (lambda c: c.list_model_versions("c.s.m", include_browse=True), "GET models/c.s.m/versions?include_browse=true", None),
    (lambda c: c.create_model_version("m", "c", "s", "src", "r"), "POST models/versions",
     '{"model_name":"m","catalog_name":"c","schema_name":"s","source":"src","run_id":"r"}'),
    (lambda c: c.get_model_version("c.s.m", -2, True), "GET models/c.s.m/versions/-2?include_browse=true", None),
    (lambda c: c.update_model_version("c.s.m", 3, ""), "PATCH models/c.s.m/versions/3",
     '{"full_name":"c.s.m","version":"3","comment":""}'),
    (lambda c: c.update_model_version("c.s.m", 0), "PATCH models/c.s.m/versions/0", '{"full_name":"c.s.m"}'),
    (lambda c: c.finalize_model_version("c.s.m", 7), "PATCH models/c.s.m/versions/7/finalize",
     '{"full_name":"c.s.m","version":"7"}'),
    (lambda c: c.delete_model_version("a/b", 2), "DELETE models/a%2Fb/versions/2", None),
    (lambda c: c.list_agents("c", "s"), "GET agents?catalog_name=c&schema_name=s", None),
    (lambda c: c.list_agent_skills("c", "s", 1), "GET agent-skills?catalog_name=c&schema_name=s&max_results=1", None),
    (lambda c: c.create_agent("c", "s", "a", uc.InvocationProtocol.MCP, "http://e", capabilities=["x", "y"]), "POST agents",
     '{"catalog_name":"c","schema_name":"s","name":"a","invocation_protocol":"MCP","endpoint":"http://e",'
     '"capabilities":["x","y"]}'),
    (lambda c: c.create_agent_skill("c", "s", "k", uc.AgentSkillType.MANAGED, metadata={"m": "n"}, allowed_tools=[]),
     "POST agent-skills",
     '{"catalog_name":"c","schema_name":"s","name":"k","agent_skill_type":"MANAGED","metadata":{"m":"n"}}'),
    (lambda c: c.list_shares(3), "GET shares?max_results=3", None),
    (lambda c: c.create_share("sh", ""), "POST shares", '{"name":"sh","comment":""}'),
    (lambda c: c.list_recipients(), "GET recipients", None),
    (lambda c: c.create_recipient("r", uc.AuthenticationType.TOKEN, "", expiration_time=0), "POST recipients",
     '{"name":"r","authentication_type":"TOKEN","expiration_time":"0"}'),
    (lambda c: c.list_providers(), "GET providers", None),
    (lambda c: c.create_provider("p", uc.ProviderAuthenticationType.TOKEN, "", recipient_profile_str="{}"),
     "POST providers", '{"name":"p","authentication_type":"TOKEN","owner":"","recipient_profile_str":"{}"}'),
    (lambda c: c.list_connections(), "GET connections", None),
    (lambda c: c.create_connection("n", uc.ConnectionType.MYSQL, {}, read_only=False), "POST connections",
     '{"name":"n","connection_type":"MYSQL","read_only":false}'),
    (lambda c: c.list_credentials(), "GET credentials", None),
    (lambda c: c.list_credentials(uc.Purpose.PURPOSE_UNSPECIFIED, 4), "GET credentials?purpose=PURPOSE_UNSPECIFIED&max_results=4", None),
    (lambda c: c.create_credential("n", uc.Purpose.STORAGE, azure_storage_key=uc.AzureStorageKey(account_name="a", account_key="k")),
     "POST credentials", '{"name":"n","purpose":"STORAGE","azure_storage_key":{"account_name":"a","account_key":"k"}}'),
    (lambda c: c.list_external_locations(include_browse=True), "GET external-locations?include_browse=true", None),
    (lambda c: c.create_external_location("n", "s3://b", "cr", comment=""), "POST external-locations",
     '{"name":"n","url":"s3://b","credential_name":"cr","comment":""}'),
    (lambda c: c.list_secrets(), "GET secrets", None),
    (lambda c: c.create_secret("n", {"k": "v"}), "POST secrets", '{"name":"n","values":{"k":"v"}}'),
    (lambda c: c.list_tag_policies(), "GET tag-policies", None),
    (lambda c: c.create_tag_policy(uc.TagPolicy(tag_key="k")), "POST tag-policies", '{"tag_policy":{"tag_key":"k"}}'),
    (lambda c: c.list_entity_tag_assignments("tables", "c.s.t", page_token=""),
     "GET entity-tag-assignments/tables/c.s.t/tags?page_token=", None),
    (lambda c: c.get_entity_tag_assignment("tables", "c.s.t", "k"), "GET entity-tag-assignments/tables/c.s.t/tags/k", None),
    (lambda c: c.create_entity_tag_assignment(ASSIGNMENT), "POST entity-tag-assignments",
     '{"tag_assignment":{"entity_type":"tables","entity_name":"c.s.t","tag_key":"k","tag_value":""}}'),
    (lambda c: c.update_entity_tag_assignment("tables", "c.s.t", "j", ASSIGNMENT), "PATCH entity-tag-assignments/tables/c.s.t/tags/j",
     '{"entity_type":"tables","entity_name":"c.s.t","tag_key":"j",'
     '"tag_assignment":{"entity_type":"tables","entity_name":"c.s.t","tag_key":"k","tag_value":""}}'),
    (lambda c: c.delete_entity_tag_assignment("tables", "c.s.t", "k"), "DELETE entity-tag-assignments/tables/c.s.t/tags/k", None),
]


@pytest.mark.parametrize("call, target, body", ROOT_REQUESTS, ids=[row[1] for row in ROOT_REQUESTS])
def test_each_method_sends_its_request(answered, call, target, body):
    call(uc.UnityCatalogClient(answered.url))
    assert sent(answered) == (target, body or "", "application/json" if body else None)


ACCESSORS = {
    "agent", "agent_skill", "catalog", "connection", "credential", "external_location", "function", "policy",
    "provider", "recipient", "registered_model", "schema", "secret", "share", "staging_table", "table", "tag_policy",
    "volume",
}


def test_every_network_method_is_in_the_table():
    called = {row[0].__code__.co_names[0] for row in ROOT_REQUESTS}
    methods = {name for name in vars(uc.UnityCatalogClient) if not name.startswith("_")}
    assert ACCESSORS <= methods and len(methods - ACCESSORS) == 48 and called == methods - ACCESSORS


def test_results_become_objects(uc_server):
    client = uc.UnityCatalogClient(uc_server.url)
    assert isinstance(client.create_catalog("c"), uc.Catalog)
    uc_server.script(Reply.json({"tag_assignments": [{"tag_key": "a"}, {"tag_key": "b"}, {"tag_key": "c"}]}))
    page = client.list_entity_tag_assignments("t", "n", max_results=2)
    assert [a.tag_key for a in page.tag_assignments] == ["a", "b", "c"] and page.next_page_token is None


INTAKE_ERRORS = [
    (lambda c: c.create_catalog(), TypeError, "UnityCatalogClient.create_catalog() missing 1 required positional argument: 'name'"),
    (lambda c: c.create_volume("c"), TypeError,
     "UnityCatalogClient.create_volume() missing 3 required positional arguments: 'schema_name', 'name', and 'volume_type'"),
    (lambda c: c.create_table("t", "s"), TypeError,
     "UnityCatalogClient.create_table() missing 3 required positional arguments: 'catalog_name', 'table_type', and 'data_source_format'"),
    (lambda c: c.create_staging_table("t"), TypeError,
     "UnityCatalogClient.create_staging_table() missing 2 required positional arguments: 'catalog_name' and 'schema_name'"),
    (lambda c: c.create_catalog(*"abcdefg"), TypeError,
     "UnityCatalogClient.create_catalog() takes from 1 to 6 positional arguments but 7 were given"),
    (lambda c: c.create_function(1, 2), TypeError,
     "UnityCatalogClient.create_function() takes 1 positional arguments but 2 were given"),
    (lambda c: c.create_catalog("a", name="b"), TypeError, "UnityCatalogClient.create_catalog() got multiple values for argument 'name'"),
    (lambda c: c.create_catalog("a", nme="b"), TypeError, "UnityCatalogClient.create_catalog() got an unexpected keyword argument 'nme'"),
]

# (call, exception class, message, the parameter the note names)
CONVERSION_ERRORS = [
    (lambda c: c.create_catalog(5), TypeError, "'int' object is not an instance of 'str'", "name"),
    (lambda c: c.create_catalog(None), TypeError, "'None' is not an instance of 'str'", "name"),
    (lambda c: c.list_catalogs(2**31), OverflowError, "out of range integral type conversion attempted", "max_results"),
    (lambda c: c.list_catalogs(1.5), TypeError, None, "max_results"),
    (lambda c: c.list_schemas("c", include_browse=1), TypeError, "'int' object is not an instance of 'bool'", "include_browse"),
    (lambda c: c.create_volume("c", "s", "v", 2), TypeError, "'int' object is not an instance of 'VolumeType'", "volume_type"),
    (lambda c: c.create_function(None), TypeError, "'None' is not an instance of 'CreateFunction'", "function_info"),
    (lambda c: c.create_table("t", "s", "c", uc.TableType.MANAGED, uc.DataSourceFormat.DELTA, "ab"), TypeError, None, "columns"),
    (lambda c: c.create_table("t", "s", "c", uc.TableType.MANAGED, uc.DataSourceFormat.DELTA, [uc.Column(), 1]),
     TypeError, "'int' object is not an instance of 'Column'", "columns"),
    (lambda c: c.create_catalog("c", properties={"k": 1}), TypeError, "'int' object is not an instance of 'str'", "properties"),
    (lambda c: c.create_secret("n", None), TypeError, "'None' is not an instance of 'dict'", "values"),
    (lambda c: c.create_connection("n", uc.ConnectionType.MYSQL, {}, read_only=1), TypeError,
     "'int' object is not an instance of 'bool'", "read_only"),
    (lambda c: c.get_model_version("c.s.m", 2**63), OverflowError, None, "version"),
    (lambda c: c.create_agent("c", "s", "a", uc.InvocationProtocol.MCP, "e", capabilities="x"), TypeError, None, "capabilities"),
    (lambda c: c.create_catalog("\ud800"), UnicodeEncodeError, None, "name"),
]


@pytest.mark.parametrize("call, exception, message", INTAKE_ERRORS)
def test_intake_errors_send_nothing(uc_server, call, exception, message):
    with pytest.raises(exception) as raised:
        call(uc.UnityCatalogClient(uc_server.url))
    assert raised.value.args == (message,)
    assert uc_server.requests == []


@pytest.mark.parametrize("call, exception, message, parameter", CONVERSION_ERRORS)
def test_conversion_errors_name_the_parameter_and_send_nothing(uc_server, call, exception, message, parameter):
    with pytest.raises(exception) as raised:
        call(uc.UnityCatalogClient(uc_server.url))
    assert type(raised.value) is exception
    if message is not None:
        assert raised.value.args == (message,)
    assert raised.value.__notes__ == [f"while processing '{parameter}'"]
    assert uc_server.requests == []


def test_none_for_an_optional_parameter_is_left_out(answered):
    uc.UnityCatalogClient(answered.url).create_catalog("c", None, None, None, None, None)
    assert sent(answered)[1] == '{"name":"c"}'


def test_paging_follows_tokens_and_stops_at_max_results(uc_server):
    for index in range(8):
        uc_server.add("catalogs", {"name": f"c{index}"})
    uc_server.default_page_size = 3
    client = uc.UnityCatalogClient(uc_server.url)
    assert [c.name for c in client.list_catalogs()] == [f"c{index}" for index in range(8)]
    assert len(uc_server.requests) == 3
    uc_server.clear()
    # The fake server's pages hold max_results records: the first page reaches it.
    assert len(client.list_catalogs(max_results=4)) == 4 and len(uc_server.requests) == 1
    assert uc_server.requests[0].query_pairs == [("max_results", "4")]
    uc_server.clear()
    assert len(client.list_catalogs(max_results=0)) == 3 and len(uc_server.requests) == 1


def test_a_failing_later_page_returns_nothing(uc_server):
    uc_server.script(Reply.json({"catalogs": [{"name": "a"}], "next_page_token": "t"}), method="GET")
    uc_server.script(Reply.error(403, "PERMISSION_DENIED", "no"), method="GET")
    with pytest.raises(uc.PermissionDeniedError):
        uc.UnityCatalogClient(uc_server.url).list_catalogs()
    assert [request.query_pairs for request in uc_server.requests] == [[], [("page_token", "t")]]


@pytest.mark.parametrize(
    "reply, exception",
    [
        (Reply.error(404, "RESOURCE_NOT_FOUND", "m"), uc.NotFoundError),
        (Reply.error(409, "RESOURCE_ALREADY_EXISTS", "m"), uc.AlreadyExistsError),
        (Reply.error(403, "PERMISSION_DENIED", "m"), uc.PermissionDeniedError),
        (Reply.error(401, "UNAUTHENTICATED", "m"), uc.UnauthenticatedError),
        (Reply.error(400, "INVALID_PARAMETER_VALUE", "m"), uc.GenericError),
        (Reply.text("not json"), uc.GenericError),
    ],
)
def test_request_errors_reach_python_as_their_class(uc_server, reply, exception):
    uc_server.script(reply)
    with pytest.raises(exception) as raised:
        uc.UnityCatalogClient(uc_server.url).create_catalog("c")
    assert type(raised.value) is exception


def test_an_error_text_keeps_a_nul_character(uc_server):
    uc_server.script(Reply.text(b"ab\x00cd", 400))
    with pytest.raises(uc.GenericError) as raised:
        uc.UnityCatalogClient(uc_server.url).create_catalog("c")
    assert str(raised.value) == (
        "Client Error: Generic error: Client error with status 400 Bad Request: ab\x00cd\n\nDebug source:\n"
        'ClientError {\n    source: Generic {\n        source: Client {\n            status: 400,\n'
        '            body: Some(\n                "ab\\0cd",\n            ),\n        },\n    },\n}'
    )


def test_empty_and_dot_names_are_refused_before_sending(uc_server):
    client = uc.UnityCatalogClient(uc_server.url)
    for call in [lambda: client.get_model_version("", 1), lambda: client.delete_entity_tag_assignment("t", "..", "k"),
                 lambda: client.list_model_versions("."), lambda: client.list_entity_tag_assignments("", "n")]:
        with pytest.raises(uc.GenericError, match="Invalid Argument: .* cannot be"):
            call()
    assert uc_server.requests == []


def test_max_results_ends_after_the_page_that_reaches_it(uc_server):
    page = {"catalogs": [{"name": "a"}] * 4, "next_page_token": "t"}
    uc_server.script(Reply.json(page), method="GET", times=3)
    assert len(uc.UnityCatalogClient(uc_server.url).list_catalogs(max_results=5)) == 8
    assert [request.query_pairs for request in uc_server.requests] == [
        [("max_results", "5")], [("max_results", "5"), ("page_token", "t")]]
