#!/usr/bin/env python3
"""Generates C++ records, enumerations and their descriptor tables from schema files.

Usage: records.py --namespace bcc::uc --output DIR/records.gen FILE.schema...
Writes DIR/records.gen.h and DIR/records.gen.cpp. The schema format is described in
schema/README.md; codegen/python_module.py writes the Python side from the same files.
"""

import argparse
import re
import shlex
import sys
from dataclasses import dataclass, field
from pathlib import Path

SCALAR_TYPES = {
    "text": ("kString", "std::string"),
    "bytes": ("kBytes", "std::string"),
    "bool": ("kBool", "bool"),
    "int32": ("kInt32", "int32_t"),
    "int64": ("kInt64", "int64_t"),
    "uint32": ("kUint32", "uint32_t"),
    "uint64": ("kUint64", "uint64_t"),
    "double": ("kDouble", "double"),
}
INTEGER_KINDS = ("int32", "int64", "uint32", "uint64")
MODIFIERS = {"optional": "kOptional", "list": "kRepeated", "map": "kMap"}
FIELD_FLAGS = {"secret": "::bcc::schema::kFieldSecret",
               "secret_values": "::bcc::schema::kFieldSecretMapValues"}
WELL_KNOWN = {"timestamp": "kTimestamp", "value": "kValue", "struct": "kStruct", "list_value": "kListValue"}
CPP_KEYWORDS = {
    "alignas", "alignof", "and", "asm", "auto", "bool", "break", "case", "catch", "char", "class",
    "const", "constexpr", "continue", "default", "delete", "do", "double", "else", "enum", "explicit",
    "export", "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int", "long",
    "mutable", "namespace", "new", "noexcept", "not", "nullptr", "operator", "or", "private",
    "protected", "public", "register", "return", "short", "signed", "sizeof", "static", "struct",
    "switch", "template", "this", "throw", "true", "try", "typedef", "typeid", "typename", "union",
    "unsigned", "using", "virtual", "void", "volatile", "while", "xor",
}


class SchemaError(Exception):
    pass


@dataclass
class Field:
    name: str
    kind: str  # text, bytes, bool, int32, int64, uint32, uint64, double, enum, record
    type_name: str = ""  # enumeration or record name
    cardinality: str = "kImplicit"
    number: int = 0
    flags: list = field(default_factory=list)
    doc: str = ""
    json_name: str = ""
    alt_name: str = ""
    oneof: int = -1
    oneof_case: int = 0
    element_charge: int = 0  # a list of texts or bytes: the charge of one decoded element (0: its size)

    @property
    def member(self):
        base = self.name + "_" if self.name in CPP_KEYWORDS else self.name
        return base + "_" if self.cardinality == "kOneofMember" else base


@dataclass
class Oneof:
    name: str
    type_name: str
    first_field: int
    field_count: int = 0


# What the Python class of a record or enumeration leaves out (`class=` options); `none`
# means it has no class at all.
CLASS_OPTIONS = {"none", "no_new", "no_repr", "no_eq"}


@dataclass
class Record:
    name: str
    full_name: str = ""
    doc: str = ""
    well_known: str = "kNone"
    element_charge: int = 0
    class_options: set = field(default_factory=set)
    python_name: str = ""  # its hand-written Python class's name, where that differs from its own
    fields: list = field(default_factory=list)
    oneofs: list = field(default_factory=list)
    source: str = ""  # the schema file that declares it

    @property
    def has_class(self):
        return "none" not in self.class_options


@dataclass
class Enum:
    name: str
    full_name: str = ""
    class_options: set = field(default_factory=set)
    values: list = field(default_factory=list)  # (number, name)
    source: str = ""

    @property
    def has_class(self):
        return "none" not in self.class_options


@dataclass
class ModuleItem:
    kind: str  # one of MODULE_ITEMS
    names: list  # the item's name; for `schema_classes`, the hand-written classes sorted in
    attributes: dict = field(default_factory=dict)


# What a module's execution step adds, line by line in registration order.
MODULE_ITEMS = {"exception", "class", "function", "schema_classes"}


@dataclass
class Module:
    name: str
    items: list = field(default_factory=list)
    source: str = ""


