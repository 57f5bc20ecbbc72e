"""The Python-module generator: what a small declared module yields, and the declarations it
refuses."""

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "codegen"))

import python_module  # noqa: E402
from records import SchemaError, parse  # noqa: E402

SCHEMA = """
enum Shade
  0 SHADE_UNSPECIFIED
  1 DARK

enum Hidden class=none
  0 HIDDEN_UNSPECIFIED

record Zebra
  name text

record apple
  shade enum Shade

record Timestamp class=no_repr,no_eq
  seconds int64

record Sealed class=no_new
  id text

record Internal class=none
  id text

module demo_py
  function parse_thing hand_written
  exception DemoError base=Exception doc="A demo request failed."
  exception MissingError base=DemoError doc="Not there."
  class Timestamp
  schema_classes DemoClient
"""


def view_of(tmp_path, text):
    path = tmp_path / "demo.schema"
    path.write_text(text)
    return python_module.ModuleView(parse([str(path)]))


def test_each_schema_file_describes_what_it_declares(tmp_path):
    (tmp_path / "a.schema").write_text("record A\n  x text\nmodule m\n  schema_classes\n")
    (tmp_path / "b.schema").write_text("enum B\n  0 B_UNSPECIFIED\n")
    paths = [str(tmp_path / "a.schema"), str(tmp_path / "b.schema")]
    view = python_module.ModuleView(parse(paths))
    first, second = (python_module.generate_descriptions(view, path) for path in paths)
    assert 'BCC_DESCRIBE_MODULE(m, "A", "B");' in first and "BCC_DESCRIBE_FINAL_CLASS(m, A);" in first
    assert "ENUMERATION" not in first
    assert "BCC_DESCRIBE_ENUMERATION_CLASS(m, B);" in second and "(m, A" not in second


def test_registration_order_places_named_items_then_sorts_the_rest_bytewise(tmp_path):
    assert view_of(tmp_path, SCHEMA).order == [
        ("function", "parse_thing"),
        ("exception", "DemoError"),
        ("exception", "MissingError"),
        ("record", "Timestamp"),
        ("class", "DemoClient"),
        ("record", "Sealed"),
        ("enum", "Shade"),
        ("record", "Zebra"),
        ("record", "apple"),
    ]


def test_generated_classes_step_and_descriptions(tmp_path):
    view = view_of(tmp_path, SCHEMA)
    header = python_module.generate_header(view, "bcc::demo::python", "demo", ["schema/demo/demo.schema"])
    source = python_module.generate_source(view, "bcc::demo::python", "demo", ["schema/demo/demo.schema"])
    descriptions = python_module.generate_descriptions(view, str(tmp_path / "demo.schema"))
    assert "extern pyapi::ClassObject demo_client_class;" in header
    assert "extern PyMethodDef parse_thing_function;" in header
    assert "Internal" not in header and "Hidden" not in header
    assert (
        'pyapi::ExceptionClass missing_error_class{"demo_py.MissingError", "Not there.", '
        "[]() -> PyObject* { return demo_error_class.get(); }};" in source
    )
    assert "pyapi::record_entry_points<timestamp_class, pyapi::kNoEquality | pyapi::kNoRepr>" in source
    assert "pyapi::record_entry_points<sealed_class, pyapi::kNoConstructor>" in source
    assert 'pyapi::EnumerationClass shade_class{"builtins.Shade", enum_descriptor(Shade{})};' in source
    step = source[source.index("void add_module_items") :].splitlines()[1:4]
    assert step == [
        "  pyapi::add_function(module, parse_thing_function);",
        "  pyapi::add_to_module(module, demo_error_class.get());",
        "  pyapi::add_to_module(module, missing_error_class.get());",
    ]
    assert (
        'BCC_DESCRIBE_MODULE(demo_py, "parse_thing", "DemoError", "MissingError", "Timestamp", "DemoClient", '
        '"Sealed", "Shade", "Zebra", "apple");' in descriptions
    )
    assert 'BCC_DESCRIBE_EXCEPTION_CLASS(demo_py, MissingError, "DemoError");' in descriptions
    assert "BCC_DESCRIBE_ENUMERATION_VALUE(demo_py, Shade, DARK);" in descriptions
    assert "BCC_DESCRIBE_REPR(demo_py, Timestamp)" not in descriptions
    assert "BCC_DESCRIBE_EQ(demo_py, Timestamp)" not in descriptions
    assert "BCC_DESCRIBE_RECORD_CONSTRUCTOR(demo_py, Sealed" not in descriptions
    assert "BCC_DESCRIBE_REPR(demo_py, Sealed);" in descriptions


