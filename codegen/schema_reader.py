"""The front end of the schema generator: reads the schema files of a service into
declarations (records, enumerations, Python classes, methods, functions and the module) and
checks them. The emitters (records.py, python_module.py) write C++ from what it returns.

Every refused schema is a `SchemaError` whose text is `file:line: message`. The schema format
is described in schema/README.md.
"""

import ast
import builtins
import shlex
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
    """A refused schema; its text starts with the `file:line` of the declaration at fault."""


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
    where: str = ""  # `file:line` of its declaration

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
    where: str = ""  # `file:line` of its declaration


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
    where: str = ""  # `file:line` of its declaration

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
    where: str = ""

    @property
    def has_class(self):
        return "none" not in self.class_options


@dataclass
class ModuleItem:
    kind: str  # one of MODULE_ITEMS
    names: list  # the item's name; for `schema_classes`, the hand-written classes sorted in
    attributes: dict = field(default_factory=dict)
    hand_written: bool = False  # a `class` or `function` line's item is written by hand
    where: str = ""  # `file:line` of its declaration


# What a module's execution step adds, line by line in registration order.
MODULE_ITEMS = {"exception", "class", "function", "schema_classes"}


@dataclass
class Module:
    name: str
    doc: str = ""  # the module's docstring
    items: list = field(default_factory=list)
    source: str = ""
    where: str = ""
    order: list = field(default_factory=list)  # the items in registration order, as (kind, name)


@dataclass
class Parameter:
    """A parameter of a declared method; `value` holds its kind as a Field would."""
    value: Field
    default: str = ""  # "None", "False", "0", "..." (given by the body), or "" for a required parameter
    # "field" (the request field of its name), "request" (the whole request), the name of the
    # request field that the argument of its own kind fills, or ""
    fills: str = ""
    field_index: int = -1  # of the field it fills, in the request's fields
    keyword_only: bool = False
    positional_only: bool = False  # before the `/` marker
    annotation: str = ""  # the Python annotation, when not the one its kind gives
    prefix: str = ""  # a text field it fills starts with this, put before a text that does not
    borrowed: bool = False  # a record a hand-written body reads where it lies
    where: str = ""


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
    rpc: bool = False  # `operation` names an RPC of the service, sent by the handle's generic call
    source: str = ""
    where: str = ""


@dataclass
class ClassDecl:
    """A Python class declared with its constructor and methods."""
    name: str
    doc: str = ""
    state: str = ""  # the C++ type of the value its objects hold
    handle: str = ""  # the C++ type whose operations its request methods call
    name_parts: int = 0  # how many name parts its objects hold, which fill the fields `names=` lists
    in_module: bool = False  # whether `__module__` names the module rather than builtins
    methods: list = field(default_factory=list)
    properties: list = field(default_factory=list)  # Fields: read-write members of the state
    getters: list = field(default_factory=list)  # Getters: read-only properties with a body
    source: str = ""
    where: str = ""

    @property
    def constructor(self):
        return next((m for m in self.methods if m.name == "__new__"), None)


# How the texts of an operation's path template are placed into the path (rest/operation.h).
SEGMENT_RULES = {"unreserved": "kUnreserved", "component": "kComponent", "verbatim": "kVerbatim"}
HTTP_METHODS = ("GET", "POST", "PATCH", "PUT", "DELETE")
BODILESS_METHODS = ("GET", "DELETE")


@dataclass
class Operation:
    """A REST operation of a service: its request record travels as one HTTP request."""
    stem: str  # its name; the request record is `<stem>Request` unless `request=` says otherwise
    method: str
    path: str  # relative to the base URL; each "{field}" takes that request field
    request: str
    reply: str  # the reply record, or "" for a reply released unread
    segments: str  # the rule of the path's texts, a SEGMENT_RULES value
    items: str = ""  # for a paged list: the reply's field holding the page's records
    items_index: int = -1  # its index in the reply's fields
    element: str = ""  # the record of the page's records
    path_fields: list = field(default_factory=list)  # the request fields the path takes
    query: list = field(default_factory=list)  # the request fields a bodiless request's query takes
    where: str = ""


# The kinds of a Connect RPC, as `RpcKind` (file_service/proto/methods.h) names them.
RPC_KINDS = {"unary": "Unary", "client_stream": "ClientStreaming", "server_stream": "ServerStreaming"}


@dataclass
class Rpc:
    """A method of an RPC service: posted to the service's prefix followed by its name."""
    name: str
    kind: str  # an RPC_KINDS value
    request: str
    reply: str
    where: str = ""


@dataclass
class Service:
    """A service block: REST operations (`operation` lines), sent under the rules `rules`, a
    C++ type that the header `include` declares beside its `Operation` template; or the
    methods of an RPC service (`rpc` lines) below the path `prefix`."""
    name: str
    rules: str = ""
    include: str = ""
    segments: str = ""  # the default rule of the path's texts
    builder: str = ""  # a class template `T<Request>`, named `<stem>Builder` for each operation
    prefix: str = ""  # of an RPC service: "/package.Service/"
    operations: list = field(default_factory=list)
    rpcs: list = field(default_factory=list)
    source: str = ""
    where: str = ""