@dataclass
class Parameter:
    """A parameter of a declared method; `value` holds its kind as a Field would."""
    value: Field
    default: str = ""  # "None", "False", "0", "..." (given by the body), or "" for a required parameter
    fills: str = ""  # "field" (the request field of its name), "request" (the whole request) or ""
    field_index: int = -1  # of the field it fills, in the request's fields
    keyword_only: bool = False
    positional_only: bool = False  # before the `/` marker
    annotation: str = ""  # the Python annotation, when not the one its kind gives


@dataclass
class Getter:
    """A read-only property of a declared class; `value` holds its kind as a Field would."""
    value: Field
    body: str


@dataclass
class Method:
    """A method of a declared class (`name` is `__new__` for the constructor), or a declared
    module function."""
    name: str
    parameters: list = field(default_factory=list)
    returns: str = ""
    doc: str = ""  # documentation after the text signature
    body: str = ""  # the hand-written body, or
    request: str = ""  # the request record its arguments fill and
    operation: str = ""  # the operation of the class's handle that sends it, or none for the module's call
    names: list = field(default_factory=list)  # request fields the object's name parts fill
    name_indexes: list = field(default_factory=list)  # their indexes in the request's fields
    accessor: bool = False  # returns a new object of the declared class `returns`
    source: str = ""


@dataclass
class ClassDecl:
    """A Python class declared with its constructor and methods."""
    name: str
    doc: str = ""
    state: str = ""  # the C++ type of the value its objects hold
    handle: str = ""  # the C++ type whose operations its request methods call
    in_module: bool = False  # whether `__module__` names the module rather than builtins
    methods: list = field(default_factory=list)
    properties: list = field(default_factory=list)  # Fields: read-write members of the state
    getters: list = field(default_factory=list)  # Getters: read-only properties with a body
    source: str = ""

    @property
    def constructor(self):
        return next((m for m in self.methods if m.name == "__new__"), None)


@dataclass
class Schema:
    records: list = field(default_factory=list)
    enums: list = field(default_factory=list)
    modules: list = field(default_factory=list)
    classes: list = field(default_factory=list)
    functions: list = field(default_factory=list)  # declared module functions (Method)


def camel(snake):
    return "".join(part[:1].upper() + part[1:] for part in snake.split("_"))


def lower_camel(snake):
    """The protocol-buffer JSON name: underscores dropped, the letter after each one upper-cased."""
    out, upper = [], False
    for char in snake:
        if char == "_":
            upper = True
        else:
            out.append(char.upper() if upper else char)
            upper = False
    return "".join(out)


def split_attributes(tokens):
    """Separates `key=value` and bare-word attributes from the positional tokens."""
    positional, attributes = [], {}
    for index, token in enumerate(tokens):
        key, eq, value = token.partition("=")
        if eq and key:
            attributes[key] = value
        elif token in FIELD_FLAGS and index > 0:  # the first token is the field's name
            attributes[token] = True
        else:
            positional.append(token)
    return positional, attributes


def parse_field(tokens, where):
    positional, attributes = split_attributes(tokens)
    number = 0
    if len(positional) >= 2 and positional[-2] == "=":
        number = int(positional[-1])
        positional = positional[:-2]
    if not positional:
        raise SchemaError(f"{where}: field without a name")
    name, spec = positional[0], positional[1:]
    cardinality = "kImplicit"
    if spec and spec[0] in MODIFIERS:
        cardinality = MODIFIERS[spec.pop(0)]
    if not spec:
        raise SchemaError(f"{where}: field {name} has no kind")
    kind, type_name = spec[0], ""
    if kind in ("enum", "record"):
        if len(spec) != 2:
            raise SchemaError(f"{where}: {kind} field {name} needs one type name")
        type_name = spec[1]
    elif kind not in SCALAR_TYPES or len(spec) != 1:
        raise SchemaError(f"{where}: unknown kind {' '.join(spec)!r} of field {name}")
    if kind == "record" and cardinality == "kImplicit":
        cardinality = "kOptional"  # nested records always have presence
    if cardinality == "kRepeated" and kind not in ("text", "bytes", "record"):
        raise SchemaError(f"{where}: list of {kind} is not supported")
    if cardinality == "kMap" and kind not in ("text", "record"):
        raise SchemaError(f"{where}: map values must be text or records")
    unknown = set(attributes) - {"doc", "json", "alt", "element_charge", *FIELD_FLAGS}
    if unknown:
        raise SchemaError(f"{where}: unknown attribute(s) {sorted(unknown)} of field {name}")
    if "element_charge" in attributes and (cardinality, kind) not in (("kRepeated", "text"), ("kRepeated", "bytes")):
        raise SchemaError(f"{where}: element_charge= is for a list of texts or bytes; a record declares its own")
    return Field(
        name=name, kind=kind, type_name=type_name, cardinality=cardinality, number=number,
        flags=[FIELD_FLAGS[f] for f in FIELD_FLAGS if attributes.get(f)],
        doc=attributes.get("doc", "").replace("\\n", "\n"), json_name=attributes.get("json", lower_camel(name)),
        alt_name=attributes.get("alt", camel(name)), element_charge=int(attributes.get("element_charge", 0)))