def test_fields_name_a_hand_written_class_and_an_empty_record_gets_an_empty_table(tmp_path):
    view = view_of(
        tmp_path,
        "record Value class=none python=JsonValue\n  number double\n"
        "record Holder\n  value record Value\nrecord Empty\nmodule m\n  class JsonValue hand_written\n  schema_classes\n",
    )
    assert view.order == [("class", "JsonValue"), ("record", "Empty"), ("record", "Holder")]
    descriptions = python_module.generate_descriptions(view, str(tmp_path / "demo.schema"))
    assert '{"value", FieldKind::kRecord, Cardinality::kOptional, "JsonValue"},' in descriptions
    assert "constexpr std::span<const RecordField> kEmptyFields;" in descriptions


def test_a_record_without_a_class_is_described_unless_a_protocol_buffer_library_message(tmp_path):
    view = view_of(
        tmp_path,
        "record Ping class=none\n  id text\nrecord Empty full=google.protobuf.Empty class=none\n"
        "module m\n  schema_classes\n",
    )
    header = python_module.generate_header(view, "bcc::demo::python", "demo", ["schema/demo/demo.schema"])
    source = python_module.generate_source(view, "bcc::demo::python", "demo", ["schema/demo/demo.schema"])
    descriptions = python_module.generate_descriptions(view, str(tmp_path / "demo.schema"))
    assert "Ping" not in header + source
    assert "BCC_DESCRIBE_MODULE(m);" in descriptions
    for line in ("BCC_DESCRIBE_FINAL_CLASS(m, Ping);", "BCC_DESCRIBE_RECORD_CONSTRUCTOR(m, Ping, kPingFields);",
                 "BCC_DESCRIBE_REPR(m, Ping);", "BCC_DESCRIBE_EQ(m, Ping);",
                 "BCC_DESCRIBE_RECORD_FIELD(m, Ping, id, kPingFields[0]);"):
        assert line in descriptions
    assert "Empty" not in descriptions


@pytest.mark.parametrize(
    "module, message",
    [
        ("module m\n  class A hand_written\n  class A hand_written\n", "registered twice: A"),
        ("module m\n  exception E base=Exception\n", "only an exception, takes base= and doc="),
        ("module m\n  class A doc=x\n", "only an exception, takes base= and doc="),
        ("module m\n  exception A base=A doc=a\n", "its own base"),
        ("module m\n  enum X\n", "expected 'exception Name'"),
        ("module m\n  schema_classes\nmodule n\n  schema_classes\n", "at most one Python module"),
    ],
)
def test_refused_module_blocks(tmp_path, module, message):
    with pytest.raises(SchemaError, match=message):
        view_of(tmp_path, module)


@pytest.mark.parametrize("options", ["none,no_eq", "no_hash"])
def test_refused_class_options(tmp_path, options):
    with pytest.raises(SchemaError, match="class= takes"):
        view_of(tmp_path, f"record R class={options}\n  a text\nmodule m\n  schema_classes\n")


def test_an_enumeration_class_takes_only_class_none(tmp_path):
    with pytest.raises(SchemaError, match="only class=none"):
        view_of(tmp_path, "enum E class=no_eq\n  0 E_UNSPECIFIED\nmodule m\n  schema_classes\n")


SERVICE = """
record GetThingRequest
  name text
  limit optional int32
  deep bool

record Thing
  name text

class ThingClient state=ThingState handle=ThingHandle doc="Reads things."
  new body=new_thing_client
    base_url text
  method get_thing returns=Thing request=GetThingRequest operation=get_thing
    name field
    deep field default=False
    limit field default=None
  method fetch returns=bytes body=fetch_bytes
    name text
    tags list text default=None
  method ping returns=None body=ping
  method refresh returns=Thing request=GetThingRequest operation=refresh

class Remote state=RemoteState qualified=module

function _encode_thing returns=bytes body=encode_thing
  data bytes annotation=bytes
  deep bool default=False keyword

module thing_py
  function _encode_thing
  schema_classes
"""


