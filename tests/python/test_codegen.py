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
  function parse_thing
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
    header = python_module.generate_header(view, "bcc::demo::python", ["schema/demo/demo.schema"])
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


@pytest.mark.parametrize(
    "module, message",
    [
        ("module m\n  class A\n  class A\n", "registered twice: A"),
        ("module m\n  exception E base=Exception\n", "only an exception, takes base= and doc="),
        ("module m\n  class A doc=x\n", "only an exception, takes base= and doc="),
        ('module m\n  exception B base=A doc=b\n  exception A base=Exception doc=a\n', "its base A must come first"),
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