def class_options(attributes, where):
    options = set(attributes.get("class", "").split(",")) - {""}
    if options - CLASS_OPTIONS or ("none" in options and len(options) > 1):
        raise SchemaError(f"{where}: class= takes none, or some of no_new, no_repr and no_eq")
    return options


def parse_module_item(tokens, where):
    positional, attributes = split_attributes(tokens)
    kind, names = positional[0], positional[1:]
    if kind not in MODULE_ITEMS or (kind != "schema_classes" and len(names) != 1):
        raise SchemaError(f"{where}: expected 'exception Name', 'class Name', 'function name' or "
                          "'schema_classes [Name...]'")
    if set(attributes) != ({"base", "doc"} if kind == "exception" else set()):
        raise SchemaError(f"{where}: an exception, and only an exception, takes base= and doc=")
    return ModuleItem(kind, names, attributes)


def parse_class(positional, attributes, where):
    if set(attributes) - {"doc", "state", "handle", "qualified"} or "state" not in attributes:
        raise SchemaError(f"{where}: a class takes state= and may take doc=, handle= and qualified=")
    if attributes.get("qualified", "builtins") not in ("builtins", "module"):
        raise SchemaError(f"{where}: qualified= is builtins or module")
    return ClassDecl(positional[1], attributes.get("doc", "").replace("\\n", "\n"), attributes["state"],
                     attributes.get("handle", ""), attributes.get("qualified", "builtins") == "module")


def parse_method(tokens, where):
    # No field flags here: a method may be named like one (`secret`).
    positional = [t for t in tokens if "=" not in t]
    attributes = dict(t.split("=", 1) for t in tokens if "=" in t)
    if positional == ["new"]:
        name = "__new__"
    elif len(positional) == 2 and positional[0] == "method":
        name = positional[1]
    else:
        raise SchemaError(f"{where}: expected 'new' or 'method name'")
    unknown = set(attributes) - {"returns", "doc", "body", "request", "operation", "names"}
    shape = set(attributes) & {"body", "request", "operation", "names"}
    regular = "request" in attributes and not shape & {"body"} and not {"operation", "names"} <= shape
    if unknown or not (regular or shape <= {"body"}):
        raise SchemaError(f"{where}: a method takes body=, or request= with operation= or names=, "
                          "and returns= and doc=")
    if (name == "__new__") == ("returns" in attributes) or (name == "__new__" and shape != {"body"}):
        raise SchemaError(f"{where}: a method, not the constructor, takes returns=; the constructor takes body=")
    return Method(name, returns=attributes.get("returns", ""), doc=attributes.get("doc", "").replace("\\n", "\n"),
                  body=attributes.get("body", ""), request=attributes.get("request", ""),
                  operation=attributes.get("operation", ""),
                  names=[n for n in attributes.get("names", "").split(",") if n])


