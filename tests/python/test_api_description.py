"""The API description records exported by the installed library: their byte layout, and
their agreement with the live modules, classes and text signatures."""

import ctypes
import inspect
import json
import subprocess
import types

import pytest

import bramblecrest_client_py
import bramblecrest_control_plane_client_py as cp
import file_service_client_py as fs
import uc_client_py as uc

PREFIX = "BCC_API_DESCRIPTION_"
MODULES = {
    "bramblecrest_client_py": bramblecrest_client_py,
    "file_service_client_py": fs,
    "bramblecrest_control_plane_client_py": bramblecrest_client_py.bramblecrest_control_plane_client_py,
    "uc_client_py": bramblecrest_client_py.uc_client_py,
}


def exported_symbols(path):
    """(name, type letter, size) of every defined dynamic symbol of the file."""
    listing = subprocess.run(
        ["nm", "-D", "--defined-only", "-S", path], capture_output=True, text=True, check=True
    ).stdout
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 4:
            yield fields[3], fields[2], int(fields[1], 16)
        elif len(fields) == 3:  # no size: functions and markers
            yield fields[2], fields[1], 0


@pytest.fixture(scope="module")
def symbols():
    return list(exported_symbols(bramblecrest_client_py.__file__))


@pytest.fixture(scope="module")
def raw_records(symbols):
    """Symbol name -> the record's bytes, read from the library the interpreter has loaded."""
    library = ctypes.CDLL(bramblecrest_client_py.__file__)
    return {
        name: bytes((ctypes.c_ubyte * size).in_dll(library, name))
        for name, _, size in symbols
        if name.startswith(PREFIX)
    }


@pytest.fixture(scope="module")
def records(raw_records):
    return {name: json.loads(raw[4:].decode("utf-8")) for name, raw in raw_records.items()}


def of_kind(records, kind, **match):
    return [r for r in records.values() if r["kind"] == kind and all(r.get(k) == v for k, v in match.items())]


def test_records_are_read_only_data_holding_their_length_then_json(symbols, raw_records):
    types_of = {name: letter for name, letter, _ in symbols}
    assert raw_records
    for name, raw in raw_records.items():
        assert types_of[name] == "R", name
        assert int.from_bytes(raw[:4], "little") == len(raw) - 4, name
        record = json.loads(raw[4:].decode("utf-8"))
        assert record["kind"] in {"module", "class", "function", "attribute"}, name
    init_functions = sorted(name for name, letter, _ in symbols if name.startswith("PyInit_") and letter == "T")
    assert init_functions == [f"PyInit_{name}" for name in sorted(MODULES)]


def test_the_library_exports_nothing_but_its_init_functions_and_records(symbols):
    # Nothing else, weak or unique C++ library symbols included, that another extension could bind to.
    others = [(name, letter) for name, letter, _ in symbols
              if not ((name.startswith("PyInit_") and letter == "T") or (name.startswith(PREFIX) and letter == "R"))]
    assert others == []


def test_module_records_list_the_registered_names(records):
    modules = of_kind(records, "module")
    assert sorted(m["name"] for m in modules) == sorted(MODULES)
    for record in modules:
        assert record["members"] == getattr(MODULES[record["name"]], "__all__", []), record["name"]


def test_package_entry_describes_its_submodules_as_attributes(records):
    attributes = [a for a in of_kind(records, "attribute") if "class" not in a]
    assert sorted((a["module"], a["name"], a["annotation"]) for a in attributes) == sorted(
        ("bramblecrest_client_py", name, "types.ModuleType") for name in bramblecrest_client_py.__all__
    )
    for name in bramblecrest_client_py.__all__:
        assert isinstance(getattr(bramblecrest_client_py, name), types.ModuleType)


def live_members(cls):
    """The described members of a class: its special methods among `__new__`, `__repr__` and
    `__eq__` (and for an enumeration class `__int__` and `__ne__`), its methods and its
    properties."""
    members = vars(cls)
    special = {name for name in ("__new__", "__repr__", "__eq__") if name in members}
    if "__int__" in members:
        special |= {"__int__", "__ne__"}
    methods = {name for name, value in members.items() if isinstance(value, types.MethodDescriptorType)}
    properties = {name for name, value in members.items() if isinstance(value, types.GetSetDescriptorType)}
    return special | methods, properties


