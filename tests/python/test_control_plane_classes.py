"""The control-plane model classes of bramblecrest_control_plane_client_py: every record
class's fields by kind (defaults, None, refused types, bounds, copies), the enumeration
classes, equality, repr, the one-of groups, Timestamp and JsonValue."""

import os
import threading
import weakref

import pytest

import bramblecrest_control_plane_client_py as cp

if os.environ.get("BCC_TEST_EXTENSIONS_DIR"):
    import _bcc_pyapi_testing as testing
else:
    testing = pytest.importorskip("_bcc_pyapi_testing", reason="test extensions not built")

E = cp.ExecutionProvider

# Every record class's fields in declaration order, with their kinds:
# text, opt_text (None when unset), opt_bool, int32, uint32, int64, bytes, texts (list of
# str), text_map, ("enum", E), ("opt_enum", E), ("record", C) (None when unset), ("oneof", C),
# ("records", C) (a list), ("record_map", C).
FIELDS = {
    "Attempt": [
        ("name", "text"), ("call", "text"), ("number", "uint32"), ("state", ("enum", cp.AttemptState)),
        ("execution", ("record", cp.Execution)), ("preparation", "text"), ("invocation_id", "opt_text"),
        ("output", ("record", cp.ExecutionValue)), ("error", "opt_text"),
        ("create_time", ("record", cp.Timestamp)), ("start_time", ("record", cp.Timestamp)),
        ("update_time", ("record", cp.Timestamp)), ("finish_time", ("record", cp.Timestamp)),
    ],
    "Call": [
        ("name", "text"), ("caller", "opt_text"), ("run", "text"), ("position_in_caller", "uint32"),
        ("function_call", ("record", cp.FunctionCall)), ("state", ("opt_enum", cp.CallState)),
        ("attempt_count", "uint32"), ("latest_attempt", "opt_text"), ("output", ("record", cp.ExecutionValue)),
        ("error", "opt_text"), ("create_time", ("record", cp.Timestamp)), ("start_time", ("record", cp.Timestamp)),
        ("update_time", ("record", cp.Timestamp)), ("finish_time", ("record", cp.Timestamp)),
        ("principal", ("record", cp.Principal)), ("workload_credential", "text"),
        ("sources", ("record", cp.WorkspaceSources)), ("volumes", "text_map"),
        ("retry_strategy", ("record", cp.RetryStrategy)),
    ],
    "ExecutionArguments": [
        ("positional", ("records", cp.ExecutionValue)), ("keyword", ("record_map", cp.ExecutionValue)),
    ],
    "ExecutionValue": [("literal", ("oneof", cp.JsonValue)), ("serialized", ("oneof", cp.SerializedExecutionValue))],
    "SerializedExecutionValue": [("module", "text"), ("qualname", "text"), ("serialized_value", "bytes")],
    "FunctionCall": [("function", ("record", cp.FunctionSpec)), ("arguments", ("record", cp.ExecutionArguments))],
    "FunctionSpec": [
        ("id", "text"), ("payload", "bytes"), ("serialization_python_version", "text"),
        ("source", ("record", cp.FunctionSource)),
    ],
    "FunctionSource": [
        ("module", "text"), ("qualname", "text"), ("source_path", "opt_text"), ("text", "opt_text"),
        ("source_sha256", "opt_text"), ("status", "text"), ("parameter_names", "texts"),
    ],
    "Principal": [
        ("organization_id", "opt_text"), ("user_id", "text"), ("email", "opt_text"), ("email_verified", "opt_bool"),
    ],
    "RetryStrategy": [("max_attempts", "uint32")],
    "WorkspaceSources": [("paths", "texts")],
    "AcceleratorSpec": [("kind", "text"), ("count", "int32")],
    "HardwareSpec": [("provider", ("enum", E)), ("cpu", "int32"), ("accelerator", ("record", cp.AcceleratorSpec))],
    "ComputeSpec": [("cpu", "int32"), ("accelerator", ("record", cp.AcceleratorSpec))],
    "Execution": [
        ("provider", ("enum", E)), ("image", "text"), ("compute", ("record", cp.ComputeSpec)),
        ("environment_secrets", ("record_map", cp.SecretKeyRef)), ("resolved_image", "text"),
        ("python_version", "text"), ("runtime_generation", "int32"), ("image_spec", ("record", cp.ImageSpec)),
    ],
    "SecretKeyRef": [("secret", "text"), ("key", "text"), ("version", "int64")],
    "ImageSpec": [("base", "text"), ("steps", ("records", cp.UvPipInstall)), ("python_version", "opt_text")],
    "UvPipInstall": [("packages", "texts")],
    "InferenceEndpoint": [
        ("name", "text"), ("display_name", "text"), ("description", "text"),
        ("spec", ("record", cp.InferenceEndpointSpec)), ("status", ("enum", cp.InferenceEndpointStatus)),
        ("error_message", "opt_text"), ("openai_base_url", "text"), ("create_time", ("record", cp.Timestamp)),
        ("update_time", ("record", cp.Timestamp)),
    ],
    "InferenceEndpointSpec": [
        ("served_model_name", "text"), ("cpu", "int32"), ("memory_mib", "int32"), ("max_num_seqs", "int32"),
        ("gpu", "text"), ("repo_id", "text"), ("revision", "text"), ("hf_token_secret", "opt_text"),
        ("provider", ("enum", E)),
    ],
    "Run": [
        ("name", "text"), ("uid", "opt_text"), ("state", ("enum", cp.RunState)), ("root_call", ("record", cp.Call)),
        ("output", ("record", cp.JsonValue)), ("created_by", ("record", cp.Principal)),
        ("create_time", ("record", cp.Timestamp)), ("update_time", ("record", cp.Timestamp)), ("error", "opt_text"),
    ],
    "Workspace": [
        ("name", "text"), ("id", "opt_text"), ("managed_root", "text"), ("state", ("enum", cp.WorkspaceState)),
        ("error_message", "opt_text"), ("comment", "opt_text"), ("organization_id", "text"),
        ("created_at", ("record", cp.Timestamp)), ("created_by", "opt_text"), ("updated_at", ("record", cp.Timestamp)),
        ("updated_by", "opt_text"), ("s3", ("oneof", cp.AwsCredentials)), ("gcs", ("oneof", cp.GcsCredentials)),
        ("local_filepath", ("oneof", cp.LocalFilepath)), ("in_memory", ("oneof", cp.InMemory)),
    ],
    "AwsCredentials": [
        ("access_key_id", "text"), ("secret_access_key", "text"), ("session_token", "opt_text"), ("region", "opt_text"),
        ("endpoint", "opt_text"), ("virtual_hosted_style", "opt_bool"),
    ],
    "GcsCredentials": [("service_account_key", "text"), ("base_url", "opt_text")],
    "LocalFilepath": [("filepath", "text")],
    "InMemory": [],
}

