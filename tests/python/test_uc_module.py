"""The uc_client_py module: its items, exceptions, runtime and fork guard, root clients,
parse_uc_url, TemporaryCredentialClient and the accessors of the resource clients."""

import subprocess
import sys
import textwrap

import pytest
import uc_client_py as uc
from servers.recording import Reply

import bramblecrest_client_py

CLIENT_CLASSES = [
    "CatalogClient", "ConnectionClient", "CredentialClient", "ExternalLocationClient", "RecipientClient",
    "SchemaClient", "ShareClient", "StagingTableClient", "TableClient", "TagPolicyClient",
    "TemporaryCredentialClient", "UnityCatalogClient", "VolumeClient", "AgentSkillClient", "AgentClient",
    "FunctionClient", "PolicyClient", "ProviderClient", "RegisteredModelClient", "SecretClient",
]
EXCEPTIONS = [
    "AlreadyExistsError", "GenericError", "InternalServerError", "InvalidParameterError", "NotFoundError",
    "PermissionDeniedError", "RequestLimitError", "ServiceUnavailableError", "UnauthenticatedError",
    "UnityCatalogError",
]
RESOURCE_CLASSES = [name for name in CLIENT_CLASSES if name not in ("TemporaryCredentialClient", "UnityCatalogClient")]
TOKEN = "tok-s3cr3t"


def run_script(script, *arguments):
    """Runs `script` in a fresh interpreter; its standard output."""
    finished = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(script), *arguments], capture_output=True, text=True, timeout=60
    )
    assert finished.returncode == 0, finished.stderr
    return finished.stdout


def test_module_items_in_registration_order():
    assert uc.__all__[:20] == CLIENT_CLASSES
    assert uc.__all__[20:30] == EXCEPTIONS
    assert uc.__all__[30] == "parse_uc_url"
    records = uc.__all__[31:]
    assert len(records) == 78 and records == sorted(records, key=str.encode) and records[-1] == "VolumeType"
    assert all(hasattr(uc, name) for name in uc.__all__)
    assert uc.__doc__ == "Standalone extension module and embeddable low-level UC surface."


def test_classes_are_the_same_through_the_package_entry():
    for name in ["UnityCatalogClient", "TableClient", "UnityCatalogError", "NotFoundError", "Catalog"]:
        assert getattr(bramblecrest_client_py.uc_client_py, name) is getattr(uc, name)


def test_client_classes():
    assert uc.TemporaryCredentialClient.__module__ == "uc_client_py"
    assert uc.TemporaryCredentialClient.__doc__.startswith("Client for vending short-lived credentials")
    assert uc.UnityCatalogClient.__module__ == "builtins"
    assert uc.UnityCatalogClient.__text_signature__ == "(base_url, token=None)"
    for name in RESOURCE_CLASSES:
        cls = getattr(uc, name)
        assert cls.__module__ == "builtins" and cls.__doc__ is None
        with pytest.raises(TypeError):
            cls()
    for name in CLIENT_CLASSES:
        with pytest.raises(TypeError):
            type("Sub", (getattr(uc, name),), {})
    assert not [m for m in dir(uc.StagingTableClient) if not m.startswith("__")]


def test_exception_classes():
    for name in EXCEPTIONS:
        cls = getattr(uc, name)
        assert cls.__module__ == "uc_client_py" and issubclass(cls, Exception)
        assert name == "UnityCatalogError" or cls.__bases__ == (uc.UnityCatalogError,)
    assert uc.NotFoundError.__doc__ == "Raised when a requested resource does not exist (RESOURCE_NOT_FOUND)."


