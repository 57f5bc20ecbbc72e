"""The network methods of the resource clients: the exact request each sends, the policy
addressing rules, and what the shared method frame does for them."""

import pytest
import uc_client_py as uc
from servers.recording import Reply

from test_uc_operations import sent

# (resource client made from a UnityCatalogClient, its method call, "METHOD path?query", body or None)
RESOURCE_REQUESTS = [
    (lambda c: c.catalog("c"), lambda r: r.get(), "GET catalogs/c", None),
    (lambda c: c.catalog("c"), lambda r: r.get(True), "GET catalogs/c?include_browse=true", None),
    (lambda c: c.catalog("c"), lambda r: r.update(properties={}), "PATCH catalogs/c", '{"name":"c"}'),
    (lambda c: c.catalog("c"), lambda r: r.update("o", "", {"k": "v"}, "n"), "PATCH catalogs/c",
     '{"name":"c","owner":"o","comment":"","properties":{"k":"v"},"new_name":"n"}'),
    (lambda c: c.catalog("c"), lambda r: r.delete(False), "DELETE catalogs/c?force=false", None),
    (lambda c: c.catalog("c"), lambda r: r.list_schemas(), "GET schemas?catalog_name=c", None),
    (lambda c: c.catalog("c"), lambda r: r.create_schema("s"), "POST schemas", '{"name":"s","catalog_name":"c"}'),
    (lambda c: c.schema("c", "s"), lambda r: r.get(), "GET schemas/c.s", None),
    (lambda c: c.schema("c", "s"), lambda r: r.update(new_name="t"), "PATCH schemas/c.s", '{"full_name":"c.s","new_name":"t"}'),
    (lambda c: c.schema("c", "s"), lambda r: r.delete(True), "DELETE schemas/c.s?force=true", None),
    (lambda c: c.schema("c", "s"), lambda r: r.list_agents(2), "GET agents?catalog_name=c&schema_name=s&max_results=2", None),
    (lambda c: c.schema("c", "s"), lambda r: r.list_agent_skills(), "GET agent-skills?catalog_name=c&schema_name=s", None),
    (lambda c: c.schema("c", "s"), lambda r: r.list_functions(include_browse=False),
     "GET functions?catalog_name=c&schema_name=s&include_browse=false", None),
    (lambda c: c.schema("c", "s"), lambda r: r.list_registered_models(), "GET models?catalog_name=c&schema_name=s", None),
    (lambda c: c.schema("c", "s"), lambda r: r.list_tables(omit_username=True),
     "GET tables?catalog_name=c&schema_name=s&omit_username=true", None),
    (lambda c: c.schema("c", "s"), lambda r: r.list_volumes(), "GET volumes?catalog_name=c&schema_name=s", None),
    (lambda c: c.schema("c", "s"), lambda r: r.create_agent("a", uc.InvocationProtocol.REST, "e"), "POST agents",
     '{"catalog_name":"c","schema_name":"s","name":"a","invocation_protocol":"REST","endpoint":"e"}'),
    (lambda c: c.schema("c", "s"), lambda r: r.create_agent_skill("k", uc.AgentSkillType.EXTERNAL, license=""),
     "POST agent-skills", '{"catalog_name":"c","schema_name":"s","name":"k","agent_skill_type":"EXTERNAL","license":""}'),
    # The schema client's names are not read: the record names the function's schema.
    (lambda c: c.schema("c", "s"), lambda r: r.create_function(uc.CreateFunction(name="f")), "POST functions",
     '{"function_info":{"name":"f"}}'),
    (lambda c: c.schema("c", "s"), lambda r: r.create_registered_model("m"), "POST models",
     '{"name":"m","catalog_name":"c","schema_name":"s"}'),
    (lambda c: c.schema("c", "s"), lambda r: r.create_table("t", uc.TableType.VIEW, uc.DataSourceFormat.DELTA, view_definition=""),
     "POST tables",
     '{"name":"t","schema_name":"s","catalog_name":"c","table_type":"VIEW","data_source_format":"DELTA","view_definition":""}'),
    (lambda c: c.schema("c", "s"), lambda r: r.create_volume("v", uc.VolumeType.EXTERNAL, "s3://b"), "POST volumes",
     '{"catalog_name":"c","schema_name":"s","name":"v","volume_type":"EXTERNAL","storage_location":"s3://b"}'),
    (lambda c: c.connection("n"), lambda r: r.get(), "GET connections/n", None),
    (lambda c: c.connection("n"), lambda r: r.update(options={"a": "b"}, read_only=False, option_keys_to_remove=["x"]),
     "PATCH connections/n", '{"name":"n","options":{"a":"b"},"read_only":false,"option_keys_to_remove":["x"]}'),
    (lambda c: c.connection("n"), lambda r: r.delete(), "DELETE connections/n", None),
    (lambda c: c.credential("n"), lambda r: r.get(), "GET credentials/n", None),
    (lambda c: c.credential("n"), lambda r: r.update(force=True, aws_iam_role=uc.AwsIamRoleConfig(role_arn="arn")),
     "PATCH credentials/n", '{"name":"n","force":true,"aws_iam_role":{"role_arn":"arn"}}'),
    (lambda c: c.credential("n"), lambda r: r.delete(), "DELETE credentials/n", None),
    (lambda c: c.external_location("n"), lambda r: r.get(), "GET external-locations/n", None),
    (lambda c: c.external_location("n"), lambda r: r.update(url="s3://b", skip_validation=False), "PATCH external-locations/n",
     '{"name":"n","url":"s3://b","skip_validation":false}'),
    (lambda c: c.external_location("n"), lambda r: r.delete(force=False), "DELETE external-locations/n?force=false", None),
    (lambda c: c.recipient("r"), lambda r: r.get(), "GET recipients/r", None),
    (lambda c: c.recipient("r"), lambda r: r.update(expiration_time=-1), "PATCH recipients/r", '{"name":"r","expiration_time":"-1"}'),
    (lambda c: c.recipient("r"), lambda r: r.delete(), "DELETE recipients/r", None),
    (lambda c: c.share("sh"), lambda r: r.get(include_shared_data=True), "GET shares/sh?include_shared_data=true", None),
    (lambda c: c.share("sh"), lambda r: r.update((uc.DataObjectUpdate(action=uc.Action.ADD, data_object=uc.DataObject(name="t")),
                                                  uc.DataObjectUpdate())), "PATCH shares/sh",
     '{"name":"sh","updates":[{"action":"ADD","data_object":{"name":"t"}},{}]}'),
    (lambda c: c.share("sh"), lambda r: r.delete(), "DELETE shares/sh", None),
    (lambda c: c.share("sh"), lambda r: r.get_permissions(2, ""), "GET shares/sh/permissions?max_results=2&page_token=", None),
    (lambda c: c.share("sh"), lambda r: r.update_permissions([uc.PermissionsChange(principal="p", add=["SELECT"])], True),
     "PATCH shares/sh/permissions",
     '{"name":"sh","changes":[{"principal":"p","add":["SELECT"]}],"omit_permissions_list":true}'),
    (lambda c: c.table("c", "s", "t"), lambda r: r.get(include_browse=False, include_delta_metadata=True),
     "GET tables/c.s.t?include_delta_metadata=true&include_browse=false", None),
    (lambda c: c.table("c", "s", "t"), lambda r: r.get_table_exists(), "GET tables/c.s.t/exists", None),
    (lambda c: c.table("c", "s", "t"), lambda r: r.delete(), "DELETE tables/c.s.t", None),
    (lambda c: c.tag_policy("k"), lambda r: r.get(), "GET tag-policies/k", None),
    # The client's name addresses the policy, whatever tag key the record holds.
    (lambda c: c.tag_policy("k"), lambda r: r.update(uc.TagPolicy(tag_key="other"), ""), "PATCH tag-policies/k",
     '{"tag_key":"k","tag_policy":{"tag_key":"other"},"update_mask":""}'),
    (lambda c: c.tag_policy("k"), lambda r: r.delete(), "DELETE tag-policies/k", None),
    (lambda c: c.volume("c", "s", "v"), lambda r: r.get(False), "GET volumes/c.s.v?include_browse=false", None),
    (lambda c: c.volume("c", "s", "v"), lambda r: r.update(), "PATCH volumes/c.s.v", '{"name":"c.s.v"}'),
    (lambda c: c.volume("c", "s", "v"), lambda r: r.delete(), "DELETE volumes/c.s.v", None),
    (lambda c: c.agent_skill("c", "s", "k"), lambda r: r.get(), "GET agent-skills/c.s.k", None),
    (lambda c: c.agent_skill("c", "s", "k"), lambda r: r.update(allowed_tools=[], owner="o"), "PATCH agent-skills/c.s.k",
     '{"name":"c.s.k","owner":"o"}'),
    (lambda c: c.agent_skill("c", "s", "k"), lambda r: r.delete(), "DELETE agent-skills/c.s.k", None),
    (lambda c: c.agent("c", "s", "a"), lambda r: r.get(True), "GET agents/c.s.a?include_browse=true", None),
    (lambda c: c.agent("c", "s", "a"), lambda r: r.update(invocation_protocol=uc.InvocationProtocol.A2A, capabilities=("x",)),
     "PATCH agents/c.s.a", '{"name":"c.s.a","invocation_protocol":"A2A","capabilities":["x"]}'),
    (lambda c: c.agent("c", "s", "a"), lambda r: r.delete(), "DELETE agents/c.s.a", None),
    (lambda c: c.function("c", "s", "f"), lambda r: r.get(), "GET functions/c.s.f", None),
    (lambda c: c.function("c", "s", "f"), lambda r: r.update(), "PATCH functions/c.s.f", '{"name":"c.s.f"}'),
    (lambda c: c.function("c", "s", "f"), lambda r: r.delete(True), "DELETE functions/c.s.f?force=true", None),
    (lambda c: c.provider("p"), lambda r: r.get(), "GET providers/p", None),
    (lambda c: c.provider("p"), lambda r: r.update(comment="c", recipient_profile_str="{}", properties={"a": "b"}),
     "PATCH providers/p", '{"name":"p","comment":"c","recipient_profile_str":"{}","properties":{"a":"b"}}'),
    (lambda c: c.provider("p"), lambda r: r.delete(), "DELETE providers/p", None),
    (lambda c: c.registered_model("c", "s", "m"), lambda r: r.get(), "GET models/c.s.m", None),
    (lambda c: c.registered_model("c", "s", "m"), lambda r: r.update(new_name="n"), "PATCH models/c.s.m",
     '{"full_name":"c.s.m","new_name":"n"}'),
    (lambda c: c.registered_model("c", "s", "m"), lambda r: r.delete(False), "DELETE models/c.s.m?force=false", None),
    (lambda c: c.secret("n"), lambda r: r.get(), "GET secrets/n", None),
    (lambda c: c.secret("n"), lambda r: r.update_secret({"k": "v"}, "c"), "PUT secrets/n",
     '{"name":"n","values":{"k":"v"},"comment":"c"}'),
    (lambda c: c.secret("n"), lambda r: r.delete(), "DELETE secrets/n", None),
    (lambda c: c.policy("p"), lambda r: r.create_policy(uc.PolicyInfo(on_securable_type="table", on_securable_fullname="c.s.t")),
     "POST policies/table/c.s.t",
     '{"on_securable_type":"table","on_securable_fullname":"c.s.t",'
     '"policy_info":{"on_securable_type":"table","on_securable_fullname":"c.s.t"}}'),
    (lambda c: c.policy("table/c.s.t/p"), lambda r: r.get(), "GET policies/table/c.s.t/p", None),
    (lambda c: c.policy("p"), lambda r: r.update(uc.PolicyInfo(on_securable_type="schema", on_securable_fullname="c.s"), ""),
     "PATCH policies/schema/c.s/p",
     '{"on_securable_type":"schema","on_securable_fullname":"c.s","name":"p",'
     '"policy_info":{"on_securable_type":"schema","on_securable_fullname":"c.s"},"update_mask":""}'),
    (lambda c: c.policy("catalog/a/b/p"), lambda r: r.delete(), "DELETE policies/catalog/a%2Fb/p", None),
]