def parse_parameter(tokens, where):
    """`name field` (the request field of that name) or `name [modifier] kind`, then any of
    `default=None|False|0|...`, `fills=request`, `keyword` (keyword-only) and `annotation=...`."""
    named = ("default=", "fills=", "annotation=")
    extra = {t.partition("=")[0]: t.partition("=")[2] for t in tokens[1:] if t.startswith(named)}
    spec = tokens[:1] + [t for t in tokens[1:] if not t.startswith(named)]
    keyword_only = "keyword" in spec[1:]
    if keyword_only:
        spec = spec[:1] + [t for t in spec[1:] if t != "keyword"]
        if "default" not in extra:
            raise SchemaError(f"{where}: a keyword-only parameter has a default")
    if extra.get("default", "None") not in ("None", "False", "0", "...") or extra.get("fills", "request") != "request":
        raise SchemaError(f"{where}: default= is None, False, 0 or ...; fills= is request")
    if spec[1:] == ["field"]:
        return Parameter(Field(spec[0], "field"), extra.get("default", ""), "field", keyword_only=keyword_only,
                         annotation=extra.get("annotation", ""))
    value = parse_field(spec, where)
    if value.cardinality == "kOptional" and "optional" not in spec:
        value.cardinality = "kImplicit"  # a record argument is required or defaults to None
    return Parameter(value, extra.get("default", ""), extra.get("fills", ""), keyword_only=keyword_only,
                     annotation=extra.get("annotation", ""))


def add_parameter(method, tokens, where):
    """A parameter line of a method or module function, or the `/` marker, which makes the
    parameters before it positional-only."""
    if tokens != ["/"]:
        method.parameters.append(parse_parameter(tokens, where))
        return
    if not method.parameters or any(p.positional_only or p.keyword_only for p in method.parameters):
        raise SchemaError(f"{where}: '/' follows the positional-only parameters, once, before any keyword-only one")
    for parameter in method.parameters:
        parameter.positional_only = True


def parse_property(tokens, where):
    """`property name kind`: a read-write property over the state's member of that name, of a
    plain kind (text, bytes, bool or a number)."""
    value = parse_field(tokens, where)
    if value.kind not in SCALAR_TYPES or value.cardinality != "kImplicit":
        raise SchemaError(f"{where}: a property has a plain kind: {', '.join(SCALAR_TYPES)}")
    return value


def parse_getter(tokens, where):
    """`getter name kind body=F`: a read-only property whose value the body `F` gives."""
    positional, attributes = split_attributes(tokens)
    if set(attributes) != {"body"}:
        raise SchemaError(f"{where}: a getter takes body=")
    return Getter(parse_field(positional, where), attributes["body"])


def parse(paths):
    """The records, enumerations and modules of the schema files, in declaration order."""
    schema = Schema()
    records, enums = schema.records, schema.enums
    for path in paths:
        current, group = None, None
        for line_number, raw in enumerate(Path(path).read_text(encoding="utf-8").splitlines(), 1):
            where = f"{path}:{line_number}"
            tokens = shlex.split(raw, comments=True)
            if not tokens:
                continue
            indent = len(raw) - len(raw.lstrip(" "))
            if indent == 0:
                group = None
                positional, attributes = split_attributes(tokens)
                if len(positional) != 2 or positional[0] not in ("record", "enum", "module", "class", "function"):
                    raise SchemaError(f"{where}: expected 'record Name', 'enum Name', 'class Name', "
                                      "'function name' or 'module name'")
                if positional[0] == "function":
                    current = parse_method(["method"] + tokens[1:], where)
                    if not current.body:
                        raise SchemaError(f"{where}: a module function takes body= and returns=")
                    schema.functions.append(current)
                elif positional[0] == "class":
                    current = parse_class(positional, attributes, where)
                    schema.classes.append(current)
                elif positional[0] == "module":
                    current = Module(positional[1])
                    schema.modules.append(current)
                elif positional[0] == "enum":
                    current = Enum(positional[1], attributes.get("full", ""), class_options(attributes, where))
                    if current.class_options - {"none"}:
                        raise SchemaError(f"{where}: an enumeration class takes only class=none")
                    enums.append(current)
                else:
                    current = Record(positional[1], attributes.get("full", ""), attributes.get("doc", ""),
                                     WELL_KNOWN[attributes["well_known"]] if "well_known" in attributes else "kNone",
                                     int(attributes.get("element_charge", 0)), class_options(attributes, where),
                                     attributes.get("python", ""))
                    records.append(current)
                current.source = path
            elif current is None:
                raise SchemaError(f"{where}: indented line outside a record, enumeration or module")
            elif isinstance(current, Method):
                if indent != 2:
                    raise SchemaError(f"{where}: unexpected indentation")
                add_parameter(current, tokens, where)
            elif isinstance(current, ClassDecl):
                if indent == 2 and tokens[0] == "property":
                    current.properties.append(parse_property(tokens[1:], where))
                elif indent == 2 and tokens[0] == "getter":
                    current.getters.append(parse_getter(tokens[1:], where))
                elif indent == 2:
                    current.methods.append(parse_method(tokens, where))
                elif indent == 4 and current.methods:
                    add_parameter(current.methods[-1], tokens, where)
                else:
                    raise SchemaError(f"{where}: unexpected indentation")
            elif isinstance(current, Module):
                if indent != 2:
                    raise SchemaError(f"{where}: unexpected indentation")
                current.items.append(parse_module_item(tokens, where))
            elif isinstance(current, Enum):
                if indent != 2 or len(tokens) != 2:
                    raise SchemaError(f"{where}: expected 'NUMBER NAME'")
                current.values.append((int(tokens[0]), tokens[1]))
            elif indent == 2 and tokens[0] == "oneof":
                if len(tokens) != 3:
                    raise SchemaError(f"{where}: expected 'oneof name ValueType'")
                group = Oneof(tokens[1], tokens[2], len(current.fields))
                current.oneofs.append(group)
            elif indent == 2:
                group = None
                current.fields.append(parse_field(tokens, where))
            elif indent == 4 and group is not None:
                member = parse_field(tokens, where)
                if member.cardinality not in ("kImplicit", "kOptional") or (
                        member.cardinality == "kOptional" and member.kind != "record"):
                    raise SchemaError(f"{where}: a oneof member holds one plain value or record")
                member.cardinality = "kOneofMember"
                member.oneof = len(current.oneofs) - 1
                group.field_count += 1
                member.oneof_case = group.field_count
                current.fields.append(member)
            else:
                raise SchemaError(f"{where}: unexpected indentation")
    check(records, enums)
    by_name = {r.name: r for r in records}
    declared_names = {c.name for c in schema.classes}
    for declared in schema.classes:
        check_class(declared, by_name, enums, declared_names)
    for function in schema.functions:
        check_method(function, f"function {function.name}", by_name, enums)
    if len(schema.modules) > 1:
        raise SchemaError("a service has at most one Python module")
    return schema


