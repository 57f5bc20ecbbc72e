#!/usr/bin/env python3
"""Generates C++ records, enumerations and their descriptor tables from schema files.

Usage: records.py --namespace bcc::uc --output DIR/records.gen FILE.schema...
Writes DIR/records.gen.h and DIR/records.gen.cpp. The schema format is described in
schema/README.md; schema_reader.py reads and checks it, and codegen/python_module.py writes
the Python side from the same files.
"""

import argparse
import re
import sys
from pathlib import Path

from schema_reader import SCALAR_TYPES, SchemaError, camel, held_by_value, parse


def value_type(f):
    if f.kind == "enum" or f.kind == "record":
        return f.type_name
    return SCALAR_TYPES[f.kind][1]


def storage_type(f):
    value = value_type(f)
    if f.cardinality == "kRepeated":
        return f"std::vector<{value}>"
    if f.cardinality == "kMap":
        return f"::bcc::schema::StringMap<{value}>"
    if f.kind == "record":
        return f"::bcc::schema::Nested<{value}>"
    if f.cardinality == "kOptional":
        return f"std::optional<{value}>"
    return value


def default_initializer(f):
    return "{}"


def enumerator(name):
    return "k" + camel(name.lower())


def emit_enum_header(enum, out):
    out.append(f"enum class {enum.name} : int32_t {{")
    for number, name in enum.values:
        out.append(f"  {enumerator(name)} = {number},")
    out.append("};")
    out.append(f"const ::bcc::schema::EnumDesc& enum_descriptor({enum.name});")
    out.append("")


def emit_oneof_accessors(record, group, out, deferred):
    case_type = camel(group.name) + "Case"
    case_member = f"{group.name}_case_"
    members = record.fields[group.first_field:group.first_field + group.field_count]
    out.append(f"  // oneof {group.name} ({group.type_name}): at most one member is set.")
    out.append(f"  enum class {case_type} : uint32_t {{")
    out.append("    kNone = 0,")
    for m in members:
        out.append(f"    k{camel(m.name)} = {m.oneof_case},")
    out.append("  };")
    out.append(f"  {case_type} {group.name}_case() const {{ return static_cast<{case_type}>({case_member}); }}")
    out.append(f"  void clear_{group.name}() {{ ::bcc::schema::clear_oneof(descriptor(), this, descriptor().oneofs[{record.oneofs.index(group)}]); }}")
    for m in members:
        t = value_type(m)
        index = record.fields.index(m)
        select = f"::bcc::schema::select_oneof_member(descriptor(), this, descriptor().fields[{index}])"
        test = f"{case_member} == {m.oneof_case}"
        if m.kind == "record":
            out.append(f"  const {t}* {m.name}() const {{ return {test} ? &{m.member}.value_or_default() : nullptr; }}")
            out.append(f"  {t}& mutable_{m.name}() {{ {select}; return {m.member}.emplace_if_unset(); }}")
        else:
            out.append(f"  const {t}* {m.name}() const {{ return {test} ? &{m.member} : nullptr; }}")
            out.append(f"  {t}& mutable_{m.name}() {{ {select}; return {m.member}; }}")
        setter = f"set_{m.name}({t} value) {{ mutable_{m.name}() = std::move(value); }}"
        if m.kind == "record":  # defined after every record: its type may be declared later
            out.append(f"  void set_{m.name}({t} value);")
            deferred.append(f"inline void {record.name}::{setter}")
        else:
            out.append(f"  void {setter}")


def emit_record_header(record, out, deferred):
    out.append(f"struct {record.name} {{")
    for f in record.fields:
        if f.cardinality != "kOneofMember":
            out.append(f"  {storage_type(f)} {f.member}{default_initializer(f)};")
    for group in record.oneofs:
        out.append(f"  // Storage of oneof {group.name}: use the accessors below.")
        out.append(f"  uint32_t {group.name}_case_ = 0;")
        for f in record.fields[group.first_field:group.first_field + group.field_count]:
            out.append(f"  {storage_type(f)} {f.member}{default_initializer(f)};")
    out.append("  ::bcc::proto::UnknownFields unknown_fields{};")
    out.append("")
    out.append("  static const ::bcc::schema::RecordDesc& descriptor();")
    out.append(f"  static const {record.name}& default_instance();")
    out.append(f"  friend bool operator==(const {record.name}& a, const {record.name}& b) {{")
    out.append("    return ::bcc::schema::equal(descriptor(), &a, &b);")
    out.append("  }")
    for group in record.oneofs:
        out.append("")
        emit_oneof_accessors(record, group, out, deferred)
    out.append("};")
    out.append("")


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def table_name(name, suffix):
    return f"k{name}{suffix}"