def test_a_declared_service_yields_binder_table_signature_method_row_and_description(tmp_path):
    view = view_of(tmp_path, SERVICE)
    source = python_module.generate_source(view, "bcc::thing::python", "thing", ["thing.schema"])
    header = python_module.generate_header(view, "bcc::thing::python", "thing", ["thing.schema"])
    descriptions = python_module.generate_descriptions(view, str(tmp_path / "demo.schema"))
    assert (
        'constexpr pyapi::Parameters<3> kThingClientGetThing{"ThingClient.get_thing()", {"name", "deep", "limit"}, 1};'
        in source
    )
    # The fields in the request's declaration order: name 0, limit 1, deep 2.
    assert "constexpr pyapi::RequestFill kThingClientGetThingFills[] = {{0, false}, {2, false}, {1, true}};" in source
    assert (
        "    pyapi::fastcall_method<&pyapi::request_method<kThingClientGetThing, kThingClientGetThingFills, "
        "GetThingRequest, &call<&ThingHandle::get_thing, GetThingRequest>>>"
        '("get_thing", "get_thing($self, name, deep=False, limit=None)\\n--\\n\\n"),' in source
    )
    # A hand-written body takes its arguments converted by their kinds, in parameter order.
    assert (
        "    pyapi::fastcall_method<&pyapi::converted_method<kThingClientFetch, &fetch_bytes, "
        "pyapi::ScalarKind<std::string, schema::FieldKind::kString>, "
        "pyapi::NoneIsAbsent<pyapi::ListKind<pyapi::ScalarKind<std::string, schema::FieldKind::kString>>>>>"
        '("fetch", "fetch($self, name, tags=None)\\n--\\n\\n"),' in source
    )
    assert '    pyapi::no_arguments_method<&ping>("ping", "ping($self)\\n--\\n\\n"),' in source
    assert (
        "    pyapi::no_arguments_method<&pyapi::empty_request_method<GetThingRequest, "
        '&call<&ThingHandle::refresh, GetThingRequest>>>("refresh", "refresh($self)\\n--\\n\\n"),' in source
    )
    assert 'constexpr pyapi::Parameters<2> kEncodeThing{"_encode_thing()", {"data", "deep"}, 1, 1};' in source
    assert (
        "PyMethodDef _encode_thing_function = pyapi::fastcall_method<&pyapi::converted_method<kEncodeThing, "
        "&encode_thing, pyapi::BytesObjectKind, pyapi::MissingIsDefault<pyapi::ScalarKind<bool, schema::FieldKind::kBool>>>>"
        '("_encode_thing", "_encode_thing(data, *, deep=False)\\n--\\n\\n");' in source
    )
    assert "  pyapi::add_function(module, _encode_thing_function);" in source
    assert "extern PyMethodDef _encode_thing_function;" in header
    assert "pyapi::Ref encode_thing(PyObject* module, std::string_view data, bool deep);" in header
    assert '    .doc = "ThingClient(base_url)\\n--\\n\\nReads things.",' in source
    assert "    .layout = pyapi::instance_layout<ThingState>," in source
    assert (
        "    .construct = &pyapi::construct_entry<&pyapi::converted_constructor<kThingClientNew, &new_thing_client, "
        "pyapi::ScalarKind<std::string, schema::FieldKind::kString>>>,"
        in source
    )
    assert "pyapi::ClassObject thing_client_class{thing_client_description};" in source
    assert '    .qualified_name = "builtins.ThingClient",' in source
    assert '    .qualified_name = "thing_py.Remote",' in source
    assert "  thing_client_class.add_to_module(module);" in source
    assert "pyapi::Ref new_thing_client(PyTypeObject* type, std::string base_url);" in header
    assert "pyapi::Ref fetch_bytes(PyObject* self, std::string name, std::optional<std::vector<std::string>> tags);" in header
    assert "pyapi::Ref ping(PyObject* self);" in header
    assert (
        "constexpr DeclaredParameter kThingClientGetThingParameters[] = {\n"
        '    {{"name", FieldKind::kString, Cardinality::kImplicit}},\n'
        '    {{"deep", FieldKind::kBool, Cardinality::kImplicit}, "False"},\n'
        '    {{"limit", FieldKind::kInt32, Cardinality::kOptional}, "None"},\n'
        "};" in descriptions
    )
    assert (
        'BCC_DESCRIBE_DECLARED_METHOD(thing_py, ThingClient, get_thing, "Thing", kThingClientGetThingParameters);'
        in descriptions
    )
    assert 'BCC_DESCRIBE_DECLARED_METHOD(thing_py, ThingClient, ping, "None", {});' in descriptions
    assert "BCC_DESCRIBE_DECLARED_CONSTRUCTOR(thing_py, ThingClient, kThingClientNewParameters);" in descriptions
    assert (
        '    {{"deep", FieldKind::kBool, Cardinality::kImplicit}, "False", ParameterKind::kKeywordOnly},'
        in descriptions
    )
    assert 'BCC_DESCRIBE_DECLARED_FUNCTION(thing_py, _encode_thing, "bytes", kEncodeThingParameters);' in descriptions
    assert '    {{"data", FieldKind::kBytes, Cardinality::kImplicit}, "", ParameterKind::kPositionalOrKeyword, "bytes"},' in descriptions