@pytest.mark.parametrize(
    "module, name", [(module, name) for module in (fs, cp, uc) for name in module.__all__]
)
def test_every_class_and_member_of_a_module_is_described(records, module, name):
    cls = getattr(module, name)
    if isinstance(cls, types.BuiltinFunctionType):
        (function,) = of_kind(records, "function", module=module.__name__, name=name)
        assert "class" not in function or not function["class"]
        return
    (record,) = of_kind(records, "class", module=module.__name__, name=name)
    functions = of_kind(records, "function", module=module.__name__, **{"class": name})
    attributes = of_kind(records, "attribute", module=module.__name__, **{"class": name})
    values = [key for key, value in vars(cls).items() if type(value) is cls]
    assert sorted((a["name"], a["annotation"]) for a in attributes) == sorted(
        (value, f"typing.Final[{name}]") for value in values
    )
    if issubclass(cls, BaseException):
        assert record["bases"] == [base.__name__ for base in cls.__bases__]
        assert record["decorators"] == []
        assert functions == []
        return
    assert record["bases"] == []
    assert record["decorators"] == ["typing.final"]
    callables, properties = live_members(cls)
    assert {f["name"] for f in functions if not f["decorators"]} == callables
    getters = {f["name"] for f in functions if f["decorators"] == ["property"]}
    setters = {f["name"] for f in functions if f["decorators"] == [f"{f['name']}.setter"]}
    assert getters == properties and setters <= getters
    assert len(functions) == len(callables) + len(getters) + len(setters)


# The records of the request and reply classes that each module describes without registering
# them, 141 in all: Unity Catalog requests and list pages, control-plane requests and list pages.
UNREGISTERED_COUNTS = {fs: 0, cp: 14 + 4 + 4, uc: 102 + 17}


@pytest.mark.parametrize("module, count", UNREGISTERED_COUNTS.items())
def test_request_and_reply_classes_are_described_in_full_but_not_registered(records, module, count):
    classes = {r["name"] for r in of_kind(records, "class", module=module.__name__)} - set(module.__all__)
    assert len(classes) == count
    for name in classes:
        assert name.endswith(("Request", "Response")) and not hasattr(module, name), name
        functions = of_kind(records, "function", module=module.__name__, **{"class": name})
        (constructor,) = [f for f in functions if f["name"] == "__new__"]
        fields = [p["name"] for p in constructor["parameters"][1:]]
        assert all(p.get("default") == "None" for p in constructor["parameters"][1:]), name
        described = sorted((f["name"], tuple(f["decorators"])) for f in functions)
        assert described == sorted(
            [("__new__", ()), ("__repr__", ()), ("__eq__", ())]
            + [(field, ("property",)) for field in fields]
            + [(field, (f"{field}.setter",)) for field in fields]
        ), name


def signature_of(parameters):
    return [(p["name"], p["kind"], p.get("default")) for p in parameters]


def live_signature(function):
    return [
        (p.name, p.kind.name.lower(), None if p.default is inspect.Parameter.empty else repr(p.default))
        if p.default is not Ellipsis
        else (p.name, p.kind.name.lower(), "...")
        for p in inspect.signature(function).parameters.values()
    ]


@pytest.mark.parametrize(
    "module, count", [(fs, 17 + 2 * 9), (cp, 26 + 2 + 1 + 1 + 17 + 10), (uc, 52 + 2 + 145 + 1)]
)
def test_constructor_and_method_parameters_match_the_text_signatures(records, module, count):
    checked = 0
    for record in of_kind(records, "function", module=module.__name__):
        if not record.get("class"):  # a module function
            assert signature_of(record["parameters"]) == live_signature(getattr(module, record["name"])), record
            checked += 1
            continue
        if record["class"] not in module.__all__:  # a request or reply record, described alone
            continue
        cls = getattr(module, record["class"])
        if record["name"] == "__new__":
            # The class's signature leaves out `cls`.
            assert record["parameters"][0] == {"name": "cls", "kind": "positional_only"}
            assert signature_of(record["parameters"][1:]) == live_signature(cls), record
        elif isinstance(vars(cls)[record["name"]], types.MethodDescriptorType):
            assert signature_of(record["parameters"]) == live_signature(getattr(cls, record["name"])), record
        else:
            continue
        checked += 1
    assert checked == count


def function(cls, name, parameters, returns, decorators=(), module="file_service_client_py"):
    return {
        "kind": "function",
        "module": module,
        "class": cls,
        "name": name,
        "decorators": list(decorators),
        "parameters": parameters,
        "returns": returns,
    }