RECORD_CLASSES = sorted(FIELDS)
ENUMERATIONS = {
    cp.AttemptState: ["STATE_UNSPECIFIED", "STATE_AVAILABLE", "STATE_CLAIMED", "STATE_COMPLETED",
                      "STATE_FAILED_WITH_PLANNED_RETRY", "STATE_FAILED", "STATE_CANCELLED"],
    cp.CallState: ["STATE_SNAPSHOTTED", "STATE_AVAILABLE", "STATE_CLAIMED", "STATE_COMPLETED",
                   "STATE_FAILED_WITH_PLANNED_RETRY", "STATE_FAILED", "STATE_CANCELLED"],
    cp.RunState: ["STATE_UNSPECIFIED", "STATE_RECEIVED", "STATE_RUNNING", "STATE_COMPLETED", "STATE_FAILED",
                  "STATE_CANCELLED"],
    cp.WorkspaceState: ["STATE_UNSPECIFIED", "STATE_CREATING", "STATE_ACTIVE", "STATE_FAILED"],
    cp.ExecutionProvider: ["EXECUTION_PROVIDER_UNSPECIFIED", "EXECUTION_PROVIDER_MODAL",
                           "EXECUTION_PROVIDER_SAGEMAKER", "EXECUTION_PROVIDER_BRAMBLECREST"],
    cp.InferenceEndpointStatus: ["INFERENCE_ENDPOINT_STATUS_UNSPECIFIED", "INFERENCE_ENDPOINT_STATUS_PENDING",
                                 "INFERENCE_ENDPOINT_STATUS_PROVISIONING", "INFERENCE_ENDPOINT_STATUS_SNAPSHOTTING",
                                 "INFERENCE_ENDPOINT_STATUS_READY", "INFERENCE_ENDPOINT_STATUS_DELETING",
                                 "INFERENCE_ENDPOINT_STATUS_FAILED"],
}


def rows(*kinds):
    """(class, field, kind) of every field whose kind (or kind tag) is one of `kinds`."""
    return [
        pytest.param(getattr(cp, name), field, kind, id=f"{name}.{field}")
        for name in RECORD_CLASSES
        for field, kind in FIELDS[name]
        if (kind[0] if isinstance(kind, tuple) else kind) in kinds
    ]


def comparable(value):
    """Timestamp and JsonValue compare by identity: compare what they hold."""
    if isinstance(value, cp.Timestamp):
        return ("Timestamp", value.seconds, value.nanos)
    if isinstance(value, cp.JsonValue):
        return ("JsonValue", value.to_json())
    if isinstance(value, list):
        return [comparable(item) for item in value]
    if isinstance(value, dict):
        return {key: comparable(item) for key, item in value.items()}
    return value


def sample_record(cls):
    return {cp.Timestamp: lambda: cp.Timestamp(7, 8), cp.JsonValue: lambda: cp.JsonValue("[1]")}.get(cls, cls)()


def sample(kind):
    """A value that is not the default, as given and as read back."""
    tag, cls = kind if isinstance(kind, tuple) else (kind, None)
    if tag == "enum":
        value = ENUMERATIONS[cls][1]
        return getattr(cls, value), getattr(cls, value)
    if tag == "opt_enum":  # the value numbered 0 is set, not None
        return getattr(cls, ENUMERATIONS[cls][0]), getattr(cls, ENUMERATIONS[cls][0])
    if tag in ("record", "oneof"):
        given = sample_record(cls)
        return given, given
    if tag == "records":
        given = (sample_record(cls), sample_record(cls))
        return given, list(given)
    if tag == "record_map":
        given = {"k": sample_record(cls)}
        return given, given
    return {
        "text": ("a\u00e9", "a\u00e9"),
        "opt_text": ("", ""),
        "opt_bool": (False, False),
        "int32": (-5, -5),
        "uint32": (True, 1),
        "int64": (2**40, 2**40),
        "bytes": (bytearray(b"ab"), b"ab"),
        "texts": (("a", "b"), ["a", "b"]),
        "text_map": ({"a": "b", "c": "d"}, {"a": "b", "c": "d"}),
    }[tag]


def default(kind):
    tag, cls = kind if isinstance(kind, tuple) else (kind, None)
    if tag == "enum":
        return getattr(cls, ENUMERATIONS[cls][0])
    return {"text": "", "int32": 0, "uint32": 0, "int64": 0, "bytes": b"", "texts": [], "text_map": {},
            "records": [], "record_map": {}}.get(tag)


def expected_name(kind):
    """The class a refusal names."""
    tag, cls = kind if isinstance(kind, tuple) else (kind, None)
    if cls is not None and tag not in ("records", "record_map"):
        return cls.__name__
    return {"text": "str", "opt_text": "str", "opt_bool": "bool", "bytes": "Sequence", "texts": "Sequence",
            "records": "Sequence", "text_map": "dict", "record_map": "dict"}[tag]


def raises_with_note(error, message, parameter, make):
    with pytest.raises(error) as failure:
        make()
    if message is not None:
        assert str(failure.value) == message
    assert failure.value.__notes__ == [f"while processing '{parameter}'"]


# ----- Class foundation ------------------------------------------------------------------


def test_module_registers_the_classes_in_order():
    names = [name for name in cp.__all__ if isinstance(getattr(cp, name), type)]
    names = names[names.index("JsonValue") :]
    assert names[0] == "JsonValue" and names[-1] == "Timestamp"
    assert names[1:-1] == sorted(RECORD_CLASSES + [e.__name__ for e in ENUMERATIONS] + ["BrambleCrestClient"])
    for name in names:
        cls = getattr(cp, name)
        assert (cls.__name__, cls.__qualname__, cls.__module__) == (name, name, "builtins")


@pytest.mark.parametrize("name", RECORD_CLASSES)
def test_a_record_class_documents_and_exposes_its_fields(name):
    cls = getattr(cp, name)
    fields = [field for field, _ in FIELDS[name]]
    assert cls.__text_signature__ == "(" + ", ".join(f"{field}=None" for field in fields) + ")"
    assert cls.__doc__ == ""
    assert [key for key, item in vars(cls).items() if type(item).__name__ == "getset_descriptor"] == fields
    assert all(vars(cls)[field].__doc__ is None for field in fields)
    record = cls()
    assert cls(*[None] * len(fields)) == record
    with pytest.raises(TypeError, match="unhashable"):
        hash(record)
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    with pytest.raises(AttributeError):
        record.not_a_field = 1
    with pytest.raises(TypeError):
        weakref.ref(record)
    with pytest.raises(TypeError):
        record < record  # noqa: B015