@pytest.mark.parametrize(
    "code, exception, message",
    [
        ("INVALID_PARAMETER_VALUE", uc.InvalidParameterError, "Invalid parameter: m"),
        ("UNAUTHENTICATED", uc.UnauthenticatedError, "Unauthenticated: m"),
        ("PERMISSION_DENIED", uc.PermissionDeniedError, "Permission denied: m"),
        ("RESOURCE_NOT_FOUND", uc.NotFoundError, "Resource not found: m"),
        ("RESOURCE_ALREADY_EXISTS", uc.AlreadyExistsError, "Resource already exists: m"),
        ("REQUEST_LIMIT_EXCEEDED", uc.RequestLimitError, "Request limit exceeded: m"),
        ("INTERNAL_ERROR", uc.InternalServerError, "Internal server error: m"),
        ("TEMPORARILY_UNAVAILABLE", uc.ServiceUnavailableError, "Temporarily unavailable: m"),
        ("TEAPOT", uc.GenericError, "API error 418: [TEAPOT] m"),
    ],
)
def test_each_error_code_raises_its_class(uc_server, code, exception, message):
    uc_server.script(Reply.error(418 if code == "TEAPOT" else 400, code, "m"), times=None)
    client = uc.TemporaryCredentialClient(uc_server.url, token=TOKEN)
    with pytest.raises(exception) as raised:
        client.temporary_path_credential("s3://bucket/x", "read")
    assert str(raised.value) == message
    assert type(raised.value) is exception


def test_other_errors_carry_the_debug_source_and_never_the_token(uc_server):
    uc_server.script(Reply.dropped(), times=None)
    client = uc.UnityCatalogClient(uc_server.url, token=TOKEN)
    with pytest.raises(uc.GenericError) as raised:
        client.create_catalog("c")
    text = str(raised.value)
    assert text.startswith("Client Error: ") and "\n\nDebug source:\nClientError {\n    " in text
    assert TOKEN not in text and "authorization" not in text.lower()
    with pytest.raises(uc.GenericError) as raised:
        uc.UnityCatalogClient(uc_server.url, token=TOKEN).catalog("").get()
    assert str(raised.value) == (
        'Common Error: Invalid Argument: name cannot be "" in a request path\n\nDebug source:\nCommon {\n'
        '    source: InvalidArgument(\n        "name cannot be \\"\\" in a request path",\n    ),\n}'
    )


@pytest.mark.parametrize(
    "base, path",
    [
        ("{}", "/api/2.1/unity-catalog/catalogs"),
        ("{}unity", "/api/2.1/unity-catalog/unity/catalogs"),
        ("{}unity/?q=1", "/api/2.1/unity-catalog/unity/catalogs"),
    ],
)
def test_root_client_base_url(uc_server, base, path):
    try:
        uc.UnityCatalogClient(base.format(uc_server.url)).list_catalogs()
    except uc.NotFoundError:
        pass  # the server serves only its own base path
    request = uc_server.requests[-1]
    assert request.path == path and request.header("authorization") is None


def test_root_client_token_and_refused_urls(uc_server):
    uc.UnityCatalogClient(uc_server.url, "").list_catalogs()
    assert uc_server.requests[-1].header("authorization") == "Bearer "
    with pytest.raises(ValueError, match="^relative URL without a base$"):
        uc.UnityCatalogClient("127.0.0.1:8080")
    with pytest.raises(ValueError, match="^invalid port number$"):
        uc.UnityCatalogClient("http://h:99999/")
    # A host name and a port read as a scheme: the URL parses, and joining a path to it fails.
    with pytest.raises(uc.GenericError, match="^Malformed url: "):
        uc.UnityCatalogClient("localhost:8080").list_catalogs()
    with pytest.raises(TypeError) as raised:
        uc.UnityCatalogClient(None)
    assert raised.value.__notes__ == ["while processing 'base_url'"]
    assert uc.UnityCatalogClient("http://h") is not uc.UnityCatalogClient("http://h")


@pytest.mark.parametrize(
    "url, expected",
    [
        ("uc:///Volumes/c/s/v", ("volume", {"catalog": "c", "schema": "s", "volume": "v", "path": ""})),
        ("uc:///Volumes/c/s/v/a/b.txt", ("volume", {"catalog": "c", "schema": "s", "volume": "v", "path": "a/b.txt"})),
        ("uc:///Tables/c/s/t", ("table", {"catalog": "c", "schema": "s", "table": "t"})),
        ("s3://bucket/key", ("path", {"url": "s3://bucket/key"})),
    ],
)
def test_parse_uc_url(url, expected):
    assert uc.parse_uc_url(url) == expected