def parameter(name, annotation=None, default=None, kind="positional_or_keyword"):
    result = {"name": name, "kind": kind}
    if annotation is not None:
        result["annotation"] = annotation
    if default is not None:
        result["default"] = default
    return result


SELF = parameter("self", kind="positional_only")
CLS = parameter("cls", kind="positional_only")


def described_record_class(module, cls, fields):
    """The records of a record class besides its properties: the class, `__new__` over `fields`
    ((name, annotation) pairs, each parameter defaulting to None), `__repr__` and `__eq__`."""
    prefix = f"{module}_{cls}"
    constructor = [CLS] + [parameter(name, annotation, "None") for name, annotation in fields]
    other = parameter("other", "object", kind="positional_only")
    return {
        prefix: {"kind": "class", "module": module, "name": cls, "bases": [], "decorators": ["typing.final"]},
        f"{prefix}_new": function(cls, "__new__", constructor, cls, module=module),
        f"{prefix}_repr": function(cls, "__repr__", [SELF], "str", module=module),
        f"{prefix}_eq": function(cls, "__eq__", [SELF, other], "bool", module=module),
    }


WHOLE_RECORDS = {
    "bramblecrest_client_py": {
        "kind": "module",
        "name": "bramblecrest_client_py",
        "members": ["file_service_client_py", "bramblecrest_control_plane_client_py", "uc_client_py"],
    },
    "bramblecrest_client_py_uc_client_py": {
        "kind": "attribute",
        "module": "bramblecrest_client_py",
        "name": "uc_client_py",
        "annotation": "types.ModuleType",
    },
    "file_service_client_py_FileServiceError": {
        "kind": "class",
        "module": "file_service_client_py",
        "name": "FileServiceError",
        "bases": ["Exception"],
        "decorators": [],
    },
    "file_service_client_py_UploadFileRequest": {
        "kind": "class",
        "module": "file_service_client_py",
        "name": "UploadFileRequest",
        "bases": [],
        "decorators": ["typing.final"],
    },
    "file_service_client_py_FilesServiceClient_new": function(
        "FilesServiceClient",
        "__new__",
        [CLS, parameter("base_url", "str"), parameter("token", "str | None", "None")],
        "FilesServiceClient",
    ),
    "file_service_client_py_FilesServiceClient_download_file": function(
        "FilesServiceClient",
        "download_file",
        [SELF, parameter("request", "DownloadFileRequest")],
        "list[DownloadFileResponse]",
    ),
    "file_service_client_py_FilesServiceClient_delete_file": function(
        "FilesServiceClient", "delete_file", [SELF, parameter("request", "DeleteFileRequest")], "None"
    ),
    "file_service_client_py_FileServiceClient_upload_file": function(
        "FileServiceClient",
        "upload_file",
        [
            SELF,
            parameter("path", "str"),
            parameter("data", "collections.abc.Sequence[int]"),
            parameter("content_type", "str | None", "None"),
            parameter("content_sha256", "str | None", "None"),
            parameter("if_content_sha256", "str | None", "None"),
            parameter("if_not_exists", "bool", "False"),
            parameter("if_etag", "str | None", "None"),
        ],
        "UploadFileResponse",
    ),
    "file_service_client_py_UploadFileRequest_chunk_getter": function(
        "UploadFileRequest", "chunk", [SELF], "bytes", ["property"]
    ),
    "file_service_client_py_UploadFileRequest_chunk_setter": function(
        "UploadFileRequest",
        "chunk",
        [SELF, parameter("value", "collections.abc.Sequence[int]")],
        "None",
        ["chunk.setter"],
    ),
    "file_service_client_py_DownloadFileRequest_offset_getter": function(
        "DownloadFileRequest", "offset", [SELF], "int | None", ["property"]
    ),
    "file_service_client_py_DownloadFileRequest_offset_setter": function(
        "DownloadFileRequest", "offset", [SELF, parameter("value", "int | None")], "None", ["offset.setter"]
    ),
    "file_service_client_py_DirectoryEntry_is_directory_setter": function(
        "DirectoryEntry", "is_directory", [SELF, parameter("value", "bool")], "None", ["is_directory.setter"]
    ),
    "file_service_client_py_ListDirectoryContentsResponse_new": function(
        "ListDirectoryContentsResponse",
        "__new__",
        [
            CLS,
            parameter("contents", "collections.abc.Sequence[DirectoryEntry] | None", "None"),
            parameter("next_page_token", "str | None", "None"),
        ],
        "ListDirectoryContentsResponse",
    ),
    "file_service_client_py_ListDirectoryContentsResponse_contents_getter": function(
        "ListDirectoryContentsResponse", "contents", [SELF], "list[DirectoryEntry]", ["property"]
    ),
    "file_service_client_py_ListDirectoryContentsResponse_contents_setter": function(
        "ListDirectoryContentsResponse",
        "contents",
        [SELF, parameter("value", "collections.abc.Sequence[DirectoryEntry]")],
        "None",
        ["contents.setter"],
    ),
    **described_record_class(
        "file_service_client_py",
        "FileMetadata",
        [
            ("path", "str | None"),
            ("file_size", "int | None"),
            ("last_modified", "int | None"),
            ("content_type", "str | None"),
            ("etag", "str | None"),
            ("content_sha256", "str | None"),
        ],
    ),
}