def test_the_well_known_classes_document_their_signature_and_compare_by_identity():
    assert cp.Timestamp.__text_signature__ == "(seconds=0, nanos=0)"
    assert cp.Timestamp.__doc__ == "Python-visible `google.protobuf.Timestamp` value."
    assert cp.JsonValue.__text_signature__ == "(json)"
    assert cp.JsonValue.__doc__ == "Python-visible `google.protobuf.Value`, represented at construction as JSON."
    assert cp.JsonValue.to_json.__text_signature__ == "($self)"
    for first, second in [(cp.Timestamp(1, 2), cp.Timestamp(1, 2)), (cp.JsonValue("1"), cp.JsonValue("1"))]:
        assert first != second and first == first
        assert {first: 1}[first] == 1
        assert repr(first).startswith(f"<builtins.{type(first).__name__} object at 0x")
    for cls in (cp.Timestamp, cp.JsonValue):
        with pytest.raises(TypeError):
            type("Derived", (cls,), {})


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda: cp.Attempt(foo=1), "Attempt.__new__() got an unexpected keyword argument 'foo'"),
        (lambda: cp.Attempt("a", name="b"), "Attempt.__new__() got multiple values for argument 'name'"),
        (lambda: cp.Attempt(*[None] * 14),
         "Attempt.__new__() takes from 0 to 13 positional arguments but 14 were given"),
        (lambda: cp.Call(*[None] * 20), "Call.__new__() takes from 0 to 19 positional arguments but 20 were given"),
        (lambda: cp.InMemory(1), "InMemory.__new__() takes 0 positional arguments but 1 was given"),
        (lambda: cp.JsonValue(), "JsonValue.__new__() missing 1 required positional argument: 'json'"),
        (lambda: cp.Timestamp(1, 2, 3), "Timestamp.__new__() takes from 0 to 2 positional arguments but 3 were given"),
    ],
)
def test_argument_binding_refusals(make, message):
    with pytest.raises(TypeError) as failure:
        make()
    assert str(failure.value) == message


def test_positional_arguments_fill_the_fields_in_order():
    attempt = cp.Attempt("n", "c", 3)
    assert (attempt.name, attempt.call, attempt.number) == ("n", "c", 3)
    values = [sample(kind)[0] for _, kind in FIELDS["Call"]]
    call = cp.Call(*values)
    assert [comparable(getattr(call, field)) for field, _ in FIELDS["Call"]] == [
        comparable(sample(kind)[1]) for _, kind in FIELDS["Call"]
    ]


# ----- Fields by kind --------------------------------------------------------------------

ALL_KINDS = ("text", "opt_text", "opt_bool", "int32", "uint32", "int64", "bytes", "texts", "text_map", "enum",
             "opt_enum", "record", "oneof", "records", "record_map")


@pytest.mark.parametrize("cls, field, kind", rows(*ALL_KINDS))
def test_a_field_reads_its_default_and_what_was_given(cls, field, kind):
    assert comparable(getattr(cls(), field)) == comparable(default(kind))
    given, read = sample(kind)
    made = cls(**{field: given})
    assert comparable(getattr(made, field)) == comparable(read)
    changed = cls()
    setattr(changed, field, given)
    assert comparable(getattr(changed, field)) == comparable(read)
    with pytest.raises(AttributeError, match="^property has no deleter$"):
        delattr(changed, field)


@pytest.mark.parametrize("cls, field, kind", rows("opt_text", "opt_bool", "opt_enum", "record", "oneof"))
def test_none_unsets_a_field_that_can_be_absent(cls, field, kind):
    given, _ = sample(kind)
    made = cls(**{field: given})
    setattr(made, field, None)
    assert getattr(made, field) is None
    assert made == cls()


@pytest.mark.parametrize(
    "cls, field, kind", rows("text", "bytes", "texts", "text_map", "enum", "records", "record_map")
)
def test_none_is_refused_by_a_field_that_cannot_be_absent(cls, field, kind):
    given, read = sample(kind)
    made = cls(**{field: given})
    raises_with_note(TypeError, f"'None' is not an instance of '{expected_name(kind)}'", "value",
                     lambda: setattr(made, field, None))
    assert comparable(getattr(made, field)) == comparable(read)


@pytest.mark.parametrize("cls, field, kind", rows("int32", "uint32", "int64"))
def test_an_integer_field_refuses_none_and_non_integers_with_the_interpreters_error(cls, field, kind):
    made = cls(**{field: 1})
    for value in (None, 2.0, "1"):
        raises_with_note(TypeError, None, "value", lambda: setattr(made, field, value))
    raises_with_note(TypeError, None, field, lambda: cls(**{field: 2.0}))
    assert getattr(made, field) == 1


BOUNDS = {
    "int32": ([-(2**31), 2**31 - 1], [-(2**31) - 1, 2**31]),
    "uint32": ([0, 2**32 - 1], [-1, 2**32]),
    "int64": ([-(2**63), 2**63 - 1], []),
}


@pytest.mark.parametrize("cls, field, kind", rows("int32", "uint32", "int64"))
def test_an_integer_field_keeps_to_its_width(cls, field, kind):
    accepted, refused = BOUNDS[kind]
    for value in accepted:
        assert getattr(cls(**{field: value}), field) == value
    for value in refused:
        raises_with_note(OverflowError, "out of range integral type conversion attempted", field,
                         lambda: cls(**{field: value}))
        made = cls()
        raises_with_note(OverflowError, "out of range integral type conversion attempted", "value",
                         lambda: setattr(made, field, value))
    # Beyond 64 bits the interpreter's own conversion refuses.
    raises_with_note(OverflowError, None, field, lambda: cls(**{field: 2**64}))


class Index:
    def __init__(self, value=7):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize("cls, field, kind", rows("int32", "uint32", "int64"))
def test_an_integer_field_takes_what_converts_to_an_integer(cls, field, kind):
    assert getattr(cls(**{field: Index()}), field) == 7
    assert getattr(cls(**{field: True}), field) == 1


@pytest.mark.parametrize("cls, field, kind", rows("bytes"))
@pytest.mark.parametrize(
    "given, read, error, message",
    [
        (b"\x00\xff", b"\x00\xff", None, None),
        (bytearray(b"ab"), b"ab", None, None),
        ([97, 98], b"ab", None, None),
        ((0, 255), b"\x00\xff", None, None),
        ([], b"", None, None),
        ([256], None, OverflowError, "out of range integral type conversion attempted"),
        ([-1], None, OverflowError, "out of range integral type conversion attempted"),
        ([2**70], None, OverflowError, None),
        ([1.0], None, TypeError, None),
        ("ab", None, TypeError, "Can't extract `str` to `Vec`"),
        ({1, 2}, None, TypeError, "'set' object is not an instance of 'Sequence'"),
        (5, None, TypeError, "'int' object is not an instance of 'Sequence'"),
    ],
)
def test_a_bytes_field_takes_bytes_or_a_sequence_of_byte_values(cls, field, kind, given, read, error, message):
    if error is None:
        assert getattr(cls(**{field: given}), field) == read
        return
    raises_with_note(error, message, field, lambda: cls(**{field: given}))
    made = cls(**{field: b"x"})
    raises_with_note(error, message, "value", lambda: setattr(made, field, given))
    assert getattr(made, field) == b"x"


