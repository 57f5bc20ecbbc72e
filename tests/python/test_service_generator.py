"""The service generator: the operation table a small declared REST service yields, and the
services it refuses, each reported as "file:line: message"."""

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "codegen"))

import services  # noqa: E402
from schema_reader import SchemaError, parse  # noqa: E402

RECORDS = """
record Thing
  name text

record Hidden class=none
  id text

record GetThingRequest class=none
  name text
  version int64
  deep optional bool
  shade optional enum Shade

record PutThingRequest class=none
  name text
  labels map text

record ListThingsRequest class=none
  max_results optional int32
  page_token optional text

record ListThingsResponse class=none
  next_page_token optional text
  things list record Thing

enum Shade
  0 SHADE_UNSPECIFIED
"""

SERVICE = """
service Things rules=ThingRest include=thing/client/rules.h builder=ThingBuilder
  operation GetThing GET things/{name}/versions/{version} reply=Thing
  operation PutThing PUT things/{name} reply=none segments=component
  operation ListThings GET things reply=ListThingsResponse items=things segments=verbatim
"""


def schema_of(tmp_path, text):
    path = tmp_path / "things.schema"
    path.write_text(text)
    return parse([str(path)])


def test_a_declared_service_yields_its_operation_table(tmp_path):
    header = services.generate(schema_of(tmp_path, RECORDS + SERVICE), "bcc::thing", ["schema/thing/things.schema"])
    assert '#include "rest/operation.h"\n#include "thing/client/rules.h"\n' in header
    assert (
        "template <>\n"
        "struct Operation<GetThingRequest> : rest::Row<ThingRest, GetThingRequest, Thing> {\n"
        '  static constexpr rest::OperationSpec kSpec{"GET", "things/{name}/versions/{version}", '
        "rest::SegmentRule::kUnreserved};\n"
        "};\n"
        "using GetThingBuilder = ThingBuilder<GetThingRequest>;\n" in header
    )
    assert "struct Operation<PutThingRequest> : rest::Row<ThingRest, PutThingRequest, rest::NoReply> {" in header
    assert '{"PUT", "things/{name}", rest::SegmentRule::kComponent}' in header
    # The page's records are the reply's second field.
    assert (
        "struct Operation<ListThingsRequest> : rest::ListRow<ThingRest, ListThingsRequest, ListThingsResponse, "
        "Thing, 1> {" in header
    )
    assert '{"GET", "things", rest::SegmentRule::kVerbatim}' in header


def test_operations_resolve_their_path_and_query_fields(tmp_path):
    get, put, listing = schema_of(tmp_path, RECORDS + SERVICE).services[0].operations
    assert (get.path_fields, get.query) == (["name", "version"], ["deep", "shade"])
    assert (put.path_fields, put.query) == (["name"], [])  # a request with a body has no query
    assert (listing.query, listing.element, listing.items_index) == (["max_results", "page_token"], "Thing", 1)


CLIENT = """
class ThingClient state=S
  method get returns={returns} request=GetThingRequest
    name field
    version field
  method things returns=list[Thing] request=ListThingsRequest
module m
  schema_classes
"""


def test_request_methods_that_return_their_operations_replies_are_accepted(tmp_path):
    schema_of(tmp_path, SERVICE + CLIENT.format(returns="Thing") + RECORDS)


@pytest.mark.parametrize("text, line, message", [
    (SERVICE.replace("{version} reply", "{number} reply"), 3,
     "operation GetThing: the path names number, which is no field of GetThingRequest"),
    (SERVICE.replace("things/{name}/versions/{version}", "things/{deep}"), 3,
     "operation GetThing: the path takes deep, which is neither a plain text nor a plain int64"),
    (SERVICE.replace("things/{name}/versions/{version}", "things/{name"), 3, "unbalanced braces in the path"),
    (SERVICE.replace("PUT things/{name} reply=none", "DELETE things/{name} reply=none"), 4,
     "operation PutThing: the query takes labels of PutThingRequest, which it cannot carry"),
    (SERVICE.replace("reply=Thing", "reply=Missing"), 3, "operation GetThing: unknown reply record Missing"),
    (SERVICE.replace("PUT things/{name} reply=none", "PUT things reply=none request=GetThingRequest"), 4,
     "the request GetThingRequest is already the request of operation GetThing"),
    (SERVICE.replace("items=things", "items=next_page_token"), 5, "items= names the list of records in the reply"),
    (SERVICE.replace("ListThings GET", "ListThings POST"), 5, "items= names the list of records in the reply of a GET"),
    (SERVICE.replace("GET things/{name}/versions", "FETCH things/{name}/versions"), 3, "expected 'operation Stem METHOD"),
    (SERVICE.replace("segments=component", "segments=raw"), 4, "segments= is one of unreserved, component, verbatim"),
    (SERVICE.replace("reply=Thing", "answer=Thing"), 3, "an operation takes reply="),
    (SERVICE.replace(" include=thing/client/rules.h", ""), 2, "a service takes rules= and include="),
    (SERVICE + CLIENT.format(returns="Hidden"), 8, "class ThingClient, method get: returns=Hidden, but operation "
     "GetThing replies Thing"),
    (SERVICE + CLIENT.format(returns="Thing").replace("request=ListThingsRequest", "request=PutThingRequest"), 11,
     "class ThingClient, method things: returns=list[Thing], but operation PutThing replies None"),
    (SERVICE.replace("reply=Thing", "reply=Hidden") + CLIENT.format(returns="Hidden"), 8,
     "the reply Hidden of operation GetThing has no Python class"),
    # The module's call sends a REST operation's request: operation= names only an rpc.
    (SERVICE + CLIENT.format(returns="Thing").replace("state=S", "state=S handle=H").replace(
        "request=GetThingRequest", "request=GetThingRequest operation=get_thing"), 8,
     "class ThingClient, method get: no rpc get_thing: operation= names an rpc of the service"),
])
def test_refused_services_are_reported_at_their_line(tmp_path, text, line, message):
    with pytest.raises(SchemaError) as refused:
        schema_of(tmp_path, text + RECORDS)  # the service first, so that its lines count from the top
    assert str(refused.value).startswith(f"{tmp_path / 'things.schema'}:{line}: ")
    assert message in str(refused.value)