def emit_field_desc(record, f):
    parts = [
        f".name = {c_string(f.name)}",
        f".json_name = {c_string(f.json_name)}",
    ]
    if f.cardinality == "kOneofMember":
        parts.append(f".alt_name = {c_string(f.alt_name)}")
    if f.doc:
        parts.append(f".doc = {c_string(f.doc)}")
    if f.number:
        parts.append(f".number = {f.number}")
    parts.append(f".offset = offsetof({record.name}, {f.member})")
    parts.append(f".kind = FieldKind::{field_kind(f)}")
    parts.append(f".cardinality = Cardinality::{f.cardinality}")
    if f.flags:
        parts.append(f".flags = {' | '.join(f.flags)}")
    if f.oneof >= 0:
        parts.append(f".oneof = {f.oneof}")
        parts.append(f".oneof_case = {f.oneof_case}")
    if f.kind == "record":
        parts.append(f".record = &{table_name(f.type_name, 'Record')}")
    if f.kind == "enum":
        parts.append(f".enumeration = &{table_name(f.type_name, 'Enum')}")
    if f.element_charge:
        parts.append(f".element_charge = {f.element_charge}")
    return "    {" + ", ".join(parts) + "},"


def emit_tables(records, enums, out):
    for enum in enums:
        out.append(f"constinit const EnumValueDesc {table_name(enum.name, 'Values')}[] = {{")
        for number, name in enum.values:
            out.append(f"    {{{number}, {c_string(name)}}},")
        out.append("};")
        out.append(f"constinit const EnumDesc {table_name(enum.name, 'Enum')}{{{c_string(enum.name)}, "
                   f"{c_string(enum.full_name)}, {table_name(enum.name, 'Values')}}};")
        # Generic code copies optional enumerations bytewise as std::optional<int32_t>.
        out.append(f"static_assert(sizeof(std::optional<{enum.name}>) == sizeof(std::optional<int32_t>));")
        out.append("")
    for record in records:
        out.append(f"extern const RecordDesc {table_name(record.name, 'Record')};")
    out.append("")
    for record in records:
        name = record.name
        fields, order_table = "{}", "{}"  # a record without fields has no tables
        if record.fields:
            out.append(f"constinit const FieldDesc {table_name(name, 'Fields')}[] = {{")
            out.extend(emit_field_desc(record, f) for f in record.fields)
            out.append("};")
            fields, order_table = table_name(name, "Fields"), table_name(name, "NumberOrder")
        oneofs = "{}"
        if record.oneofs:
            out.append(f"constinit const OneofDesc {table_name(name, 'Oneofs')}[] = {{")
            for g in record.oneofs:
                out.append(f"    {{{c_string(g.name)}, {c_string(g.type_name)}, offsetof({name}, {g.name}_case_), "
                           f"{g.first_field}, {g.field_count}}},")
            out.append("};")
            oneofs = table_name(name, "Oneofs")
        order = sorted(range(len(record.fields)), key=lambda i: (record.fields[i].number, i))
        if record.fields:
            out.append(f"constinit const uint16_t {order_table}[] = {{{', '.join(map(str, order))}}};")
        out.append(f"constinit const RecordDesc {table_name(name, 'Record')}{{")
        out.append(f"    {c_string(name)}, {c_string(record.full_name)}, {c_string(record.doc)},")
        out.append(f"    {fields}, {oneofs}, {order_table},")
        out.append(f"    offsetof({name}, unknown_fields), &::bcc::schema::record_ops<{name}>, WellKnown::{record.well_known}, "
                   f"{record.element_charge}}};")
        out.append("")