def refusals(kind):
    """(value, message) pairs a field of the kind refuses by type; the item refusals of lists
    and maps included."""
    tag, cls = kind if isinstance(kind, tuple) else (kind, None)
    if tag in ("text", "opt_text"):
        return [(5, "'int' object is not an instance of 'str'"), (b"x", "'bytes' object is not an instance of 'str'")]
    if tag == "opt_bool":
        return [(1, "'int' object is not an instance of 'bool'"), (0, "'int' object is not an instance of 'bool'")]
    if tag in ("enum", "opt_enum"):
        name = cls.__name__
        other = cp.RunState.STATE_RUNNING if cls is not cp.RunState else cp.CallState.STATE_AVAILABLE
        return [(1, f"'int' object is not an instance of '{name}'"),
                (ENUMERATIONS[cls][1], f"'str' object is not an instance of '{name}'"),
                (other, f"'{type(other).__name__}' object is not an instance of '{name}'")]
    if tag in ("record", "oneof"):
        name = cls.__name__
        wrong = cp.LocalFilepath() if cls is not cp.LocalFilepath else cp.InMemory()
        return [(5, f"'int' object is not an instance of '{name}'"),
                ({}, f"'dict' object is not an instance of '{name}'"),
                (wrong, f"'{type(wrong).__name__}' object is not an instance of '{name}'")]
    if tag == "texts":
        return [("ab", "Can't extract `str` to `Vec`"), ({"a"}, "'set' object is not an instance of 'Sequence'"),
                (["a", 1], "'int' object is not an instance of 'str'")]
    if tag == "records":
        return [("ab", "Can't extract `str` to `Vec`"),
                ([sample_record(cls), 5], f"'int' object is not an instance of '{cls.__name__}'")]
    if tag == "text_map":
        return [([("a", "b")], "'list' object is not an instance of 'dict'"),
                ({"a": 1}, "'int' object is not an instance of 'str'"),
                ({1: "a"}, "'int' object is not an instance of 'str'")]
    if tag == "record_map":
        return [([("a", sample_record(cls))], "'list' object is not an instance of 'dict'"),
                ({"a": None}, f"'None' is not an instance of '{cls.__name__}'"),
                ({1: sample_record(cls)}, "'int' object is not an instance of 'str'")]
    return []


@pytest.mark.parametrize("cls, field, kind", rows(*ALL_KINDS))
def test_a_refused_value_names_its_argument_and_changes_nothing(cls, field, kind):
    given, read = sample(kind)
    for value, message in refusals(kind):
        raises_with_note(TypeError, message, field, lambda: cls(**{field: value}))
        made = cls(**{field: given})
        raises_with_note(TypeError, message, "value", lambda: setattr(made, field, value))
        assert comparable(getattr(made, field)) == comparable(read)


@pytest.mark.parametrize("cls, field, kind", rows("text", "opt_text", "texts", "text_map"))
def test_a_text_that_is_not_utf8_is_refused(cls, field, kind):
    bad = "\ud800"
    value = {"texts": [bad], "text_map": {"k": bad}}.get(kind, bad)
    raises_with_note(UnicodeEncodeError, None, field, lambda: cls(**{field: value}))


@pytest.mark.parametrize("cls, field, kind", rows("record", "oneof", "records", "record_map", "texts", "text_map"))
def test_values_are_copied_in_and_out(cls, field, kind):
    given, _ = sample(kind)
    made = cls(**{field: given})
    first, second = getattr(made, field), getattr(made, field)
    assert first is not second
    assert comparable(first) == comparable(second)
    tag = kind[0] if isinstance(kind, tuple) else kind
    if tag in ("texts", "records"):
        first.append(first[0])
    elif tag in ("text_map", "record_map"):
        first["new"] = first[next(iter(first))]
    elif isinstance(first, cp.Timestamp):
        first.seconds = 99
        given.seconds = 98
    elif FIELDS.get(type(first).__name__):
        name, inner = FIELDS[type(first).__name__][0]
        setattr(first, name, sample(inner)[0])
        setattr(given, name, sample(inner)[0])
    assert comparable(getattr(made, field)) == comparable(second)


# ----- Enumeration classes ---------------------------------------------------------------


@pytest.mark.parametrize("cls", list(ENUMERATIONS), ids=lambda cls: cls.__name__)
def test_an_enumeration_class_has_one_shared_object_per_value(cls):
    names = ENUMERATIONS[cls]
    assert [key for key in vars(cls) if key.isupper()] == names
    assert cls.__doc__ is None
    for number, name in enumerate(names):
        value = getattr(cls, name)
        assert type(value) is cls
        assert (int(value), repr(value), str(value)) == (number, f"{cls.__name__}.{name}", f"{cls.__name__}.{name}")
        assert value == number and number == value and not value != number
        for other in (-1, 2**70, float(number), name, None):
            assert value != other and not value == other
        assert bool(value)
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        hash(getattr(cls, names[0]))
    with pytest.raises(TypeError):
        getattr(cls, names[0]) < getattr(cls, names[1])  # noqa: B015
    with pytest.raises(TypeError):
        getattr(cls, names[0]) < 1  # noqa: B015
    with pytest.raises(TypeError):
        [1, 2][getattr(cls, names[1])]
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})


def test_enumeration_values_compare_by_class_and_number():
    assert cp.RunState.STATE_RECEIVED == True  # noqa: E712
    assert cp.CallState.STATE_AVAILABLE != cp.AttemptState.STATE_AVAILABLE
    assert cp.RunState.STATE_RUNNING == Index(2) and cp.RunState.STATE_RUNNING != Index(3)
    assert cp.ExecutionProvider.EXECUTION_PROVIDER_BRAMBLECREST == 3
    assert int(cp.CallState.STATE_SNAPSHOTTED) == 0


def test_getters_hand_out_the_shared_value_objects():
    assert cp.Run(state=cp.RunState.STATE_RUNNING).state is cp.RunState.STATE_RUNNING
    assert cp.Attempt().state is cp.AttemptState.STATE_UNSPECIFIED
    assert cp.Call(state=cp.CallState.STATE_SNAPSHOTTED).state is cp.CallState.STATE_SNAPSHOTTED
    assert cp.Call(state=cp.CallState.STATE_SNAPSHOTTED) != cp.Call()