@pytest.fixture
def answered(uc_server):
    uc_server.script(Reply.json({}), times=None)
    return uc_server


@pytest.mark.parametrize("make, call, target, body", RESOURCE_REQUESTS, ids=[row[2] for row in RESOURCE_REQUESTS])
def test_each_method_sends_its_request(answered, make, call, target, body):
    call(make(uc.UnityCatalogClient(answered.url)))
    assert sent(answered) == (target, body or "", "application/json" if body else None)


RESOURCE_ACCESSORS = {
    "CatalogClient": {"schema"},
    "SchemaClient": {"agent", "agent_skill", "function", "registered_model", "table", "volume"},
}


def test_every_network_method_is_in_the_table():
    client = uc.UnityCatalogClient("http://h/")
    called = {(type(make(client)).__name__, call.__code__.co_names[0]) for make, call, _, _ in RESOURCE_REQUESTS}
    network = {
        (name, method)
        for name in uc.__all__[:20]
        if name not in ("UnityCatalogClient", "TemporaryCredentialClient")
        for method in vars(getattr(uc, name))
        if not method.startswith("_") and method not in RESOURCE_ACCESSORS.get(name, ())
    }
    assert len(network) == 68 and called == network


def test_results(uc_server):
    client = uc.UnityCatalogClient(uc_server.url)
    client.create_catalog("c")
    assert isinstance(client.catalog("c").get(), uc.Catalog)
    uc_server.script(Reply.text("not json at all"), method="DELETE")
    assert client.catalog("c").delete() is None  # the reply body is not read
    uc_server.add("tables", {"catalog_name": "c", "schema_name": "s", "name": "t"})
    assert client.table("c", "s", "t").get_table_exists().table_exists is True
    uc_server.script(Reply.json({}), method="GET")
    assert client.table("c", "s", "x").get_table_exists().table_exists is False
    uc_server.script(Reply.error(404, "RESOURCE_NOT_FOUND", "m"), method="GET")
    with pytest.raises(uc.NotFoundError):
        client.table("c", "s", "t").get_table_exists()
    uc_server.script(Reply.json({"privilege_assignments": [{"principal": "p"}], "next_page_token": "n"}))
    page = client.share("sh").get_permissions()
    assert page.next_page_token == "n" and len(uc_server.requests) == 7