@dataclass
class Schema:
    records: list = field(default_factory=list)
    enums: list = field(default_factory=list)
    modules: list = field(default_factory=list)
    classes: list = field(default_factory=list)
    functions: list = field(default_factory=list)  # declared module functions (Method)
    services: list = field(default_factory=list)
    paths: list = field(default_factory=list)  # the schema files read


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


def integer(text, where, what):
    """`text` as a whole number, or the refusal naming `what` it should be."""
    try:
        return int(text)
    except ValueError:
        raise SchemaError(f"{where}: {what} is a whole number, not {text!r}") from None


def parse_field(tokens, where):
    positional, attributes = split_attributes(tokens)
    number = 0
    if len(positional) >= 2 and positional[-2] == "=":
        number = integer(positional[-1], where, "a field number")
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
        alt_name=attributes.get("alt", camel(name)),
        element_charge=integer(attributes.get("element_charge", "0"), where, "element_charge="), where=where)


def class_options(attributes, where):
    options = set(attributes.get("class", "").split(",")) - {""}
    if options - CLASS_OPTIONS or ("none" in options and len(options) > 1):
        raise SchemaError(f"{where}: class= takes none, or some of no_new, no_repr and no_eq")
    return options


def parse_record(name, attributes, where):
    unknown = set(attributes) - {"full", "doc", "well_known", "element_charge", "class", "python"}
    if unknown:
        raise SchemaError(f"{where}: unknown attribute(s) {sorted(unknown)} of record {name}")
    well_known = attributes.get("well_known")
    if well_known is not None and well_known not in WELL_KNOWN:
        raise SchemaError(f"{where}: well_known= is one of {', '.join(WELL_KNOWN)}")
    return Record(name, attributes.get("full", ""), attributes.get("doc", ""),
                  WELL_KNOWN[well_known] if well_known else "kNone",
                  integer(attributes.get("element_charge", "0"), where, "element_charge="),
                  class_options(attributes, where), attributes.get("python", ""))


def parse_module_item(tokens, where):
    positional, attributes = split_attributes(tokens)
    kind, names = (positional[0], positional[1:]) if positional else ("", [])
    hand_written = kind in ("class", "function") and names[1:] == ["hand_written"]
    if hand_written:
        names = names[:1]
    if kind not in MODULE_ITEMS or (kind != "schema_classes" and len(names) != 1):
        raise SchemaError(f"{where}: expected 'exception Name', 'class Name [hand_written]', "
                          "'function name [hand_written]' or 'schema_classes [Name...]'")
    if set(attributes) != ({"base", "doc"} if kind == "exception" else set()):
        raise SchemaError(f"{where}: an exception, and only an exception, takes base= and doc=")
    return ModuleItem(kind, names, attributes, hand_written, where)


def parse_class(positional, attributes, where):
    if set(attributes) - {"doc", "state", "handle", "qualified", "name_parts"} or "state" not in attributes:
        raise SchemaError(f"{where}: a class takes state= and may take doc=, handle=, qualified= and name_parts=")
    if attributes.get("qualified", "builtins") not in ("builtins", "module"):
        raise SchemaError(f"{where}: qualified= is builtins or module")
    name_parts = integer(attributes.get("name_parts", "0"), where, "name_parts=")
    if "name_parts" in attributes and name_parts < 1:
        raise SchemaError(f"{where}: name_parts= counts the name parts an object holds, one or more")
    return ClassDecl(positional[1], attributes.get("doc", "").replace("\\n", "\n"), attributes["state"],
                     attributes.get("handle", ""), name_parts, attributes.get("qualified", "builtins") == "module")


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
    takes_filled_request = shape == {"request", "body"}  # the body takes the request the arguments fill
    if unknown or not (regular or takes_filled_request or shape <= {"body"}):
        raise SchemaError(f"{where}: a method takes body=, or request= with operation=, names= or body=, "
                          "and returns= and doc=")
    if (name == "__new__") == ("returns" in attributes) or (name == "__new__" and shape != {"body"}):
        raise SchemaError(f"{where}: a method, not the constructor, takes returns=; the constructor takes body=")
    return Method(name, returns=attributes.get("returns", ""), doc=attributes.get("doc", "").replace("\\n", "\n"),
                  body=attributes.get("body", ""), request=attributes.get("request", ""),
                  operation=attributes.get("operation", ""),
                  names=[n for n in attributes.get("names", "").split(",") if n], where=where)