def test_an_enumeration_class_first_reached_through_a_record_is_made_whole():
    # This module's own copy of WorkspaceState is first used here, through a getter.
    state = testing.control_plane_record("Workspace", '{"state": "STATE_ACTIVE"}').state
    assert type(state).STATE_ACTIVE is state
    assert [int(getattr(type(state), name)) for name in ENUMERATIONS[cp.WorkspaceState]] == [0, 1, 2, 3]


def test_enumeration_values_made_on_many_threads_at_once_are_one_object():
    records = [testing.control_plane_record("InferenceEndpoint", '{"status": 4}') for _ in range(8)]
    seen = []
    barrier = threading.Barrier(len(records))

    def read(record):
        barrier.wait()
        seen.append(record.status)

    threads = [threading.Thread(target=read, args=(record,)) for record in records]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert len({id(status) for status in seen}) == 1
    assert seen[0] is type(seen[0]).INFERENCE_ENDPOINT_STATUS_READY


# ----- Equality and repr -----------------------------------------------------------------


@pytest.mark.parametrize(
    "left, right, equal",
    [
        (cp.Attempt(), cp.Attempt(), True),
        (cp.Attempt(create_time=cp.Timestamp()), cp.Attempt(), True),
        (cp.Attempt(create_time=cp.Timestamp(1)), cp.Attempt(), False),
        (cp.Attempt(execution=cp.Execution()), cp.Attempt(), True),
        (cp.Attempt(output=cp.ExecutionValue()), cp.Attempt(), True),
        (cp.Call(retry_strategy=cp.RetryStrategy()), cp.Call(), True),
        (cp.HardwareSpec(accelerator=cp.AcceleratorSpec()), cp.HardwareSpec(), True),
        (cp.Execution(compute=cp.ComputeSpec()), cp.Execution(), True),
        (cp.InferenceEndpoint(spec=cp.InferenceEndpointSpec()), cp.InferenceEndpoint(), True),
        (cp.Workspace(created_at=cp.Timestamp(0, 0)), cp.Workspace(), True),
        (cp.Attempt(invocation_id=""), cp.Attempt(), False),
        (cp.Call(caller=""), cp.Call(), False),
        (cp.FunctionSource(text=""), cp.FunctionSource(), False),
        (cp.ImageSpec(python_version=""), cp.ImageSpec(), False),
        (cp.Principal(email_verified=False), cp.Principal(), False),
        (cp.InferenceEndpointSpec(hf_token_secret=""), cp.InferenceEndpointSpec(), False),
        (cp.Call(volumes={"a": "1", "b": "2"}), cp.Call(volumes={"b": "2", "a": "1"}), True),
        (cp.Execution(environment_secrets={"a": cp.SecretKeyRef("x"), "b": cp.SecretKeyRef()}),
         cp.Execution(environment_secrets={"b": cp.SecretKeyRef(), "a": cp.SecretKeyRef("x")}), True),
        (cp.ExecutionArguments(keyword={"a": cp.ExecutionValue(), "b": cp.ExecutionValue(literal=cp.JsonValue("1"))}),
         cp.ExecutionArguments(keyword={"b": cp.ExecutionValue(literal=cp.JsonValue("1")), "a": cp.ExecutionValue()}),
         True),
        (cp.WorkspaceSources(["a", "b"]), cp.WorkspaceSources(["b", "a"]), False),
        (cp.UvPipInstall(["a", "b"]), cp.UvPipInstall(["b", "a"]), False),
        (cp.ExecutionArguments([cp.ExecutionValue(), cp.ExecutionValue(literal=cp.JsonValue("1"))]),
         cp.ExecutionArguments([cp.ExecutionValue(literal=cp.JsonValue("1")), cp.ExecutionValue()]), False),
        (cp.ExecutionValue(literal=cp.JsonValue("null")), cp.ExecutionValue(), False),
        (cp.Run(output=cp.JsonValue("null")), cp.Run(), False),
        (cp.Run(output=cp.JsonValue('{"a": 1, "b": [1, 2]}')), cp.Run(output=cp.JsonValue('{"b": [1, 2], "a": 1.0}')),
         True),
        (cp.Run(output=cp.JsonValue("[1, 2]")), cp.Run(output=cp.JsonValue("[2, 1]")), False),
        (cp.Run(output=cp.JsonValue("0.0")), cp.Run(output=cp.JsonValue("-0")), True),
        (cp.Workspace(s3=cp.AwsCredentials()), cp.Workspace(), False),
        (cp.Workspace(in_memory=cp.InMemory()), cp.Workspace(in_memory=cp.InMemory()), True),
        (cp.InMemory(), cp.InMemory(), True),
        (cp.HardwareSpec(), cp.ComputeSpec(), False),
        (cp.Call(), cp.Attempt(), False),
        (cp.Attempt(), 5, False),
        (cp.Workspace(), cp.AwsCredentials(), False),
    ],
)
def test_equality(left, right, equal):
    assert (left == right, right == left) == (equal, equal)
    assert (left != right, right != left) == (not equal, not equal)


def test_a_record_equals_itself():
    for name in RECORD_CLASSES:
        record = getattr(cp, name)()
        assert record == record and not record != record


def test_an_enumeration_number_without_a_name():
    # Records as the service can send them, from this module's own copies of the classes.
    attempt = testing.control_plane_record("Attempt", '{"state": 9}')
    assert attempt.state is type(attempt.state).STATE_UNSPECIFIED
    assert "state: Unknown(9)" in repr(attempt)
    assert attempt != testing.control_plane_record("Attempt", "{}")
    assert attempt == testing.control_plane_record("Attempt", '{"state": 9}')
    call = testing.control_plane_record("Call", '{"state": 9}')
    assert call.state is None
    assert "state: Some(Unknown(9))" in repr(call)
    assert call != testing.control_plane_record("Call", "{}")
    run = testing.control_plane_record("Run", '{"state": 9}')
    assert (run.state, "state: Unknown(9)" in repr(run)) == (type(run.state).STATE_UNSPECIFIED, True)
    provider = testing.control_plane_record("Execution", '{"provider": 7}')
    assert "provider: Unknown(7)" in repr(provider)
    assert provider != testing.control_plane_record("Execution", '{"provider": 0}')


def unknown(number, value):
    """A varint field of the given number as payload bytes (numbers below 2048)."""
    key = number << 3
    return bytes([key & 0x7F | 0x80, key >> 7, value])