def test_parameters_before_the_slash_are_positional_only(tmp_path):
    view = view_of(
        tmp_path,
        "function parse_thing_url returns=str body=parse_thing_url doc=Parses.\n"
        "  url text\n  base text\n  /\n  strict bool default=False\n  depth int32 default=0 keyword\n"
        "module m\n  function parse_thing_url\n",
    )
    source = python_module.generate_source(view, "bcc::demo::python", "demo", ["demo.schema"])
    descriptions = python_module.generate_descriptions(view, str(tmp_path / "demo.schema"))
    # The binder table counts 2 required, 1 keyword-only and 2 positional-only parameters.
    assert (
        'constexpr pyapi::Parameters<4> kParseThingUrl{"parse_thing_url()", {"url", "base", "strict", "depth"}, '
        "2, 1, 2};" in source
    )
    assert '"parse_thing_url(url, base, /, strict=False, *, depth=0)\\n--\\n\\nParses.");' in source
    assert (
        "constexpr DeclaredParameter kParseThingUrlParameters[] = {\n"
        '    {{"url", FieldKind::kString, Cardinality::kImplicit}, "", ParameterKind::kPositionalOnly},\n'
        '    {{"base", FieldKind::kString, Cardinality::kImplicit}, "", ParameterKind::kPositionalOnly},\n'
        '    {{"strict", FieldKind::kBool, Cardinality::kImplicit}, "False"},\n'
        '    {{"depth", FieldKind::kInt32, Cardinality::kImplicit}, "0", ParameterKind::kKeywordOnly},\n'
        "};" in descriptions
    )


def test_a_declared_class_with_properties_and_integer_defaults(tmp_path):
    view = view_of(
        tmp_path,
        "class Stamp state=StampValue\n  new body=new_stamp\n    seconds int64 default=0\n"
        "  property seconds int64\n  property label text\nmodule m\n  schema_classes\n",
    )
    source = python_module.generate_source(view, "bcc::demo::python", "demo", ["demo.schema"])
    descriptions = python_module.generate_descriptions(view, str(tmp_path / "demo.schema"))
    assert "bridge.h" not in source  # a class without a handle needs no module call
    assert '    .doc = "Stamp(seconds=0)\\n--\\n\\n",' in source
    assert (
        "PyGetSetDef stamp_properties[] = {\n"
        '    pyapi::member_property<StampValue, &StampValue::seconds, schema::FieldKind::kInt64>("seconds"),\n'
        '    pyapi::member_property<StampValue, &StampValue::label, schema::FieldKind::kString>("label"),\n'
        "    {},\n};" in source
    )
    assert "    .properties = stamp_properties," in source
    assert '{{"seconds", FieldKind::kInt64, Cardinality::kImplicit}, "0"},' in descriptions
    assert "BCC_DESCRIBE_RECORD_FIELD(m, Stamp, label, kStampProperties[1]);" in descriptions


