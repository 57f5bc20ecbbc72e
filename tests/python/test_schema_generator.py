"""The schema generator refuses a record that names a field or a field number twice, or whose oneof
members do not stand together in field-number order; what a field declares of its decoding."""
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


def test_a_list_of_texts_declares_the_charge_of_its_elements(tmp_path):
    result = generate(tmp_path, "record R\n  tags list text = 1 element_charge=24\n  names list text = 2\n")
    assert result.returncode == 0, result.stderr
    tables = (tmp_path / "out" / "records.gen.cpp").read_text()
    assert tables.count(".element_charge = 24") == 1
    refused = generate(tmp_path, "record R\n  tag text = 1 element_charge=24\n")
    assert refused.returncode != 0
    assert "element_charge= is for a list of texts or bytes" in refused.stderr