def control_plane(cls, name, parameters, returns, decorators=()):
    return function(cls, name, parameters, returns, decorators, module="bramblecrest_control_plane_client_py")


def uc_client(cls, name, parameters, returns, decorators=()):
    return function(cls, name, parameters, returns, decorators, module="uc_client_py")


def described_property(module, cls, name, read, written):
    """The getter's and the setter's records of a property of `module`'s class `cls`."""
    prefix = f"{module}_{cls}_{name}"
    return {
        f"{prefix}_getter": function(cls, name, [SELF], read, ["property"], module=module),
        f"{prefix}_setter": function(
            cls, name, [SELF, parameter("value", written)], "None", [f"{name}.setter"], module=module
        ),
    }


def control_plane_property(cls, name, read, written):
    return described_property("bramblecrest_control_plane_client_py", cls, name, read, written)


def uc_property(cls, name, read, written):
    return described_property("uc_client_py", cls, name, read, written)


WHOLE_RECORDS |= {
    "bramblecrest_control_plane_client_py_Timestamp_new": control_plane(
        "Timestamp", "__new__", [CLS, parameter("seconds", "int", "0"), parameter("nanos", "int", "0")], "Timestamp"
    ),
    "bramblecrest_control_plane_client_py_JsonValue_new": control_plane(
        "JsonValue", "__new__", [CLS, parameter("json", "str")], "JsonValue"
    ),
    "bramblecrest_control_plane_client_py_JsonValue_to_json": control_plane("JsonValue", "to_json", [SELF], "str"),
    "bramblecrest_control_plane_client_py_RunState": {
        "kind": "class",
        "module": "bramblecrest_control_plane_client_py",
        "name": "RunState",
        "bases": [],
        "decorators": ["typing.final"],
    },
    "bramblecrest_control_plane_client_py_RunState_STATE_RUNNING": {
        "kind": "attribute",
        "module": "bramblecrest_control_plane_client_py",
        "class": "RunState",
        "name": "STATE_RUNNING",
        "annotation": "typing.Final[RunState]",
    },
    "bramblecrest_control_plane_client_py_RunState_int": control_plane("RunState", "__int__", [SELF], "int"),
    "bramblecrest_control_plane_client_py_RunState_ne": control_plane(
        "RunState", "__ne__", [SELF, parameter("value", "object", kind="positional_only")], "bool"
    ),
    "bramblecrest_control_plane_client_py_InMemory_new": control_plane("InMemory", "__new__", [CLS], "InMemory"),
    **control_plane_property("Timestamp", "seconds", "int", "int"),
    **control_plane_property("ExecutionValue", "literal", "JsonValue | None", "JsonValue | None"),
    **control_plane_property("Run", "output", "JsonValue | None", "JsonValue | None"),
    **control_plane_property("Attempt", "state", "AttemptState", "AttemptState"),
    **control_plane_property("Call", "state", "CallState | None", "CallState | None"),
    **control_plane_property("Call", "volumes", "dict[str, str]", "dict[str, str]"),
    **control_plane_property("Workspace", "s3", "AwsCredentials | None", "AwsCredentials | None"),
    **control_plane_property("ImageSpec", "steps", "list[UvPipInstall]", "collections.abc.Sequence[UvPipInstall]"),
    **control_plane_property("FunctionSpec", "payload", "bytes", "collections.abc.Sequence[int]"),
    **control_plane_property("Execution", "environment_secrets", "dict[str, SecretKeyRef]", "dict[str, SecretKeyRef]"),
    "uc_client_py_TableType": {
        "kind": "class",
        "module": "uc_client_py",
        "name": "TableType",
        "bases": [],
        "decorators": ["typing.final"],
    },
    "uc_client_py_TableType_METRIC_VIEW": {
        "kind": "attribute",
        "module": "uc_client_py",
        "class": "TableType",
        "name": "METRIC_VIEW",
        "annotation": "typing.Final[TableType]",
    },
    "uc_client_py_TableType_int": uc_client("TableType", "__int__", [SELF], "int"),
    "uc_client_py_TableType_repr": uc_client("TableType", "__repr__", [SELF], "str"),
    "uc_client_py_TableType_ne": uc_client(
        "TableType", "__ne__", [SELF, parameter("value", "object", kind="positional_only")], "bool"
    ),
    "uc_client_py_AzureAad_new": uc_client(
        "AzureAad", "__new__", [CLS, parameter("aad_token", "str | None", "None")], "AzureAad"
    ),
    **uc_property("Volume", "name", "str", "str"),
    **uc_property("Catalog", "catalog_type", "CatalogType | None", "CatalogType | None"),
    **uc_property("Table", "view_dependencies", "DependencyList | None", "DependencyList | None"),
    **uc_property("Table", "columns", "list[Column]", "collections.abc.Sequence[Column]"),
    **uc_property("Secret", "keys", "list[str]", "collections.abc.Sequence[str]"),
    **uc_property("Schema", "properties", "dict[str, str]", "dict[str, str]"),
    **uc_property("Column", "position", "int | None", "int | None"),
    **uc_property("TemporaryCredential", "azure_aad", "AzureAad | None", "AzureAad | None"),
    **uc_property("FunctionArg", "alias", "str | None", "str | None"),
}