def test_unknown_fields_take_part_in_equality_in_their_order_and_travel_with_copies():
    one, two = unknown(100, 1), unknown(101, 2)
    call = testing.control_plane_record("Call", one + two)
    assert call == testing.control_plane_record("Call", one + two)
    assert call != testing.control_plane_record("Call", two + one)
    assert call != testing.control_plane_record("Call", b"")
    Call = type(call)
    assert repr(call) == repr(Call())
    # A nested record keeps the unknown fields it arrived with through getter and setter.
    nested = bytes([0x2A, 3]) + unknown(100, 1)  # function_call holding one unknown field
    holder = testing.control_plane_record("Call", nested)
    copied = Call(function_call=holder.function_call)
    assert copied == holder
    assert copied != Call(function_call=type(holder.function_call)())


REPRS = {
    "Attempt": 'Attempt { name: "", call: "", number: 0, state: STATE_UNSPECIFIED, execution: {u}, preparation: "", '
               "invocation_id: None, output: {u}, error: None, create_time: {u}, start_time: {u}, update_time: {u}, "
               "finish_time: {u} }",
    "Call": 'Call { name: "", caller: None, run: "", position_in_caller: 0, function_call: {u}, state: None, '
            "attempt_count: 0, latest_attempt: None, output: {u}, error: None, create_time: {u}, start_time: {u}, "
            "update_time: {u}, finish_time: {u}, principal: {u}, workload_credential: [REDACTED], sources: {u}, "
            "volumes: {}, retry_strategy: {u} }",
    "ExecutionArguments": "ExecutionArguments { positional: [], keyword: {} }",
    "ExecutionValue": "ExecutionValue { kind: None }",
    "SerializedExecutionValue": 'SerializedExecutionValue { module: "", qualname: "", serialized_value: [] }',
    "FunctionCall": "FunctionCall { function: {u}, arguments: {u} }",
    "FunctionSpec": 'FunctionSpec { id: "", payload: [], serialization_python_version: "", source: {u} }',
    "FunctionSource": 'FunctionSource { module: "", qualname: "", source_path: None, text: None, source_sha256: None, '
                      'status: "", parameter_names: [] }',
    "Principal": 'Principal { organization_id: None, user_id: "", email: None, email_verified: None }',
    "RetryStrategy": "RetryStrategy { max_attempts: 0 }",
    "WorkspaceSources": "WorkspaceSources { paths: [] }",
    "AcceleratorSpec": 'AcceleratorSpec { kind: "", count: 0 }',
    "HardwareSpec": "HardwareSpec { provider: EXECUTION_PROVIDER_UNSPECIFIED, cpu: 0, accelerator: {u} }",
    "ComputeSpec": "ComputeSpec { cpu: 0, accelerator: {u} }",
    "Execution": 'Execution { provider: EXECUTION_PROVIDER_UNSPECIFIED, image: "", compute: {u}, '
                 'environment_secrets: {}, resolved_image: "", python_version: "", runtime_generation: 0, '
                 "image_spec: {u} }",
    "SecretKeyRef": 'SecretKeyRef { secret: "", key: "", version: 0 }',
    "ImageSpec": 'ImageSpec { base: "", steps: [], python_version: None }',
    "UvPipInstall": "UvPipInstall { packages: [] }",
    "InferenceEndpoint": 'InferenceEndpoint { name: "", display_name: "", description: "", spec: {u}, '
                         "status: INFERENCE_ENDPOINT_STATUS_UNSPECIFIED, error_message: None, openai_base_url: \"\", "
                         "create_time: {u}, update_time: {u} }",
    "InferenceEndpointSpec": 'InferenceEndpointSpec { served_model_name: "", cpu: 0, memory_mib: 0, max_num_seqs: 0, '
                             'gpu: "", repo_id: "", revision: "", hf_token_secret: None, '
                             "provider: EXECUTION_PROVIDER_UNSPECIFIED }",
    "Run": 'Run { name: "", uid: None, state: STATE_UNSPECIFIED, root_call: {u}, output: {u}, created_by: {u}, '
           "create_time: {u}, update_time: {u}, error: None }",
    "Workspace": 'Workspace { name: "", id: None, managed_root: "", state: STATE_UNSPECIFIED, error_message: None, '
                 'comment: None, organization_id: "", created_at: {u}, created_by: None, updated_at: {u}, '
                 "updated_by: None, managed_root_provider: None }",
    "AwsCredentials": 'AwsCredentials { access_key_id: "", secret_access_key: [REDACTED], session_token: [REDACTED], '
                      "region: None, endpoint: None, virtual_hosted_style: None }",
    "GcsCredentials": "GcsCredentials { service_account_key: [REDACTED], base_url: None }",
    "LocalFilepath": 'LocalFilepath { filepath: "" }',
    "InMemory": "InMemory",
}


@pytest.mark.parametrize("name", RECORD_CLASSES)
def test_the_default_repr_of_each_class(name):
    assert repr(getattr(cp, name)()) == REPRS[name].replace("{u}", "MessageField::Unset")
    assert str(getattr(cp, name)()) == repr(getattr(cp, name)())


@pytest.mark.parametrize(
    "record, text",
    [
        (cp.Call(workload_credential="token", volumes={"v": "w"}), 'workload_credential: [REDACTED], sources: '
         'MessageField::Unset, volumes: {"v": "w"}'),
        (cp.AwsCredentials("id", "secret", region="eu", virtual_hosted_style=True),
         'AwsCredentials { access_key_id: "id", secret_access_key: [REDACTED], session_token: [REDACTED], '
         'region: Some("eu"), endpoint: None, virtual_hosted_style: Some(true) }'),
        (cp.GcsCredentials("key", "https://x"), 'GcsCredentials { service_account_key: [REDACTED], '
         'base_url: Some("https://x") }'),
        (cp.Workspace(s3=cp.AwsCredentials("id")), "managed_root_provider: Some(S3([REDACTED]))"),
        (cp.Workspace(gcs=cp.GcsCredentials()), "managed_root_provider: Some(Gcs([REDACTED]))"),
        (cp.Workspace(local_filepath=cp.LocalFilepath("/x")), "managed_root_provider: Some(LocalFilepath([REDACTED]))"),
        (cp.Workspace(in_memory=cp.InMemory()), "managed_root_provider: Some(InMemory([REDACTED]))"),
        (cp.Workspace(state=cp.WorkspaceState.STATE_ACTIVE, created_at=cp.Timestamp(1, 2)),
         "state: STATE_ACTIVE, error_message: None, comment: None, organization_id: \"\", "
         "created_at: MessageField::Set(Timestamp { seconds: 1, nanos: 2 })"),
        (cp.InferenceEndpointSpec(hf_token_secret="hf"), 'hf_token_secret: Some("hf")'),
        (cp.HardwareSpec(accelerator=cp.AcceleratorSpec()),
         'accelerator: MessageField::Set(AcceleratorSpec { kind: "", count: 0 })'),
        (cp.Execution(environment_secrets={"db": cp.SecretKeyRef("s", "k", 2)}),
         'environment_secrets: {"db": SecretKeyRef { secret: "s", key: "k", version: 2 }}'),
        (cp.ImageSpec("py", [cp.UvPipInstall(["numpy"])], "3.12"),
         'ImageSpec { base: "py", steps: [UvPipInstall { packages: ["numpy"] }], python_version: Some("3.12") }'),
        (cp.Run(root_call=cp.Call(workload_credential="t")), "root_call: MessageField::Set(Call { name: \"\""),
        (cp.Run(output=cp.JsonValue('{"a": [1, "x", true, null]}')),
         'output: MessageField::Set(Value { kind: Some(StructValue(Struct { fields: {"a": Value { kind: '
         "Some(ListValue(ListValue { values: [Value { kind: Some(NumberValue(1.0)) }, Value { kind: "
         'Some(StringValue("x")) }, Value { kind: Some(BoolValue(true)) }, Value { kind: '
         "Some(NullValue(NULL_VALUE)) }] })) }} })) })"),
        (cp.ExecutionValue(serialized=cp.SerializedExecutionValue("m", "q", b"ab")),
         'ExecutionValue { kind: Some(Serialized(SerializedExecutionValue { module: "m", qualname: "q", '
         "serialized_value: [97, 98] })) }"),
        (cp.FunctionSource(text="a\n\"b\""), 'text: Some("a\\n\\"b\\"")'),
    ],
)
def test_repr_shows_values_and_hides_secrets(record, text):
    assert text in repr(record)