def test_parse_uc_url_refusals():
    with pytest.raises(uc.UnityCatalogError) as raised:
        uc.parse_uc_url("ftp://x/y")
    assert type(raised.value) is uc.GenericError
    assert str(raised.value).startswith("Invalid Argument: unsupported URL scheme `ftp`")
    assert "\n\nDebug source:\nInvalidArgument(\n    " in str(raised.value)


@pytest.mark.parametrize(
    "arguments, keywords, message",
    [
        ((), {}, "parse_uc_url() missing 1 required positional argument: 'url'"),
        (("uc:///Tables/c/s/t", "x"), {}, "parse_uc_url() takes 1 positional arguments but 2 were given"),
        ((), {"url": "uc:///Tables/c/s/t"}, "parse_uc_url() got an unexpected keyword argument 'url'"),
        (("uc:///Tables/c/s/t",), {"url": "x"}, "parse_uc_url() got an unexpected keyword argument 'url'"),
    ],
)
def test_parse_uc_url_binding_errors(arguments, keywords, message):
    with pytest.raises(TypeError) as raised:
        uc.parse_uc_url(*arguments, **keywords)
    assert str(raised.value) == message


def test_parse_uc_url_takes_only_a_str():
    with pytest.raises(TypeError) as raised:
        uc.parse_uc_url(b"uc:///Tables/c/s/t")
    assert str(raised.value) == "'bytes' object is not an instance of 'str'"
    assert raised.value.__notes__ == ["while processing 'url'"]
    assert uc.parse_uc_url.__text_signature__ == "(url, /)"
    assert uc.parse_uc_url.__doc__.startswith("Parse a Unity Catalog URL into a `(kind, payload)` tuple.\n\n")
    assert "- ``\"table\"`` \u2014 `catalog`, `schema`, `table`\n" in uc.parse_uc_url.__doc__


CREDENTIAL = {"expiration_time": "5", "url": "s3://b/k", "aws_temp_credentials": {"access_key_id": "a"}}
TABLE_ID = "0A1B2C3D-0000-4000-8000-00000000ABCD"


@pytest.mark.parametrize(
    "method, arguments, operation_text, sent",
    [
        ("temporary_path_credential", ["s3://b/k"], "read", "PATH_READ"),
        ("temporary_path_credential", ["s3://b/k"], "Read_Write", "PATH_READ_WRITE"),
        ("temporary_path_credential", ["s3://b/k"], "CREATE_TABLE", "PATH_CREATE_TABLE"),
        ("temporary_table_credential", ["c.s.t"], "READ", "READ"),
        ("temporary_table_credential", ["c.s.t"], "read_write", "READ_WRITE"),
        ("temporary_volume_credential", ["c.s.v"], "read", "READ_VOLUME"),
        ("temporary_volume_credential", ["c.s.v"], "Write", "WRITE_VOLUME"),
        ("temporary_volume_credential", ["c.s.v"], "read_write", "WRITE_VOLUME"),
        ("temporary_model_version_credential", ["c.s.m", 3], "read", "READ_MODEL_VERSION"),
        ("temporary_model_version_credential", ["c.s.m", True], "WRITE", "READ_WRITE_MODEL_VERSION"),
    ],
)
def test_temporary_credential_operations(uc_server, method, arguments, operation_text, sent):
    uc_server.add("tables", {"catalog_name": "c", "schema_name": "s", "name": "t", "table_id": TABLE_ID})
    uc_server.add("volumes", {"catalog_name": "c", "schema_name": "s", "name": "v", "volume_id": TABLE_ID})
    uc_server.script(Reply.json({"version": 3}), method="GET", path="models/c.s.m/versions/3")
    uc_server.script(Reply.json({"version": 1}), method="GET", path="models/c.s.m/versions/1")
    uc_server.script(Reply.json(CREDENTIAL), method="POST")
    result = getattr(uc.TemporaryCredentialClient(uc_server.url), method)(*arguments, operation_text)
    assert uc_server.requests[-1].json()["operation"] == sent
    if method == "temporary_model_version_credential":
        assert isinstance(result, uc.TemporaryCredential)
        return
    credential, text = result
    assert isinstance(credential, uc.TemporaryCredential) and credential.url == "s3://b/k"
    assert text == ("s3://b/k" if method == "temporary_path_credential" else TABLE_ID.lower())