@pytest.mark.parametrize(
    "name, call, missing",
    [
        ("p", lambda r: r.get(), "securable type"),
        ("p", lambda r: r.delete(), "securable type"),
        ("p", lambda r: r.create_policy(uc.PolicyInfo(on_securable_type="table")), "securable full name"),
        ("a/p", lambda r: r.update(uc.PolicyInfo()), "securable type"),
    ],
)
def test_a_policy_without_its_securable_is_refused(uc_server, name, call, missing):
    with pytest.raises(uc.GenericError) as raised:
        call(uc.UnityCatalogClient(uc_server.url).policy(name))
    assert str(raised.value).startswith(
        f"Invalid Argument: the policy's {missing} is empty: set it in the PolicyInfo, or name the policy "
        '"<securable type>/<securable full name>/<policy name>"')
    assert uc_server.requests == []


def test_policy_record_texts_win_over_the_qualified_name(answered):
    policy = uc.UnityCatalogClient(answered.url).policy("table/c.s.t/p")
    policy.update(uc.PolicyInfo(on_securable_fullname="c.s.u"))
    assert sent(answered)[0] == "PATCH policies/table/c.s.u/p"
    with pytest.raises(TypeError) as raised:
        policy.create_policy(None)
    assert raised.value.args == ("'None' is not an instance of 'PolicyInfo'",)
    assert raised.value.__notes__ == ["while processing 'policy_info'"]