def check(records, enums):
    record_names = {r.name for r in records}
    enum_names = {e.name for e in enums}
    for enum in enums:
        numbers = [n for n, _ in enum.values]
        names = [n for _, n in enum.values]
        if 0 not in numbers or len(set(numbers)) != len(numbers) or len(set(names)) != len(names):
            raise SchemaError(f"enum {enum.name}: needs the number 0 and unique numbers and names")
        enum.values.sort()
    for record in records:
        names = [f.name for f in record.fields]
        numbers = [f.number for f in record.fields if f.number]
        for label, values in (("name", names), ("number", numbers)):
            repeated = sorted({value for value in values if values.count(value) > 1})
            if repeated:
                raise SchemaError(f"record {record.name}: field {label} {repeated[0]} given twice")
        check_oneof_numbers(record)
        for f in record.fields:
            if f.kind == "record" and f.type_name not in record_names:
                raise SchemaError(f"record {record.name}: unknown record {f.type_name}")
            if f.kind == "enum" and f.type_name not in enum_names:
                raise SchemaError(f"record {record.name}: unknown enumeration {f.type_name}")


def check_oneof_numbers(record):
    """The encoder writes a oneof group's set member in the place of all its members: they need
    numbers, all of them or none, that stand together among the record's field numbers."""
    numbers = sorted(f.number for f in record.fields if f.number)
    for index, group in enumerate(record.oneofs):
        members = sorted(f.number for f in record.fields if f.oneof == index and f.number)
        if not members:
            continue
        start = numbers.index(members[0])
        if len(members) != group.field_count or numbers[start:start + len(members)] != members:
            raise SchemaError(f"record {record.name}: the members of oneof {group.name} need field numbers, "
                              f"and no other field's number between theirs")