# Request and reply classes that no module registers.
WHOLE_RECORDS |= {
    **described_record_class(
        "uc_client_py",
        "CreateCatalogRequest",
        [
            ("name", "str | None"),
            ("comment", "str | None"),
            ("properties", "dict[str, str] | None"),
            ("storage_root", "str | None"),
            ("provider_name", "str | None"),
            ("share_name", "str | None"),
        ],
    ),
    **uc_property("CreateCatalogRequest", "name", "str", "str"),
    **uc_property("CreateCatalogRequest", "properties", "dict[str, str]", "dict[str, str]"),
    **uc_property("ListCredentialsRequest", "purpose", "Purpose | None", "Purpose | None"),
    **uc_property("GenerateTemporaryModelVersionCredentialsRequest", "version", "int", "int"),
    **uc_property(
        "GenerateTemporaryModelVersionCredentialsRequest",
        "operation",
        "GenerateTemporaryModelVersionCredentialsRequestOperation",
        "GenerateTemporaryModelVersionCredentialsRequestOperation",
    ),
    **uc_property("CreateTableRequest", "view_dependencies", "DependencyList | None", "DependencyList | None"),
    **uc_property(
        "UpdateShareRequest", "updates", "list[DataObjectUpdate]", "collections.abc.Sequence[DataObjectUpdate]"
    ),
    **uc_property("ListTablesResponse", "tables", "list[Table]", "collections.abc.Sequence[Table]"),
    **uc_property("ListTablesResponse", "next_page_token", "str | None", "str | None"),
    **described_record_class(
        "bramblecrest_control_plane_client_py",
        "CompleteAttemptRequest",
        [
            ("name", "str | None"),
            ("invocation_id", "str | None"),
            ("output", "ExecutionValue | None"),
            ("error", "str | None"),
        ],
    ),
    **control_plane_property("CompleteAttemptRequest", "output", "ExecutionValue | None", "ExecutionValue | None"),
    **control_plane_property("CreateRunRequest", "function_call", "FunctionCall | None", "FunctionCall | None"),
    **control_plane_property(
        "CreateRunRequest", "environment_secrets", "dict[str, SecretKeyRef]", "dict[str, SecretKeyRef]"
    ),
    **control_plane_property("ListRunsRequest", "page_size", "int | None", "int | None"),
    **control_plane_property("ListRunsResponse", "runs", "list[Run]", "collections.abc.Sequence[Run]"),
    **control_plane_property("ListRunsResponse", "next_page_token", "str", "str"),
}


@pytest.mark.parametrize("identifier", WHOLE_RECORDS)
def test_whole_records_in_key_order(raw_records, identifier):
    # Compact JSON with the keys in their documented order.
    expected = json.dumps(WHOLE_RECORDS[identifier], separators=(",", ":"))
    assert raw_records[PREFIX + identifier][4:].decode("utf-8") == expected