def order_records(records):
    """Orders records so that each follows the records it holds. A record held by value
    (list, map) must come first; one held through Nested should, unless that would place a
    record after one it is held by value in (google.protobuf.Value and Struct). The front end
    has refused a record that holds itself by value."""
    by_name = {r.name: r for r in records}

    def must_precede(record):
        """The records that must come before `record` (itself included)."""
        seen, stack = set(), [record]
        while stack:
            r = stack.pop()
            if r.name not in seen:
                seen.add(r.name)
                stack.extend(held_by_value(r, by_name))
        return seen

    done, ordered, visiting = set(), [], []

    def visit(record, by_value):
        if record.name in done:
            return
        if record.name in visiting or (not by_value and must_precede(record) & set(visiting)):
            return
        visiting.append(record.name)
        for f in record.fields:
            if f.kind == "record":
                visit(by_name[f.type_name], f.cardinality in ("kRepeated", "kMap"))
        visiting.pop()
        done.add(record.name)
        ordered.append(record)

    for record in records:
        visit(record, False)
    return ordered


def generate(records, enums, namespace, header_include, sources):
    records = order_records(records)
    stamp = f"// Generated by codegen/records.py from {', '.join(sources)}. Do not edit."
    h = [stamp, "#pragma once", ""]
    h += [f"#include <{name}>" for name in ("cstdint", "optional", "string", "utility", "vector")]
    h += ['', '#include "core/proto/unknown_fields.h"', '#include "core/schema/access.h"', '#include "core/schema/descriptor.h"',
          '#include "core/schema/equality.h"', '#include "core/schema/nested.h"',
          '#include "core/schema/string_map.h"', "",
          f"namespace {namespace} {{", ""]
    for enum in enums:
        emit_enum_header(enum, h)
    h += [f"struct {r.name};" for r in records] + [""]
    deferred = []
    for record in records:
        emit_record_header(record, h, deferred)
    h += deferred + [""] if deferred else []
    h += [f"}}  // namespace {namespace}", ""]

    c = [stamp, f'#include "{header_include}"', "", "#include <cstddef>", "",
         '#include "core/schema/record_ops.h"', "",
         "#pragma GCC diagnostic ignored \"-Winvalid-offsetof\"", "",
         f"namespace {namespace} {{", "", "namespace {", "",
         "using ::bcc::schema::Cardinality;", "using ::bcc::schema::EnumDesc;",
         "using ::bcc::schema::EnumValueDesc;", "using ::bcc::schema::FieldDesc;",
         "using ::bcc::schema::FieldKind;", "using ::bcc::schema::OneofDesc;",
         "using ::bcc::schema::RecordDesc;", "using ::bcc::schema::WellKnown;", ""]
    emit_tables(records, enums, c)
    c += ["}  // namespace", ""]
    for enum in enums:
        c.append(f"const EnumDesc& enum_descriptor({enum.name}) {{ return {table_name(enum.name, 'Enum')}; }}")
    c.append("")
    for record in records:
        c.append(f"const RecordDesc& {record.name}::descriptor() {{ return {table_name(record.name, 'Record')}; }}")
        c.append(f"const {record.name}& {record.name}::default_instance() {{ "
                 f"return ::bcc::schema::default_record<{record.name}>(); }}")
    c += ["", f"}}  // namespace {namespace}", ""]
    return "\n".join(h), "\n".join(c)


def field_kind(f):
    return "kEnum" if f.kind == "enum" else "kRecord" if f.kind == "record" else SCALAR_TYPES[f.kind][0]


def source_names(paths):
    """The schema paths as the stamp of a generated file names them."""
    return [re.sub(r"^.*?(schema/)", r"\1", Path(p).as_posix()) for p in paths]


def write_if_changed(path, text):
    if not path.exists() or path.read_text(encoding="utf-8") != text:
        path.write_text(text, encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--namespace", required=True)
    parser.add_argument("--output", required=True, help="output path without the .h/.cpp suffix")
    parser.add_argument("--include", required=True, help="how the .cpp includes the header")
    parser.add_argument("schemas", nargs="+")
    args = parser.parse_args()
    try:
        schema = parse(args.schemas)
        header, source = generate(schema.records, schema.enums, args.namespace, args.include,
                                  source_names(args.schemas))
    except SchemaError as error:
        sys.exit(str(error))
    output = Path(args.output)
    output.parent.mkdir(parents=True, exist_ok=True)
    write_if_changed(output.with_name(output.name + ".h"), header)
    write_if_changed(output.with_name(output.name + ".cpp"), source)


if __name__ == "__main__":
    main()