def check_class(declared, records, enums, declared_names):
    """Resolves the `field` parameters and the name fields of the request methods, marks the
    accessors and checks the declaration."""
    names = [m.name for m in declared.methods]
    if len(set(names)) != len(names):
        raise SchemaError(f"class {declared.name}: a method is declared twice")
    for method in declared.methods:
        where = f"class {declared.name}, method {method.name}"
        if method.operation and not declared.handle:
            raise SchemaError(f"{where}: an operation needs the class's handle=")
        check_method(method, where, records, enums)
        fields = {f.name: f for f in records[method.request].fields} if method.request else {}
        for name in method.names:
            if name not in fields or fields[name].kind != "text" or fields[name].cardinality == "kRepeated":
                raise SchemaError(f"{where}: names= lists text fields of the request; {name} is none")
            method.name_indexes.append(list(fields).index(name))
        method.accessor = not method.body and not method.request and method.name != "__new__"
        if method.accessor and (method.returns not in declared_names
                                or any(p.value.kind != "text" or p.default for p in method.parameters)):
            raise SchemaError(f"{where}: a method without body= or request= is an accessor: it returns a "
                              "declared class and takes required texts")


def check_method(method, where, records, enums):
    """Resolves the `field` parameters of a request method and checks the parameters."""
    request = records.get(method.request)
    if method.request and request is None:
        raise SchemaError(f"{where}: unknown request record {method.request}")
    seen_default = seen_keyword_only = False
    for parameter in method.parameters:
        value = parameter.value
        if parameter.fills == "field":
            fields = {f.name: f for f in request.fields} if request else {}
            if value.name not in fields:
                raise SchemaError(f"{where}: {value.name} names no field of the request")
            parameter.value = fields[value.name]
            parameter.field_index = request.fields.index(parameter.value)
        elif parameter.fills == "request" and (value.kind, value.type_name) != ("record", method.request):
            raise SchemaError(f"{where}: {value.name} fills the request, so it is a record {method.request}")
        elif request and not parameter.fills:
            raise SchemaError(f"{where}: every parameter of a request method fills the request")
        if parameter.value.kind == "enum" and parameter.value.type_name not in {e.name for e in enums}:
            raise SchemaError(f"{where}: unknown enumeration {parameter.value.type_name}")
        if parameter.value.kind == "record" and parameter.value.type_name not in records:
            raise SchemaError(f"{where}: unknown record {parameter.value.type_name}")
        if parameter.default == "False" and (parameter.value.kind, parameter.value.cardinality) != ("bool", "kImplicit"):
            raise SchemaError(f"{where}: only a bool parameter defaults to False")
        if parameter.default == "0" and (parameter.value.kind not in INTEGER_KINDS
                                         or parameter.value.cardinality != "kImplicit"):
            raise SchemaError(f"{where}: only an integer parameter defaults to 0")
        if parameter.default == "..." and parameter.value.cardinality != "kImplicit":
            raise SchemaError(f"{where}: only a plain parameter has a default given by the body")
        if seen_default and not parameter.default:
            raise SchemaError(f"{where}: required parameter {value.name} after one with a default")
        if seen_keyword_only and not parameter.keyword_only:
            raise SchemaError(f"{where}: positional parameter {value.name} after a keyword-only one")
        seen_default = seen_default or bool(parameter.default)
        seen_keyword_only = seen_keyword_only or parameter.keyword_only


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
    record after one it is held by value in (google.protobuf.Value and Struct)."""
    by_name = {r.name: r for r in records}

    def must_precede(record):
        """The records that must come before `record` (itself included)."""
        seen, stack = set(), [record]
        while stack:
            r = stack.pop()
            if r.name not in seen:
                seen.add(r.name)
                stack.extend(by_name[f.type_name] for f in r.fields
                             if f.kind == "record" and f.cardinality in ("kRepeated", "kMap"))
        return seen

    done, ordered, visiting = set(), [], []

    def visit(record, by_value):
        if record.name in done:
            return
        if record.name in visiting:
            if by_value:
                raise SchemaError(f"record {record.name} holds itself by value")
            return
        if not by_value and must_precede(record) & set(visiting):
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
    except (SchemaError, ValueError, KeyError) as error:
        sys.exit(f"records.py: {error}")
    output = Path(args.output)
    output.parent.mkdir(parents=True, exist_ok=True)
    header, source = generate(schema.records, schema.enums, args.namespace, args.include, source_names(args.schemas))
    write_if_changed(output.with_name(output.name + ".h"), header)
    write_if_changed(output.with_name(output.name + ".cpp"), source)


if __name__ == "__main__":
    main()