def test_a_body_takes_records_copied_or_borrowed_or_the_request_its_arguments_fill(tmp_path):
    view = view_of(
        tmp_path,
        "record MakeThingRequest\n  label text\n  thing record Thing\nrecord Thing\n  name text\n"
        "class C state=S handle=H\n"
        "  method make returns=None request=MakeThingRequest body=make_thing\n"
        "    thing record Thing fills=thing\n    tag text default=None fills=label\n"
        "  method keep returns=None body=keep_thing\n    thing record Thing\n    other record Thing default=None\n"
        "function _encode_thing returns=bytes body=encode_thing\n  thing record Thing borrowed\n"
        "module m\n  function _encode_thing\n  schema_classes\n",
    )
    source = python_module.generate_source(view, "bcc::demo::python", "demo", ["demo.schema"])
    header = python_module.generate_header(view, "bcc::demo::python", "demo", ["demo.schema"])
    source_lines = [
        # The arguments fill the named fields (label 0, thing 1) as a request method's do.
        "constexpr pyapi::RequestFill kCMakeFills[] = {{1, false}, {0, true}};",
        "pyapi::request_method<kCMake, kCMakeFills, MakeThingRequest, &make_thing>",
        "pyapi::RecordKind<Thing>, pyapi::NoneIsAbsent<pyapi::RecordKind<Thing>>>",
        "pyapi::converted_method<kEncodeThing, &encode_thing, pyapi::BorrowedRecordKind<Thing, thing_class>>",
    ]
    header_lines = [
        "pyapi::Ref make_thing(PyObject* self, MakeThingRequest&& request);",
        "pyapi::Ref keep_thing(PyObject* self, Thing thing, std::optional<Thing> other);",
        "pyapi::Ref encode_thing(PyObject* module, const Thing& thing);",
    ]
    assert [line for line in source_lines if line not in source] == []
    assert [line for line in header_lines if line not in header] == []


@pytest.mark.parametrize(
    "method, message",
    [
        ("  method m returns=None\n    a text\n", "is an accessor: it returns a declared class"),
        ("  method m returns=C\n    a text default=None\n", "takes required texts"),
        ("  method m returns=None body=b request=GetThingRequest operation=o\n", "takes body=, or request="),
        ("  method m returns=None request=GetThingRequest operation=o names=name\n", "takes body=, or request="),
        ("  method m returns=None request=GetThingRequest names=other\n", "names= lists other, but the object fills only plain text fields"),
        ("  method m body=b\n", "takes returns="),
        ("  new body=b returns=None\n", "takes returns="),
        ("  method m returns=None request=GetThingRequest operation=o\n    other field\n", "names no field"),
        ("  method m returns=None request=GetThingRequest operation=o\n    name text\n", "every parameter"),
        ("  method m returns=None body=b\n    a text default=None keyword\n    b text default=None\n",
         "positional parameter b after a keyword-only one"),
        ("  method m returns=None body=b\n    a text keyword\n", "a keyword-only parameter has a default"),
        ("  method m returns=None body=b\n    a text default=None\n    b text\n", "required parameter b after"),
        ("  method m returns=None body=b\n    a text default=False\n", "only a bool parameter defaults to False"),
        ("  method m returns=None body=b\n    a text default=0\n", "only an integer parameter defaults to 0"),
        ("  method m returns=None body=b\n    a int32 default=1\n", "default= is None, False, 0 or ..."),
        ("  property p list text\n", "a property has a plain kind"),
        ("  property p record GetThingRequest\n", "a property has a plain kind"),
        ("  method m returns=None body=b\n  method m returns=None body=b\n", "declared twice"),
        ("  method m returns=None body=b\n    a record Missing\n", "unknown record Missing"),
        ("  method m returns=None body=b\n    /\n", "'/' follows the positional-only parameters"),
        ("  method m returns=None body=b\n    a text\n    /\n    /\n", "'/' follows"),
        ("  method m returns=None body=b\n    a text default=None keyword\n    /\n", "before any keyword-only"),
        ("  method m returns=None body=b\n    a text borrowed\n", "a borrowed parameter is a required record"),
        ("  method m returns=None body=b\n    a record GetThingRequest borrowed default=None\n", "a borrowed parameter"),
        ("  method m returns=None request=GetThingRequest body=b\n    a text fills=other\n", "other is none"),
        ("  method m returns=None request=GetThingRequest body=b\n    a int64 fills=name\n", "of its own kind"),
        ("  method m returns=None body=b\n    a map text default=None\n", "takes no map or enumeration"),
    ],
)
def test_refused_method_declarations(tmp_path, method, message):
    text = "record GetThingRequest\n  name text\nclass C state=S handle=H\n" + method + "module m\n  schema_classes\n"
    with pytest.raises(SchemaError, match=message):
        view_of(tmp_path, text)