def parse_parameter(tokens, where):
    """`name field` (the request field of that name) or `name [modifier] kind`, then any of
    `default=None|False|0|...`, `fills=request|FIELD`, `keyword` (keyword-only), `borrowed` and
    `annotation=...`."""
    named = ("default=", "fills=", "annotation=", "prefix=")
    extra = {t.partition("=")[0]: t.partition("=")[2] for t in tokens[1:] if t.startswith(named)}
    spec = tokens[:1] + [t for t in tokens[1:] if not t.startswith(named)]
    keyword_only, borrowed = "keyword" in spec[1:], "borrowed" in spec[1:]
    spec = spec[:1] + [t for t in spec[1:] if t not in ("keyword", "borrowed")]
    if keyword_only:
        if "default" not in extra:
            raise SchemaError(f"{where}: a keyword-only parameter has a default")
    if extra.get("default", "None") not in ("None", "False", "0", "..."):
        raise SchemaError(f"{where}: default= is None, False, 0 or ...")
    if "prefix" in extra and spec[1:] != ["field"]:
        raise SchemaError(f"{where}: prefix= goes with a parameter that fills a text field")
    if spec[1:] == ["field"]:
        value = Field(spec[0], "field", where=where)
    else:
        value = parse_field(spec, where)
        if value.cardinality == "kOptional" and "optional" not in spec:
            value.cardinality = "kImplicit"  # a record argument is required or defaults to None
    return Parameter(value, extra.get("default", ""), "field" if value.kind == "field" else extra.get("fills", ""),
                     prefix=extra.get("prefix", ""), keyword_only=keyword_only, borrowed=borrowed,
                     annotation=extra.get("annotation", ""), where=where)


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


def parse_service(name, attributes, where):
    """`service Name rules=T include=H [segments=rule] [builder=B]` (REST) or
    `service Name prefix=/package.Service/` (RPC)."""
    if set(attributes) == {"prefix"}:
        prefix = attributes["prefix"]
        if not (prefix.startswith("/") and prefix.endswith("/") and len(prefix) > 2 and "/" not in prefix[1:-1]):
            raise SchemaError(f"{where}: prefix= is one path segment between slashes, /package.Service/")
        return Service(name, prefix=prefix)
    if not {"rules", "include"} <= set(attributes) <= {"rules", "include", "segments", "builder"}:
        raise SchemaError(f"{where}: a service takes rules= and include=, and may take segments= and builder=; "
                          "or, for an RPC service, only prefix=")
    return Service(name, attributes["rules"], attributes["include"], segment_rule(attributes, "unreserved", where),
                   attributes.get("builder", ""))


def segment_rule(attributes, default, where):
    rule = attributes.get("segments", default)
    if rule not in SEGMENT_RULES:
        raise SchemaError(f"{where}: segments= is one of {', '.join(SEGMENT_RULES)}")
    return SEGMENT_RULES[rule]


def parse_operation(service, tokens, where):
    """`operation Stem METHOD path reply=Record|none [request=Record] [segments=rule] [items=field]`."""
    positional, attributes = split_attributes(tokens)
    if len(positional) != 4 or positional[0] != "operation" or positional[2] not in HTTP_METHODS:
        raise SchemaError(f"{where}: expected 'operation Stem METHOD path reply=...', METHOD one of "
                          f"{', '.join(HTTP_METHODS)}")
    if "reply" not in attributes or set(attributes) - {"reply", "request", "segments", "items"}:
        raise SchemaError(f"{where}: an operation takes reply= and may take request=, segments= and items=")
    _, stem, method, path = positional
    default_rule = next(name for name, rule in SEGMENT_RULES.items() if rule == service.segments)
    return Operation(stem, method, path, attributes.get("request", stem + "Request"),
                     "" if attributes["reply"] == "none" else attributes["reply"],
                     segment_rule(attributes, default_rule, where), attributes.get("items", ""), where=where)


def parse_rpc(tokens, where):
    """`rpc Name unary|client_stream|server_stream request=R reply=R`."""
    positional, attributes = split_attributes(tokens)
    if (len(positional) != 3 or positional[0] != "rpc" or positional[2] not in RPC_KINDS
            or set(attributes) != {"request", "reply"}):
        raise SchemaError(f"{where}: expected 'rpc Name KIND request=R reply=R', KIND one of {', '.join(RPC_KINDS)}")
    return Rpc(positional[1], RPC_KINDS[positional[2]], attributes["request"], attributes["reply"], where)


def tokens_of(raw, where):
    try:
        return shlex.split(raw, comments=True)
    except ValueError as error:  # an unclosed quote
        raise SchemaError(f"{where}: {error}") from None


