"""The schema generator refuses a record that names a field or a field number twice, or whose oneof
members do not stand together in field-number order; what a field declares of its decoding; every refusal
is reported as "file:line: message"."""
import subprocess
import sys
from pathlib import Path

import pytest

GENERATOR = Path(__file__).resolve().parents[2] / "codegen" / "records.py"


def generate(tmp_path, schema):
    source = tmp_path / "test.schema"
    source.write_text(schema, encoding="utf-8")
    return subprocess.run(
        [sys.executable, str(GENERATOR), "--namespace", "bcc::test", "--output", str(tmp_path / "out" / "records.gen"),
         "--include", "records.gen.h", str(source)],
        capture_output=True, text=True)


@pytest.mark.parametrize("schema, message", [
    ("record R\n  a text = 1\n  a int32 = 2\n", "record R: field name a given twice"),
    ("record R\n  a text = 1\n  b int32 = 1\n", "record R: field number 1 given twice"),
    ("record R\n  a text = 1\n  oneof choice C\n    a text = 2\n", "record R: field name a given twice"),
    ("record R\n  a text = 3\n  oneof choice C\n    b text = 3\n", "record R: field number 3 given twice"),
])
def test_repeated_field_names_and_numbers_are_refused(tmp_path, schema, message):
    result = generate(tmp_path, schema)
    assert result.returncode != 0
    assert message in result.stderr
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize("schema", [
    "record R\n  a text = 2\n  oneof choice C\n    b text = 1\n    c text = 3\n",
    "record R\n  a text = 1\n  oneof choice C\n    b text = 2\n    c text\n",
])
def test_oneof_members_apart_in_number_order_are_refused(tmp_path, schema):
    result = generate(tmp_path, schema)
    assert result.returncode != 0
    assert "record R: the members of oneof choice need field numbers, and no other field's number between theirs" \
        in result.stderr


@pytest.mark.parametrize("schema", [
    "record R\n  a text = 1\n  oneof choice C\n    b text = 3\n    c text = 2\n  d text = 5\n",
    "record R\n  a text\n  oneof choice C\n    b text\n    c text\n",
])
def test_oneof_members_together_in_number_order_are_accepted(tmp_path, schema):
    result = generate(tmp_path, schema)
    assert result.returncode == 0, result.stderr


def test_fields_without_numbers_and_names_repeated_across_records_are_accepted(tmp_path):
    result = generate(tmp_path, "record R\n  a text\n  b text\nrecord S\n  a text = 1\n")
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "out" / "records.gen.h").exists()