def test_a_secret_reads_back_in_full_though_repr_hides_it():
    call = cp.Call(workload_credential="s3cr3t")
    assert call.workload_credential == "s3cr3t" and "s3cr3t" not in repr(call)
    workspace = cp.Workspace(s3=cp.AwsCredentials("id", "s3cr3t", "t0k3n"))
    assert "s3cr3t" not in repr(workspace) and "t0k3n" not in repr(workspace) and '"id"' not in repr(workspace)
    assert workspace.s3.secret_access_key == "s3cr3t"


# ----- One-of groups ---------------------------------------------------------------------


def test_execution_value_holds_the_member_set_last():
    literal, serialized = cp.JsonValue('{"k": 1}'), cp.SerializedExecutionValue("m", "q", b"x")
    both = cp.ExecutionValue(literal, serialized)
    assert both.literal is None and both.serialized == serialized
    value = cp.ExecutionValue(serialized=serialized)
    value.literal = None  # not the member held: nothing changes
    assert value.serialized == serialized
    value.literal = literal
    assert (value.serialized, value.literal.to_json()) == (None, '{"k":1.0}')
    value.serialized = None
    assert value.literal is not None
    value.literal = None
    assert (value.literal, value.serialized) == (None, None)
    assert value == cp.ExecutionValue()
    # A literal member holding a value of no kind is still a literal.
    empty = testing.control_plane_record("ExecutionValue", b"\x0a\x00")
    assert empty.literal.to_json() == "null"


@pytest.mark.parametrize(
    "given, held",
    [
        ({"s3": cp.AwsCredentials("a"), "in_memory": cp.InMemory()}, "in_memory"),
        ({"gcs": cp.GcsCredentials("k"), "local_filepath": cp.LocalFilepath("/p")}, "local_filepath"),
        ({"s3": cp.AwsCredentials("a"), "gcs": cp.GcsCredentials("k")}, "gcs"),
        ({"s3": cp.AwsCredentials("a"), "gcs": None}, "s3"),
        ({}, None),
    ],
)
def test_workspace_constructor_keeps_the_provider_given_last(given, held):
    workspace = cp.Workspace(**given)
    for member in ("s3", "gcs", "local_filepath", "in_memory"):
        assert (getattr(workspace, member) is not None) == (member == held)
    if held:
        assert getattr(workspace, held) == given[held]


def test_workspace_provider_setters():
    workspace = cp.Workspace(s3=cp.AwsCredentials("a"))
    workspace.gcs = cp.GcsCredentials("k")
    assert (workspace.s3, workspace.gcs) == (None, cp.GcsCredentials("k"))
    workspace.s3 = None  # not the member held: nothing changes
    assert workspace.gcs == cp.GcsCredentials("k")
    workspace.gcs = None
    assert workspace == cp.Workspace()


# ----- Particular classes ----------------------------------------------------------------


def test_run_output_is_a_deep_copy_of_its_value_tree():
    text = '{"a": {"b": [1, {"c": null}]}, "d": "e", "f": false}'
    given = cp.JsonValue(text)
    run = cp.Run(output=given)
    first, second = run.output, run.output
    assert first is not second and first is not given
    assert first.to_json() == second.to_json() == given.to_json()
    run.output = cp.JsonValue("null")
    assert run.output.to_json() == "null" and run != cp.Run()
    with pytest.raises(TypeError) as failure:
        cp.Run(output={"a": 1})
    assert str(failure.value) == "'dict' object is not an instance of 'JsonValue'"
    assert failure.value.__notes__ == ["while processing 'output'"]


def test_a_nested_record_changed_after_it_was_given_changes_nothing():
    spec = cp.InferenceEndpointSpec(cpu=1)
    endpoint = cp.InferenceEndpoint(spec=spec)
    spec.cpu = 2
    read = endpoint.spec
    read.cpu = 3
    assert endpoint.spec.cpu == 1
    endpoint.spec = read
    assert endpoint.spec.cpu == 3
    call = cp.Call(name="c")
    run = cp.Run(root_call=call)
    run.root_call.name = "x"
    assert run.root_call == call
    start = cp.Timestamp(5, 6)
    attempt = cp.Attempt(start_time=start)
    start.seconds = 1
    assert (attempt.start_time.seconds, attempt.start_time.nanos) == (5, 6)


def test_maps_take_dict_subclasses_and_str_subclasses():
    class Names(dict):
        pass

    class Name(str):
        pass

    call = cp.Call(volumes=Names({Name("a"): Name("1")}))
    assert call.volumes == {"a": "1"} and type(next(iter(call.volumes))) is str


# ----- Timestamp -------------------------------------------------------------------------


def test_timestamp_holds_any_pair_of_numbers():
    assert (cp.Timestamp().seconds, cp.Timestamp().nanos) == (0, 0)
    assert (cp.Timestamp(5).seconds, cp.Timestamp(5).nanos) == (5, 0)
    assert (cp.Timestamp(nanos=3).nanos, cp.Timestamp(seconds=-1, nanos=-5).nanos) == (3, -5)
    assert cp.Timestamp(0, 1_500_000_000).nanos == 1_500_000_000
    assert cp.Timestamp(2**63 - 1, -(2**31)).seconds == 2**63 - 1
    stamp = cp.Timestamp()
    stamp.seconds, stamp.nanos = True, Index()
    assert (stamp.seconds, stamp.nanos) == (1, 7)