def parse_top_level(schema, tokens, where):
    """The declaration that a line at the left margin opens."""
    positional, attributes = split_attributes(tokens)
    if len(positional) != 2 or positional[0] not in ("record", "enum", "module", "class", "function", "service"):
        raise SchemaError(f"{where}: expected 'record Name', 'enum Name', 'class Name', "
                          "'function name', 'module name' or 'service Name'")
    if positional[0] == "service":
        declaration = parse_service(positional[1], attributes, where)
        schema.services.append(declaration)
    elif positional[0] == "function":
        declaration = parse_method(["method"] + tokens[1:], where)
        if not declaration.body:
            raise SchemaError(f"{where}: a module function takes body= and returns=")
        schema.functions.append(declaration)
    elif positional[0] == "class":
        declaration = parse_class(positional, attributes, where)
        schema.classes.append(declaration)
    elif positional[0] == "module":
        if set(attributes) - {"doc"}:
            raise SchemaError(f"{where}: a module takes only doc=")
        declaration = Module(positional[1], attributes.get("doc", "").replace("\\n", "\n"))
        schema.modules.append(declaration)
    elif positional[0] == "enum":
        declaration = Enum(positional[1], attributes.get("full", ""), class_options(attributes, where))
        if declaration.class_options - {"none"}:
            raise SchemaError(f"{where}: an enumeration class takes only class=none")
        schema.enums.append(declaration)
    else:
        declaration = parse_record(positional[1], attributes, where)
        schema.records.append(declaration)
    declaration.where = where
    return declaration


def parse_indented(current, group, tokens, indent, where):
    """Adds an indented line to the declaration `current`; gives the oneof group that the
    lines after it belong to, if any."""
    if current is None:
        raise SchemaError(f"{where}: indented line outside a record, enumeration or module")
    if isinstance(current, Method):
        if indent != 2:
            raise SchemaError(f"{where}: unexpected indentation")
        add_parameter(current, tokens, where)
    elif isinstance(current, Service):
        if indent != 2:
            raise SchemaError(f"{where}: unexpected indentation")
        if current.prefix:
            current.rpcs.append(parse_rpc(tokens, where))
        else:
            current.operations.append(parse_operation(current, tokens, where))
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
        current.values.append((integer(tokens[0], where, "an enumeration value's number"), tokens[1]))
    elif indent == 2 and tokens[0] == "oneof":
        if len(tokens) != 3:
            raise SchemaError(f"{where}: expected 'oneof name ValueType'")
        group = Oneof(tokens[1], tokens[2], len(current.fields), where=where)
        current.oneofs.append(group)
        return group
    elif indent == 2:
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
        return group
    else:
        raise SchemaError(f"{where}: unexpected indentation")
    return None


def parse(paths):
    """The declarations of the schema files, in declaration order, checked."""
    schema = Schema(paths=list(paths))
    for path in paths:
        current, group = None, None
        for line_number, raw in enumerate(Path(path).read_text(encoding="utf-8").splitlines(), 1):
            where = f"{path}:{line_number}"
            tokens = tokens_of(raw, where)
            if not tokens:
                continue
            indent = len(raw) - len(raw.lstrip(" "))
            if "\t" in raw[:len(raw) - len(raw.lstrip())]:
                raise SchemaError(f"{where}: indentation with a tab: indent by two spaces per level")
            if indent == 0:
                current, group = parse_top_level(schema, tokens, where), None
                current.source = path
            else:
                group = parse_indented(current, group, tokens, indent, where)
    check(schema)
    return schema


# ---- Checks ---------------------------------------------------------------------------

def check(schema):
    """Checks the declarations against each other, resolving what refers to what."""
    check_unique_names(schema)
    check_records(schema.records, schema.enums)
    by_name = {r.name: r for r in schema.records}
    declared_names = {c.name for c in schema.classes}
    for declared in schema.classes:
        check_class(declared, by_name, schema.enums, declared_names)
    for function in schema.functions:
        check_method(function, f"function {function.name}", by_name, schema.enums)
    if len(schema.modules) > 1:
        raise SchemaError(f"{schema.modules[1].where}: a service has at most one Python module")
    operations = check_services(schema.services, by_name)
    rpcs = {rpc.name: rpc for service in schema.services for rpc in service.rpcs}
    for declared in schema.classes:
        for method in declared.methods:
            if method.operation and schema.services:
                check_rpc_returns(declared, method, rpcs, by_name)
            elif method.request and operations:
                check_returns(declared, method, operations, by_name)
            elif method.request and not method.body and rpcs:
                raise SchemaError(f"{method.where}: class {declared.name}, method {method.name}: a request method of "
                                  "an RPC service names the rpc it calls by operation=")
    for module in schema.modules:
        module.order = registration_order(schema, module)
    check_annotations(schema)


def check_unique_names(schema):
    """Each record and enumeration is one C++ type, and each Python class (of a record, of an
    enumeration or declared with its methods) one class: no name stands for two of either. A
    record with a Python class of its own has no hand-written one besides it (`python=`),
    which would register a second class for its records."""
    types = schema.records + schema.enums
    classes = [d for d in types if d.has_class] + schema.classes
    for declarations in (types, classes):
        seen = {}
        for declaration in declarations:
            first = seen.setdefault(declaration.name, declaration)
            if first is not declaration:
                raise SchemaError(f"{declaration.where}: {declaration.name} is declared twice "
                                  f"(first at {first.where})")
    for record in schema.records:
        if record.python_name and record.has_class:
            raise SchemaError(f"{record.where}: record {record.name} has a class of its own, so python= would "
                              "register a second one: python= goes with class=none")