@pytest.mark.parametrize(
    "method, arguments, operation_text, message",
    [
        ("temporary_table_credential", ["c.s.t"], "WRITE", "Invalid operation: WRITE. Must be 'read' or 'read_write'"),
        ("temporary_table_credential", ["c.s.t"], "create_table", "Invalid operation: create_table. Must be"),
        ("temporary_path_credential", ["s3://b/k"], " read", "Invalid operation:  read. Must be 'read', 'read_write', or 'create_table'"),
        ("temporary_volume_credential", ["c.s.v"], "", "Invalid operation: . Must be 'read' or 'read_write'"),
        ("temporary_model_version_credential", ["c.s.m", 1], "readwrite", "Invalid operation: readwrite."),
    ],
)
def test_refused_operation_texts_send_nothing(uc_server, method, arguments, operation_text, message):
    with pytest.raises(uc.GenericError) as raised:
        getattr(uc.TemporaryCredentialClient(uc_server.url), method)(*arguments, operation_text)
    assert str(raised.value).startswith("Invalid Argument: " + message)
    assert uc_server.requests == []


def test_temporary_credential_argument_errors(uc_server):
    client = uc.TemporaryCredentialClient(uc_server.url)
    with pytest.raises(OverflowError) as raised:
        client.temporary_model_version_credential("c.s.m", 2**63, "read")
    assert raised.value.__notes__ == ["while processing 'version'"]
    with pytest.raises(uc.GenericError, match="full_name must be a three-level catalog.schema.model name"):
        client.temporary_model_version_credential("c.s", 1, "read")
    uc_server.script(Reply.json(CREDENTIAL), method="POST")
    client.temporary_path_credential("s3://b/k", "read", dry_run=False)
    assert uc_server.requests[-1].json()["dry_run"] is False
    assert uc_server.requests == uc_server.requests[-1:]


# (accessor calls, the (catalog_name, schema_name) query a table listing of the resulting schema sends)
@pytest.mark.parametrize(
    "make, catalog, schema",
    [
        (lambda c: c.schema("a.b", "c"), "a", "b.c"),
        (lambda c: c.schema("main", "x.y"), "main", "x.y"),
        (lambda c: c.catalog("a.b").schema("c"), "a.b", "c"),
        (lambda c: c.schema("", ""), "", ""),
    ],
)
def test_schema_accessors_split_names(uc_server, make, catalog, schema):
    make(uc.UnityCatalogClient(uc_server.url)).list_tables()
    assert uc_server.requests[-1].query_pairs == [("catalog_name", catalog), ("schema_name", schema)]


@pytest.mark.parametrize(
    "make, path",
    [
        (lambda c: c.table("main", "default", "a.b"), "tables/main.default.a.b"),
        (lambda c: c.table("a.b", "c", "d"), "tables/a.b.c.d"),
        (lambda c: c.schema("a.b", "c").table("d"), "tables/a.b.c.d"),
        (lambda c: c.table(catalog_name="c", schema_name="s", table_name="t"), "tables/c.s.t"),
        (lambda c: c.schema(catalog_name="c", schema_name="s").volume("v"), "volumes/c.s.v"),
    ],
)
def test_three_name_accessors_send_the_joined_full_name(uc_server, make, path):
    with pytest.raises(uc.NotFoundError):
        make(uc.UnityCatalogClient(uc_server.url)).delete()
    assert uc_server.requests[-1].path == "/api/2.1/unity-catalog/" + path