RPC_SERVICE = """
service Files prefix=/demo.v1.Files/
  rpc Put client_stream request=PutRequest reply=Stat
  rpc Get server_stream request=GetRequest reply=Chunk
  rpc Drop unary request=GetRequest reply=Empty
"""

RPC_RECORDS = """
record PutRequest class=none
  data bytes = 1
record GetRequest class=none
  path text = 1
record Stat
  size int64 = 1
record Chunk
  data bytes = 1
record Empty full=google.protobuf.Empty class=none
"""


def test_a_declared_rpc_service_yields_its_method_table_and_messages(tmp_path):
    header = services.generate_rpcs(schema_of(tmp_path, RPC_SERVICE + RPC_RECORDS), "bcc::demo", ["demo.schema"])
    assert '#include "demo/proto/records.gen.h"' in header
    assert 'inline constexpr RpcMethod kPut{"/demo.v1.Files/Put", RpcKind::ClientStreaming, 0};' in header
    assert 'inline constexpr RpcMethod kGet{"/demo.v1.Files/Get", RpcKind::ServerStreaming, 1};' in header
    assert 'inline constexpr RpcMethod kDrop{"/demo.v1.Files/Drop", RpcKind::Unary, 2};' in header
    assert "inline constexpr const RpcMethod* kAll[] = {&kPut, &kGet, &kDrop};" in header
    assert ("template <>\nstruct Rpc<methods::kGet> {\n  using Request = GetRequest;\n  using Reply = Chunk;\n};"
            in header)


RPC_CLIENT = """
class FilesClient state=S handle=H
  method get returns={returns} request=GetRequest operation=Get
    request record GetRequest fills=request
  method drop returns=None request=GetRequest operation=Drop
module m
  schema_classes
"""


def test_methods_calling_an_rpc_are_marked_for_the_generic_call(tmp_path):
    schema = schema_of(tmp_path, RPC_SERVICE + RPC_CLIENT.format(returns="list[Chunk]") + RPC_RECORDS)
    assert [method.rpc for method in schema.classes[0].methods] == [True, True]


@pytest.mark.parametrize("text, line, message", [
    (RPC_SERVICE.replace("prefix=/demo.v1.Files/", "prefix=demo.v1.Files"), 2, "prefix= is one path segment"),
    (RPC_SERVICE.replace("unary", "bidi_stream"), 5, "expected 'rpc Name KIND request=R reply=R'"),
    (RPC_SERVICE.replace("rpc Drop", "rpc Get"), 5, "rpc Get: a method's name is unique in its service"),
    (RPC_SERVICE.replace("reply=Chunk", "reply=Missing"), 4, "rpc Get: unknown reply message Missing"),
    (RPC_SERVICE + RPC_CLIENT.format(returns="Chunk"), 8,
     "class FilesClient, method get: returns=Chunk, but rpc Get replies list[Chunk]"),
    (RPC_SERVICE + RPC_CLIENT.format(returns="list[Chunk]").replace("operation=Drop", "operation=Gone"), 10,
     "class FilesClient, method drop: no rpc Gone"),
    (RPC_SERVICE + RPC_CLIENT.format(returns="list[Chunk]").replace("request=GetRequest operation=Drop",
                                                                  "request=PutRequest operation=Drop"), 10,
     "rpc Drop takes GetRequest, not PutRequest"),
    (RPC_SERVICE + RPC_CLIENT.format(returns="list[Chunk]").replace(" operation=Drop", ""), 10,
     "class FilesClient, method drop: a request method of an RPC service names the rpc it calls by operation="),
    (RPC_SERVICE + RPC_CLIENT.format(returns="list[Chunk]").replace("request=GetRequest operation=Drop",
                                                                  "request=PutRequest operation=Put"), 10,
     "class FilesClient, method drop: rpc Put is a client stream, which a request method cannot call"),
])
def test_refused_rpc_services_are_reported_at_their_line(tmp_path, text, line, message):
    with pytest.raises(SchemaError) as refused:
        schema_of(tmp_path, text + RPC_RECORDS)
    assert str(refused.value).startswith(f"{tmp_path / 'things.schema'}:{line}: ")
    assert message in str(refused.value)