def check_records(records, enums):
    record_names = {r.name for r in records}
    enum_names = {e.name for e in enums}
    for enum in enums:
        numbers = [n for n, _ in enum.values]
        names = [n for _, n in enum.values]
        if 0 not in numbers or len(set(numbers)) != len(numbers) or len(set(names)) != len(names):
            raise SchemaError(f"{enum.where}: enum {enum.name}: needs the number 0 and unique numbers and names")
        enum.values.sort()
    for record in records:
        for label, value_of in (("name", lambda f: f.name), ("number", lambda f: f.number)):
            seen = set()
            for f in record.fields:
                value = value_of(f)
                if value in seen and value != 0:
                    raise SchemaError(f"{f.where}: record {record.name}: field {label} {value} given twice")
                seen.add(value)
        check_oneof_numbers(record)
        for f in record.fields:
            if f.kind == "record" and f.type_name not in record_names:
                raise SchemaError(f"{f.where}: record {record.name}: unknown record {f.type_name}")
            if f.kind == "enum" and f.type_name not in enum_names:
                raise SchemaError(f"{f.where}: record {record.name}: unknown enumeration {f.type_name}")
    check_not_held_by_itself(records)


def held_by_value(record, by_name):
    """The records that `record` holds in a list or a map, stored in its storage rather than
    behind a pointer as a record field's value is."""
    return [by_name[f.type_name] for f in record.fields
            if f.kind == "record" and f.cardinality in ("kRepeated", "kMap")]


def check_not_held_by_itself(records):
    """No record holds itself by value, directly or through the records it holds so: its storage
    would contain itself."""
    by_name = {r.name: r for r in records}
    for record in records:
        seen, stack = set(), held_by_value(record, by_name)
        while stack:
            held = stack.pop()
            if held is record:
                raise SchemaError(f"{record.where}: record {record.name} holds itself by value")
            if held.name not in seen:
                seen.add(held.name)
                stack.extend(held_by_value(held, by_name))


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
            raise SchemaError(f"{group.where}: record {record.name}: the members of oneof {group.name} need field "
                              f"numbers, and no other field's number between theirs")


def check_class(declared, records, enums, declared_names):
    """Resolves the `field` parameters and the name fields of the request methods, marks the
    accessors and checks the declaration."""
    seen = set()
    for method in declared.methods:
        context = f"class {declared.name}, method {method.name}"
        where = f"{method.where}: {context}"
        if method.name in seen:
            raise SchemaError(f"{method.where}: class {declared.name}: a method is declared twice")
        seen.add(method.name)
        if method.operation and not declared.handle:
            raise SchemaError(f"{where}: an operation needs the class's handle=")
        check_method(method, context, records, enums)
        check_names(declared, method, records[method.request] if method.request else None, where)
        for parameter in method.parameters:
            if parameter.fills == "field" and parameter.value.name in method.names:
                raise SchemaError(f"{parameter.where}: {context}: parameter {parameter.value.name} fills a field that the object's name parts fill")
        method.accessor = not method.body and not method.request and method.name != "__new__"
        if method.accessor and (method.returns not in declared_names
                                or any(p.value.kind != "text" or p.default for p in method.parameters)):
            raise SchemaError(f"{where}: a method without body= or request= is an accessor: it returns a "
                              "declared class and takes required texts")


def check_names(declared, method, request, where):
    """Resolves the request fields that `names=` lists. A class with name_parts= fills them from
    its objects' name parts: one field takes the parts joined with ".", or each field one part;
    each a text, plain or optional. Without it, the module's call fills each with one text (the
    control-plane client's workspace id), written as a plain text."""
    fields = {f.name: f for f in request.fields} if request else {}
    kinds = ("kImplicit", "kOptional") if declared.name_parts else ("kImplicit",)
    for name in method.names:
        if name not in fields or fields[name].kind != "text" or fields[name].cardinality not in kinds:
            what = "plain or optional" if declared.name_parts else "plain"
            raise SchemaError(f"{where}: names= lists {name}, but the object fills only {what} text fields "
                              "of the request")
        method.name_indexes.append(list(fields).index(name))
    parts = declared.name_parts
    if parts and len(method.names) not in (0, 1, parts):
        raise SchemaError(f"{where}: names= lists {len(method.names)} fields, but the object holds {parts} name "
                          f"part{'s' if parts > 1 else ''} (name_parts=): one field takes them joined, or one field each")