def test_accessor_argument_errors_and_identity():
    client = uc.UnityCatalogClient("http://unreachable.invalid/")
    with pytest.raises(TypeError, match=r"UnityCatalogClient.table\(\) missing 1 required positional argument: 'table_name'"):
        client.table("a", "b")
    with pytest.raises(TypeError) as raised:
        client.table("a", 1, "c")
    assert raised.value.args == ("'int' object is not an instance of 'str'",)
    assert raised.value.__notes__ == ["while processing 'schema_name'"]
    with pytest.raises(TypeError) as raised:
        client.catalog(None)
    assert raised.value.args == ("'None' is not an instance of 'str'",)
    first, second = client.table("a", "b", "c"), client.table("a", "b", "c")
    assert first is not second and first != second
    assert isinstance(client.share(""), uc.ShareClient)
    schema = client.catalog("c").schema("s")
    del client
    assert isinstance(schema.table("t"), uc.TableClient)


RUNTIME_THREADS = """
import os
def runtime_threads():
    count = 0
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/comm") as comm:
                count += comm.read().startswith("bcc-io")
        except FileNotFoundError:  # the thread ended meanwhile
            pass
    return count
"""


def test_fork_guard(uc_server):
    script = RUNTIME_THREADS + """
import sys, uc_client_py as uc
client = uc.UnityCatalogClient(sys.argv[1])
client.table("c", "s", "t"); uc.parse_uc_url("uc:///Tables/c/s/t")
print("threads before a call:", runtime_threads(), flush=True)  # not left buffered for a child
pid = os.fork()
if pid == 0:  # forked before any call: the child works
    print("early child:", client.list_catalogs()); sys.stdout.flush(); os._exit(0)
os.waitpid(pid, 0)
client.list_catalogs()
pid = os.fork()
if pid == 0:
    try:
        client.list_catalogs()
    except BaseException as failure:
        print("late child:", type(failure).__name__, str(failure).split(" - ")[0])
        print("names both ids:", str(os.getpid()) in str(failure) and str(os.getppid()) in str(failure))
        print("advice:", str(failure).endswith("make sure to use the `spawn` or `forkserver` mode."))
    sys.stdout.flush(); os._exit(0)
os.waitpid(pid, 0)
print("parent:", client.list_catalogs())
"""
    assert run_script(script, uc_server.url).splitlines() == [
        "threads before a call: 0",
        "early child: []",
        "late child: PanicException Forked process detected",
        "names both ids: True",
        "advice: True",
        "parent: []",
    ]
    assert [request.method for request in uc_server.requests] == ["GET"] * 3


def test_concurrent_first_calls_share_one_runtime(uc_server):
    script = RUNTIME_THREADS + """
import sys, threading, uc_client_py as uc
client = uc.UnityCatalogClient(sys.argv[1])
barrier = threading.Barrier(8)
results = []
def call():
    barrier.wait()
    results.append(client.list_catalogs())
threads = [threading.Thread(target=call) for _ in range(8)]
for thread in threads: thread.start()
for thread in threads: thread.join()
print(len(results), runtime_threads() > 0)
"""
    assert run_script(script, uc_server.url).split() == ["8", "True"]


def test_a_runtime_that_cannot_be_built_raises_value_error_and_is_built_later(uc_server):
    script = RUNTIME_THREADS + """
import resource, sys, uc_client_py as uc
client = uc.UnityCatalogClient(sys.argv[1])
free = os.open(os.devnull, os.O_RDONLY)  # the lowest free descriptor
os.close(free)
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (free, hard))  # no descriptor can be opened
try:
    client.list_catalogs()
except ValueError as failure:
    print("first:", str(failure).split(": ")[0], isinstance(failure, uc.UnityCatalogError))
resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
print("then:", client.list_catalogs(), runtime_threads() > 0)
"""
    assert run_script(script, uc_server.url).splitlines() == [
        "first: Failed to create the async runtime False",
        "then: [] True",
    ]
    assert len(uc_server.requests) == 1