# Each refused schema is reported as "file:line: message", the line that of the declaration at
# fault; the cases say which line of the schema that is.
@pytest.mark.parametrize("schema, line, message", [
    ('record R\n  a text doc="open\n', 2, "No closing quotation"),
    ("record R\n  a text = x\n", 2, "a field number is a whole number, not 'x'"),
    ("enum E\n  zero E_ZERO\n", 2, "an enumeration value's number is a whole number, not 'zero'"),
    ("record R element_charge=big\n", 1, "element_charge= is a whole number, not 'big'"),
    ("record R well_known=date\n", 1, "well_known= is one of timestamp, value, struct, list_value"),
    ("record R colour=red\n", 1, "unknown attribute(s) ['colour'] of record R"),
    ("enum E\n  1 E_ONE\n", 1, "enum E: needs the number 0"),
    ("record R\n  a text = 1\n  b int32 = 1\n", 3, "record R: field number 1 given twice"),
    ("record R\n  a text\n  b record Missing\n", 3, "record R: unknown record Missing"),
    ("record R\n  a text = 2\n  oneof choice C\n    b text = 1\n    c text = 3\n", 3,
     "record R: the members of oneof choice need field numbers"),
    ("record R\n  a text\nrecord S\n  b text\nrecord R\n  c text\n", 5, "R is declared twice (first at "),
    ("record R\n  a text\nenum R\n  0 R_ZERO\n", 3, "R is declared twice"),
    ("enum E\n  0 E_ZERO\nclass E state=S\n", 3, "E is declared twice"),
    ("record R python=Other\n  a text\n", 1, "record R has a class of its own, so python= would register a second"),
    ("record R\n  a list record R\n", 1, "record R holds itself by value"),
    ("module m\n  class A hand_written\n  schema_classes A\n", 3, "module m: registered twice: A (first at "),
    ("module m\n  exception E base=NoSuchError doc=x\n", 2,
     "exception E: its base NoSuchError is neither a built-in exception nor an exception of the module"),
    ("module m\n  exception E base=print doc=x\n", 2, "its base print is neither a built-in exception"),
    ("module m\n  exception E base=F doc=x\n  exception F base=E doc=y\n", 2, "exception E: its bases lead back to it"),
    ("module m\n  schema_classes\nmodule n\n  schema_classes\n", 3, "a service has at most one Python module"),
    ("module m\n  base=x\n", 2, "expected 'exception Name'"),
    ("record GetRequest\n  full_name text\n  deep bool\nclass C state=S\n"
     "  method get returns=None request=GetRequest names=full_name\n    full_name field\n"
     "    deep field default=None\n", 6,
     "class C, method get: parameter full_name fills a field that the object's name parts fill"),
    ("class C state=S\n  method m returns=None body=b\n    a text\n  method m returns=None body=b\n", 4,
     "class C: a method is declared twice"),
    ("class C state=S\n  method m returns=None body=b\n    a text default=None\n    b text\n", 4,
     "class C, method m: required parameter b after one with a default"),
    ("class C state=S\n  method m returns=None request=Missing\n", 2, "class C, method m: unknown request record"),
    # The object's name parts fill one field joined, or one field each.
    ("record GetRequest\n  catalog_name text\n  schema_name text\nclass C state=S name_parts=1\n"
     "  method get returns=None request=GetRequest names=catalog_name,schema_name\n", 5,
     "class C, method get: names= lists 2 fields, but the object holds 1 name part (name_parts=)"),
    ("class C state=S name_parts=0\n", 1, "name_parts= counts the name parts an object holds"),
    # Without name_parts= the module's call writes a plain text into each field; with it, a
    # plain or optional one.
    ("record ListRequest\n  workspace_id optional text\nclass C state=S\n"
     "  method list returns=None request=ListRequest names=workspace_id\n", 4,
     "class C, method list: names= lists workspace_id, but the object fills only plain text fields of the "
     "request"),
    ("record GetRequest\n  labels map text\nclass C state=S name_parts=1\n"
     "  method get returns=None request=GetRequest names=labels\n", 4,
     "names= lists labels, but the object fills only plain or optional text fields of the request"),
    ("function f returns=None body=f\nmodule m\n  schema_classes\n", 1,
     "function f: module m does not list it: add 'function f' to its block"),
    ("record PolicyInfo\n  name text\nclass C state=S\n  method get returns=PolicyInf body=get\n", 4,
     "class C, method get: returns=PolicyInf is neither a class of the module nor None, bytes, str"),
    ("function f returns=list[str,str] body=f\nmodule m\n  function f\n", 1, "function f: returns=list[str,str] is"),
    ("function f returns=tuple[ body=f\nmodule m\n  function f\n", 1, "function f: returns=tuple[ is"),
    ("module m\n  class Thng\n", 2, "module m: no class Thng is declared: declare it, or mark it hand_written"),
    ("function parse_thing returns=str body=parse\nmodule m\n  function parse_thng\n", 3,
     "module m: no function parse_thng is declared"),
    ("record A\nmodule m\n  class A hand_written\n", 3, "module m: class A is declared in the schema, so it is not"),
    ("record R\n  s map record S\nrecord S\n  r list record R\n", 1, "record R holds itself by value"),
    ("record R\n\ta text\n", 2, "indentation with a tab"),
    ("record R\n  a text\n \tb text\n", 3, "indentation with a tab"),
])
def test_refused_schemas_are_reported_at_their_line(tmp_path, schema, line, message):
    result = generate(tmp_path, schema)
    assert result.returncode != 0
    assert result.stderr.startswith(f"{tmp_path / 'test.schema'}:{line}: "), result.stderr
    assert message in result.stderr
    assert "Traceback" not in result.stderr
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize("schema", [
    # A record without a class and the declared class written by hand for it share a name.
    "record Stamp class=none\n  seconds int64\nclass Stamp state=Stamp\n",
    # An exception's base may be declared after it in the module.
    "module m\n  exception Sub base=Base doc=x\n  exception Base base=ValueError doc=y\n",
    # A record may hold itself through a record field, which holds its value behind a pointer.
    "record R\n  s list record S\nrecord S\n  r record R\n",
    # Name parts fill one field each, optional texts too; results name built-ins and classes.
    "record GetRequest\n  catalog_name optional text\n  schema_name text\nrecord Info\nclass C state=S name_parts=2\n"
    "  method get returns=None request=GetRequest names=catalog_name,schema_name\n"
    "  method info returns=\"tuple[Info, dict[str, list[bytes]]]\" body=info\n"
    "  method hand returns=Hand body=hand\nmodule m\n  class Hand hand_written\n  schema_classes\n",
])
def test_names_shared_by_a_type_and_its_hand_written_class_and_later_bases_are_accepted(tmp_path, schema):
    result = generate(tmp_path, schema)
    assert result.returncode == 0, result.stderr


def test_a_list_of_texts_declares_the_charge_of_its_elements(tmp_path):
    result = generate(tmp_path, "record R\n  tags list text = 1 element_charge=24\n  names list text = 2\n")
    assert result.returncode == 0, result.stderr
    tables = (tmp_path / "out" / "records.gen.cpp").read_text()
    assert tables.count(".element_charge = 24") == 1
    refused = generate(tmp_path, "record R\n  tag text = 1 element_charge=24\n")
    assert refused.returncode != 0
    assert "element_charge= is for a list of texts or bytes" in refused.stderr