def check_method(method, context, records, enums):
    """Resolves the `field` parameters of a request method and checks the parameters (`context`
    names the method in each refusal)."""
    request = records.get(method.request)
    if method.request and request is None:
        raise SchemaError(f"{method.where}: {context}: unknown request record {method.request}")
    seen_default = seen_keyword_only = False
    for parameter in method.parameters:
        value = parameter.value
        at = f"{parameter.where}: {context}"
        if parameter.fills == "field":
            fields = {f.name: f for f in request.fields} if request else {}
            if value.name not in fields:
                raise SchemaError(f"{at}: {value.name} names no field of the request")
            parameter.value = fields[value.name]
            parameter.field_index = request.fields.index(parameter.value)
            if parameter.prefix and (parameter.value.kind, parameter.value.cardinality) != ("text", "kImplicit"):
                raise SchemaError(f"{at}: prefix= goes with a parameter that fills a text field")
        elif parameter.fills == "request" and (value.kind, value.type_name) != ("record", method.request):
            raise SchemaError(f"{at}: {value.name} fills the request, so it is a record {method.request}")
        elif parameter.fills and parameter.fills != "request":
            fields = {f.name: f for f in request.fields} if request else {}
            target = fields.get(parameter.fills)
            if target is None or (target.kind, target.type_name, target.cardinality == "kMap") != (
                    value.kind, value.type_name, value.cardinality == "kMap"):
                raise SchemaError(f"{at}: {value.name} fills a field of the request of its own kind; "
                                  f"{parameter.fills} is none")
            parameter.field_index = request.fields.index(target)
        elif request and not parameter.fills:
            raise SchemaError(f"{at}: every parameter of a request method fills the request")
        if parameter.value.kind == "enum" and parameter.value.type_name not in {e.name for e in enums}:
            raise SchemaError(f"{at}: unknown enumeration {parameter.value.type_name}")
        if parameter.value.kind == "record" and parameter.value.type_name not in records:
            raise SchemaError(f"{at}: unknown record {parameter.value.type_name}")
        if parameter.default == "False" and (parameter.value.kind, parameter.value.cardinality) != ("bool", "kImplicit"):
            raise SchemaError(f"{at}: only a bool parameter defaults to False")
        if parameter.default == "0" and (parameter.value.kind not in INTEGER_KINDS
                                         or parameter.value.cardinality != "kImplicit"):
            raise SchemaError(f"{at}: only an integer parameter defaults to 0")
        if method.body and not request and (value.cardinality == "kMap" or value.kind == "enum"):
            raise SchemaError(f"{at}: a hand-written body takes no map or enumeration: declare request= and fills=")
        if parameter.borrowed and (value.kind != "record" or parameter.default or not method.body or request):
            raise SchemaError(f"{at}: a borrowed parameter is a required record of a hand-written body")
        if parameter.default == "..." and parameter.value.cardinality != "kImplicit":
            raise SchemaError(f"{at}: only a plain parameter has a default given by the body")
        if seen_default and not parameter.default:
            raise SchemaError(f"{at}: required parameter {value.name} after one with a default")
        if seen_keyword_only and not parameter.keyword_only:
            raise SchemaError(f"{at}: positional parameter {value.name} after a keyword-only one")
        seen_default = seen_default or bool(parameter.default)
        seen_keyword_only = seen_keyword_only or parameter.keyword_only


# The built-in types a result's annotation may name, and the generic ones with the number of
# arguments each takes (0: one or more).
BUILTIN_ANNOTATIONS = {"bytes", "str", "bool", "int", "float"}
GENERIC_ANNOTATIONS = {"list": 1, "dict": 2, "tuple": 0}


def check_annotations(schema):
    """The result of each method and module function (`returns=`) is None, a built-in type, a
    Python class of the module, or a list, dict or tuple of those."""
    classes = ({r.python_name or r.name for r in schema.records if r.has_class or r.python_name}
               | {e.name for e in schema.enums if e.has_class} | {c.name for c in schema.classes}
               | {name for module in schema.modules for kind, name in module.order if kind == "class"})
    owned = [(f"class {c.name}, method {m.name}", m) for c in schema.classes for m in c.methods]
    for context, method in owned + [(f"function {f.name}", f) for f in schema.functions]:
        try:
            known = not method.returns or annotation_is_known(ast.parse(method.returns, mode="eval").body, classes)
        except SyntaxError:
            known = False
        if not known:
            raise SchemaError(f"{method.where}: {context}: returns={method.returns} is neither a class of the module "
                              "nor None, bytes, str, bool, int, float, or a list[], dict[] or tuple[] of those")


def annotation_is_known(node, classes):
    """Whether the parsed annotation `node` is None, a built-in or one of `classes`, or a generic
    built-in of such annotations with its number of arguments."""
    if isinstance(node, ast.Constant):
        return node.value is None
    if isinstance(node, ast.Name):
        return node.id in BUILTIN_ANNOTATIONS or node.id in classes
    if isinstance(node, ast.Subscript) and isinstance(node.value, ast.Name) and node.value.id in GENERIC_ANNOTATIONS:
        arguments = node.slice.elts if isinstance(node.slice, ast.Tuple) else [node.slice]
        count = GENERIC_ANNOTATIONS[node.value.id]
        return len(arguments) == (count or len(arguments)) and all(annotation_is_known(a, classes) for a in arguments)
    return False