@pytest.mark.parametrize(
    "make, error, message, parameter",
    [
        (lambda: cp.Timestamp(nanos=2**31), OverflowError, "out of range integral type conversion attempted", "nanos"),
        (lambda: cp.Timestamp(seconds=2**63), OverflowError, None, "seconds"),
        (lambda: cp.Timestamp(seconds=None), TypeError, None, "seconds"),
        (lambda: cp.Timestamp(1, None), TypeError, None, "nanos"),
        (lambda: cp.Timestamp(1.5), TypeError, None, "seconds"),
        (lambda: cp.Timestamp("1", 2**40), TypeError, None, "seconds"),
    ],
)
def test_timestamp_refusals(make, error, message, parameter):
    raises_with_note(error, message, parameter, make)


def test_timestamp_setters_convert_first_and_have_no_deleter():
    stamp = cp.Timestamp(1, 2)
    raises_with_note(TypeError, None, "value", lambda: setattr(stamp, "seconds", None))
    raises_with_note(OverflowError, "out of range integral type conversion attempted", "value",
                     lambda: setattr(stamp, "nanos", -(2**31) - 1))
    with pytest.raises(AttributeError, match="^property has no deleter$"):
        del stamp.seconds
    assert (stamp.seconds, stamp.nanos) == (1, 2)


# ----- JsonValue -------------------------------------------------------------------------


@pytest.mark.parametrize(
    "text, message",
    [
        ("", "EOF while parsing a value at line 1 column 0"),
        ("1 x", "trailing characters at line 1 column 3"),
        ("[1,]", "trailing comma at line 1 column 4"),
        ("[\n1,\n]", "trailing comma at line 3 column 1"),
        ("[" * 128 + "]" * 128, "recursion limit exceeded at line 1 column 128"),
    ],
)
def test_json_value_reader_errors_with_their_position(text, message):
    with pytest.raises(ValueError) as failure:
        cp.JsonValue(text)
    assert str(failure.value) == message


@pytest.mark.parametrize(
    "text, reason",
    [
        ("   ", "EOF while parsing a value"),
        ("nul", "EOF while parsing a value"),
        ("nulx", "expected ident"),
        ("tru", "EOF while parsing a value"),
        ("x", "expected value"),
        ("01", "invalid number"),
        ("1.x", "invalid number"),
        ("1.", "EOF while parsing a value"),
        ("1e400", "number out of range"),
        ('{"a" 1}', "expected `:`"),
        ("{1:2}", "key must be a string"),
        ("[1 2]", "expected `,` or `]`"),
        ('{"a":1 "b":2}', "expected `,` or `}`"),
        ('{"a":1,}', "trailing comma"),
        ("[1", "EOF while parsing a list"),
        ('{"a":1', "EOF while parsing an object"),
        ('"ab', "EOF while parsing a string"),
        ('"\\x"', "invalid escape"),
        ('"\\u12g4"', "invalid escape"),
        ('"\\ud800"', "unexpected end of hex escape"),
        ('"\\ud800\\u0041"', "lone leading surrogate in hex escape"),
        ('"\\udc00"', "lone leading surrogate in hex escape"),
        ('"a\x01"', "control character (\\u0000-\\u001F) found while parsing a string"),
    ],
)
def test_json_value_reader_errors(text, reason):
    with pytest.raises(ValueError) as failure:
        cp.JsonValue(text)
    assert str(failure.value).startswith(reason + " at line 1 column ")


@pytest.mark.parametrize(
    "text, written",
    [
        ("100", "100.0"),
        ("-0", "-0.0"),
        ("0", "0.0"),
        ("1.5", "1.5"),
        ("0.00001", "0.00001"),
        ("0.000001", "1e-6"),
        ("1.5e-7", "1.5e-7"),
        ("1e15", "1000000000000000.0"),
        ("1e16", "1e+16"),
        ("12345678901234567890", "1.2345678901234567e+19"),
        ("-123.456", "-123.456"),
        ("1e-400", "0.0"),
        ("5e-324", "5e-324"),
        ("1.7976931348623157e308", "1.7976931348623157e+308"),
    ],
)
def test_json_value_writes_numbers_in_shortest_form(text, written):
    assert cp.JsonValue(text).to_json() == written


@pytest.mark.parametrize(
    "text, written",
    [
        (' \t\n{ "a" : [ 1 , 2.5 , "s" , true , null ] }\r\n', '{"a":[1.0,2.5,"s",true,null]}'),
        ('{"a": 1, "a": 2}', '{"a":2.0}'),
        ("null", "null"),
        ("false", "false"),
        ("[]", "[]"),
        ("{}", "{}"),
        ('"\\u0001\\b\\t\\n\\f\\r\\"\\\\\\/\u00e9\u007f"', '"\\u0001\\b\\t\\n\\f\\r\\"\\\\/\u00e9\u007f"'),
        ('"\\ud83d\\ude00"', '"\U0001F600"'),
        ("[" * 127 + "]" * 127, "[" * 127 + "]" * 127),
    ],
)
def test_json_value_round_trip(text, written):
    assert cp.JsonValue(text).to_json() == written
    assert cp.JsonValue(json=text).to_json() == written


def test_json_value_refuses_what_is_not_a_str():
    raises_with_note(TypeError, "'bytes' object is not an instance of 'str'", "json", lambda: cp.JsonValue(b"1"))
    raises_with_note(TypeError, "'None' is not an instance of 'str'", "json", lambda: cp.JsonValue(None))
    raises_with_note(UnicodeEncodeError, None, "json", lambda: cp.JsonValue('"\ud800"'))


def test_json_value_copies_keep_the_member_order_of_their_source():
    members = ", ".join(f'"k{i}": {i}' for i in range(40))
    value = cp.JsonValue("{" + members + "}")
    run = cp.Run(output=value)
    assert run.output.to_json() == value.to_json()
    assert cp.ExecutionValue(literal=value).literal.to_json() == value.to_json()


def test_json_value_with_a_number_that_is_not_finite_cannot_be_written():
    # A payload's literal holding NaN: field 1 (literal) holding Value field 2 (number) as a
    # 64-bit float.
    nan = bytes([0x0A, 9, 0x11]) + bytes.fromhex("000000000000f87f")
    held = testing.control_plane_record("ExecutionValue", nan)
    with pytest.raises(ValueError) as failure:
        held.literal.to_json()
    assert str(failure.value) == "Value.number_value must be finite; NaN and Infinity are not valid JSON numbers"
    assert held != testing.control_plane_record("ExecutionValue", nan)
    # Carried into a run (of this module's own copy of the class), it makes the run unequal to
    # every run, itself included.
    run = type(testing.control_plane_record("Run", "{}"))(output=held.literal)
    assert run != run and not run == run