@pytest.mark.parametrize(
    "call, exception, message, parameter",
    [
        (lambda c: c.catalog("c").delete(1), TypeError, "'int' object is not an instance of 'bool'", "force"),
        (lambda c: c.catalog("c").list_schemas(2**31), OverflowError, "out of range integral type conversion attempted",
         "max_results"),
        (lambda c: c.secret("n").update_secret(None), TypeError, "'None' is not an instance of 'dict'", "values"),
        (lambda c: c.agent("c", "s", "a").update(invocation_protocol=1), TypeError,
         "'int' object is not an instance of 'InvocationProtocol'", "invocation_protocol"),
        (lambda c: c.credential("n").update(aws_iam_role=uc.AzureStorageKey()), TypeError,
         "'AzureStorageKey' object is not an instance of 'AwsIamRoleConfig'", "aws_iam_role"),
        (lambda c: c.share("s").update(uc.DataObjectUpdate()), TypeError, None, "updates"),
        (lambda c: c.agent_skill("c", "s", "k").update(allowed_tools="x"), TypeError, None, "allowed_tools"),
        (lambda c: c.schema("c", "s").create_function(uc.Function()), TypeError,
         "'Function' object is not an instance of 'CreateFunction'", "function_info"),
    ],
)
def test_conversion_errors_send_nothing(uc_server, call, exception, message, parameter):
    with pytest.raises(exception) as raised:
        call(uc.UnityCatalogClient(uc_server.url))
    if message is not None:
        assert raised.value.args == (message,)
    assert raised.value.__notes__ == [f"while processing '{parameter}'"]
    assert uc_server.requests == []


def test_intake_errors(uc_server):
    client = uc.UnityCatalogClient(uc_server.url)
    with pytest.raises(TypeError) as raised:
        client.tag_policy("k").update()
    assert raised.value.args == ("TagPolicyClient.update() missing 1 required positional argument: 'tag_policy'",)
    with pytest.raises(TypeError):
        client.secret("n").get(1)  # takes no arguments
    with pytest.raises(TypeError) as raised:
        client.schema("c", "s").create_volume("v")
    assert raised.value.args == ("SchemaClient.create_volume() missing 1 required positional argument: 'volume_type'",)
    assert uc_server.requests == []


def test_empty_names_are_refused(uc_server):
    client = uc.UnityCatalogClient(uc_server.url)
    for call in [lambda: client.share("").delete(), lambda: client.catalog("..").get(), lambda: client.secret(".").delete()]:
        with pytest.raises(uc.GenericError, match="cannot be"):
            call()
    assert uc_server.requests == []