def is_builtin_exception(name):
    value = getattr(builtins, name, None)
    return isinstance(value, type) and issubclass(value, BaseException)


def registration_order(schema, module):
    """The module's items as the execution step adds them, as (kind, name): kind one of record,
    enum, declared (a class declared with its methods), class (written by hand), exception and
    function. Checks that nothing is registered twice and that each exception's base exists."""
    generated = ({r.name: "record" for r in schema.records if r.has_class}
                 | {e.name: "enum" for e in schema.enums if e.has_class}
                 | {c.name: "declared" for c in schema.classes})
    check_module_names(schema, module, generated)
    placed = {item.names[0] for item in module.items if item.kind == "class"}
    order, registered_at = [], {}
    for item in module.items:
        if item.kind == "schema_classes":
            names = [name for name in generated if name not in placed] + item.names
            added = [(generated.get(name, "class"), name) for name in sorted(names, key=str.encode)]
        elif item.kind == "class":
            added = [(generated.get(item.names[0], "class"), item.names[0])]
        else:
            added = [(item.kind, item.names[0])]
        for _, name in added:
            if name in registered_at:
                raise SchemaError(f"{item.where}: module {module.name}: registered twice: {name} "
                                  f"(first at {registered_at[name]})")
            registered_at[name] = item.where
        order += added
    bases = {item.names[0]: item.attributes["base"] for item in module.items if item.kind == "exception"}
    exceptions = set(bases)
    for item in module.items:
        if item.kind != "exception":
            continue
        name, base = item.names[0], item.attributes["base"]
        if base == name:
            raise SchemaError(f"{item.where}: exception {name}: its own base")
        if base in exceptions and leads_back(name, bases):
            raise SchemaError(f"{item.where}: exception {name}: its bases lead back to it")
        if base not in exceptions and not is_builtin_exception(base):
            raise SchemaError(f"{item.where}: exception {name}: its base {base} is neither a built-in exception "
                              "nor an exception of the module")
    return order


def check_module_names(schema, module, generated):
    """A `class` or `function` line names a class or function that the schema declares, or,
    marked hand_written, one that it does not; every declared function is on a `function` line."""
    functions = {f.name for f in schema.functions}
    for item in module.items:
        if item.kind not in ("class", "function"):
            continue
        name = item.names[0]
        declared = name in (generated if item.kind == "class" else functions)
        if declared and item.hand_written:
            raise SchemaError(f"{item.where}: module {module.name}: {item.kind} {name} is declared in the schema, "
                              "so it is not hand_written")
        if not declared and not item.hand_written:
            raise SchemaError(f"{item.where}: module {module.name}: no {item.kind} {name} is declared: declare it, "
                              "or mark it hand_written if it is written by hand")
    listed = {item.names[0] for item in module.items if item.kind == "function"}
    for function in schema.functions:
        if function.name not in listed:
            raise SchemaError(f"{function.where}: function {function.name}: module {module.name} does not list it: "
                              f"add 'function {function.name}' to its block")


def leads_back(name, bases):
    """Whether following the bases from the exception `name` comes back to it."""
    seen, current = set(), bases[name]
    while current in bases and current not in seen:
        if current == name:
            return True
        seen.add(current)
        current = bases[current]
    return False


# ---- Services --------------------------------------------------------------------------

def check_services(services, records):
    """Resolves each operation's path, query and list fields against its records and checks
    them; gives the operations by request record."""
    by_request = {}
    for service in services:
        check_rpcs(service, records)
        for operation in service.operations:
            check_operation(operation, records)
            first = by_request.setdefault(operation.request, operation)
            if first is not operation:
                raise SchemaError(f"{operation.where}: operation {operation.stem}: the request {operation.request} "
                                  f"is already the request of operation {first.stem} (at {first.where})")
    return by_request


def path_field_names(operation):
    """The names between braces in the path template, in order."""
    names, rest = [], operation.path
    while "{" in rest or "}" in rest:
        open_, close = rest.find("{"), rest.find("}")
        if open_ < 0 or close < open_ or "{" in rest[open_ + 1:close]:
            raise SchemaError(f"{operation.where}: operation {operation.stem}: unbalanced braces in the path "
                              f"{operation.path}")
        names.append(rest[open_ + 1:close])
        rest = rest[close + 1:]
    return names


def query_can_carry(f):
    """Whether the query writes the field: a plain text always; an optional text, bool, int32 or
    enumeration when set (rest/operation.cpp)."""
    if f.cardinality == "kImplicit":
        return f.kind == "text"
    return f.cardinality == "kOptional" and f.kind in ("text", "bool", "int32", "enum")