RESOURCE_SERVICE = """
record GetItemRequest
  full_name text
  deep optional bool

record Item
  name text

class RootClient state=Root
  method item returns=ItemClient
    catalog_name text
    item_name text
  method get_item returns=Item request=GetItemRequest doc="Reads an item."
    full_name field

class ItemClient state=Named
  method get returns=Item request=GetItemRequest names=full_name
  method peek returns=Item request=GetItemRequest names=full_name
    deep field default=None

module thing_py
  schema_classes
"""


def test_module_calls_name_fields_accessors_and_method_docs(tmp_path):
    view = view_of(tmp_path, RESOURCE_SERVICE)
    source = python_module.generate_source(view, "bcc::thing::python", "thing", ["thing.schema"])
    # A request method without operation= goes to the module's call, told the object's state.
    assert "GetItemRequest, &call<Root, GetItemRequest>>>" in source
    assert '("get_item", "get_item($self, full_name)\\n--\\n\\nReads an item."),' in source
    # The fields that the object's name parts fill; a request method may take no parameters.
    assert "constexpr std::array<std::size_t, 1> kItemClientGetNames{0};" in source
    assert (
        "    pyapi::no_arguments_method<&pyapi::empty_request_method<GetItemRequest, "
        '&call<Named, GetItemRequest, kItemClientGetNames>>>("get", "get($self)\\n--\\n\\n"),' in source
    )
    assert "GetItemRequest, &call<Named, GetItemRequest, kItemClientPeekNames>>>" in source
    # An accessor: the parent's and the result's state and class.
    assert (
        "    pyapi::fastcall_method<&pyapi::converted_method<kRootClientItem, &accessor<Root, item_client_class, "
        "Named, std::string, std::string>, pyapi::ScalarKind<std::string, schema::FieldKind::kString>, "
        'pyapi::ScalarKind<std::string, schema::FieldKind::kString>>>("item", "item($self, catalog_name, item_name)\\n--\\n\\n"),'
        in source
    )
    # A class without constructor or doc= has no doc.
    assert "    .doc = nullptr," in source


def test_the_module_definition_comes_from_the_module_block(tmp_path):
    view = view_of(tmp_path, 'module demo_py doc="A demo."\n  schema_classes\n')
    definition = python_module.generate_definition(view, "demo", ["schema/demo/module.schema"])
    assert '#include "demo/python/classes.gen.h"' in definition
    assert "  demo::python::add_module_items(module);" in definition
    assert "pyapi::ModuleSlots slots = pyapi::module_slots(&exec_demo_py);" in definition
    assert (
        "PyModuleDef& demo_client_definition() {\n"
        '  static PyModuleDef definition = pyapi::module_definition("demo_py", "A demo.", slots.data());' in definition
    )


def test_a_module_takes_only_doc(tmp_path):
    with pytest.raises(SchemaError, match="demo.schema:1: a module takes only doc="):
        view_of(tmp_path, "module m colour=red\n  schema_classes\n")


def test_a_parameter_declares_the_prefix_its_text_field_starts_with(tmp_path):
    view = view_of(
        tmp_path,
        "record ListCallsRequest\n  run text\n  caller optional text\n"
        "class C state=S\n  method calls returns=None request=ListCallsRequest\n"
        "    run field prefix=runs/\n    caller field default=None\nmodule m\n  schema_classes\n",
    )
    source = python_module.generate_source(view, "bcc::demo::python", "demo", ["demo.schema"])
    assert 'constexpr pyapi::RequestFill kCCallsFills[] = {{0, false, "runs/"}, {1, true}};' in source


@pytest.mark.parametrize("parameter", ["caller field prefix=runs/", "run text prefix=runs/"])
def test_a_prefix_goes_with_a_parameter_filling_a_text_field(tmp_path, parameter):
    with pytest.raises(SchemaError, match="demo.schema:6: (class C, method calls: )?prefix= goes with a parameter that fills a text field"):
        view_of(
            tmp_path,
            "record ListCallsRequest\n  run text\n  caller list text\n"
            f"class C state=S\n  method calls returns=None request=ListCallsRequest\n    {parameter}\n"
            "module m\n  schema_classes\n",
        )