def check_operation(operation, records):
    at = f"{operation.where}: operation {operation.stem}"
    request = records.get(operation.request)
    if request is None:
        raise SchemaError(f"{at}: unknown request record {operation.request}")
    if operation.reply and operation.reply not in records:
        raise SchemaError(f"{at}: unknown reply record {operation.reply}")
    fields = {f.name: f for f in request.fields}
    for name in path_field_names(operation):
        f = fields.get(name)
        if f is None:
            raise SchemaError(f"{at}: the path names {name}, which is no field of {operation.request}")
        if f.cardinality != "kImplicit" or f.kind not in ("text", "int64"):
            raise SchemaError(f"{at}: the path takes {name}, which is neither a plain text nor a plain int64")
        operation.path_fields.append(name)
    if operation.method in BODILESS_METHODS:
        operation.query = [f.name for f in request.fields if f.name not in operation.path_fields]
        for name in operation.query:
            if not query_can_carry(fields[name]):
                raise SchemaError(f"{at}: the query takes {name} of {operation.request}, which it cannot carry: "
                                  "a query field is a plain text, or an optional text, bool, int32 or enumeration")
    if operation.items:
        check_list(operation, request, records[operation.reply] if operation.reply else None, at)


def check_list(operation, request, page, at):
    """A paged list: a GET whose reply holds the page's records in `items=` and the next token,
    and whose request takes the token."""
    items = {f.name: f for f in page.fields}.get(operation.items) if page else None
    if operation.method != "GET" or items is None or items.kind != "record" or items.cardinality != "kRepeated":
        raise SchemaError(f"{at}: items= names the list of records in the reply of a GET")
    if not any((f.name, f.kind, f.cardinality in ("kImplicit", "kOptional")) == ("next_page_token", "text", True)
               for f in page.fields) or not any(
            (f.name, f.kind, f.cardinality) == ("page_token", "text", "kOptional") for f in request.fields):
        raise SchemaError(f"{at}: a paged list's reply has a text next_page_token, and its request an "
                          "optional text page_token")
    operation.items_index = page.fields.index(items)
    operation.element = items.type_name


def check_returns(declared, method, operations, records):
    """A request method that the module's call sends by its request's operation returns what
    that operation replies, as Python sees it; and that reply has a Python class."""
    at = f"{method.where}: class {declared.name}, method {method.name}"
    operation = operations.get(method.request)
    if operation is None:
        raise SchemaError(f"{at}: no operation takes the request {method.request}")
    reply = operation.element or operation.reply
    if reply and not (records[reply].has_class or records[reply].python_name):
        raise SchemaError(f"{at}: the reply {reply} of operation {operation.stem} has no Python class")
    python_name = records[reply].python_name or reply if reply else "None"
    expected = f"list[{python_name}]" if operation.element else python_name
    if method.returns != expected:
        raise SchemaError(f"{at}: returns={method.returns}, but operation {operation.stem} replies {expected}")


def check_rpcs(service, records):
    names = set()
    for rpc in service.rpcs:
        at = f"{rpc.where}: rpc {rpc.name}"
        if rpc.name in names or "/" in rpc.name:
            raise SchemaError(f"{at}: a method's name is unique in its service and holds no \"/\"")
        names.add(rpc.name)
        for role in ("request", "reply"):
            if getattr(rpc, role) not in records:
                raise SchemaError(f"{at}: unknown {role} message {getattr(rpc, role)}")


def check_rpc_returns(declared, method, rpcs, records):
    """A method that calls an RPC (`operation=` its name: no other operation is called so) returns
    its reply as Python sees it: None for google.protobuf.Empty, a list of the messages of a
    server stream, else the message; the messages that reach Python have a class. A client
    stream takes a list of messages, which only a hand-written body sends."""
    at = f"{method.where}: class {declared.name}, method {method.name}"
    rpc = rpcs.get(method.operation)
    if rpc is None:
        raise SchemaError(f"{at}: no rpc {method.operation}: operation= names an rpc of the service (a request "
                          "method of a REST service goes to the module's call, without operation=)")
    if rpc.kind == "ClientStreaming":
        raise SchemaError(f"{at}: rpc {rpc.name} is a client stream, which a request method cannot call: "
                          "its method has a hand-written body (body=) that sends the messages")
    if method.request and method.request != rpc.request:
        raise SchemaError(f"{at}: rpc {rpc.name} takes {rpc.request}, not {method.request}")
    reply = records[rpc.reply]
    if reply.full_name == "google.protobuf.Empty":
        expected = "None"
    elif not (reply.has_class or reply.python_name):
        raise SchemaError(f"{at}: the reply {reply.name} of rpc {rpc.name} has no Python class")
    else:
        name = reply.python_name or reply.name
        expected = f"list[{name}]" if rpc.kind == "ServerStreaming" else name
    if method.returns != expected:
        raise SchemaError(f"{at}: returns={method.returns}, but rpc {rpc.name} replies {expected}")
    method.rpc = True
