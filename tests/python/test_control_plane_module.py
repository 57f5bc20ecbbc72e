"""bramblecrest_control_plane_client_py: the module's items, BrambleCrestClient against the
recording fake control-plane server (the exact request of each method, UUID forms, the parent-run
and exactly-one rules, paging, fork and threads), the payload codecs and the request bodies."""

import json
import os
import select
import signal
import sys
import threading
from operator import methodcaller
from pathlib import Path

import pytest

import bramblecrest_control_plane_client_py as cp
from bramblecrest_control_plane_client_py import (
    Attempt,
    BrambleCrestClient,
    Call,
    ControlPlaneError,
    Execution,
    ExecutionValue,
    FunctionCall,
    HardwareSpec,
    ImageSpec,
    InferenceEndpointSpec,
    JsonValue,
    RetryStrategy,
    SecretKeyRef,
    WorkspaceSources,
)
from servers.recording import Reply

WORKSPACE_ID = "00000000-0000-0000-0000-000000000001"
ENDPOINT = "67e55044-10b1-426f-9247-bb680e5fe0c8"


@pytest.fixture
def server(control_plane_server):
    return control_plane_server


@pytest.fixture
def client(server):
    made = BrambleCrestClient(server.url)
    server.clear()
    return made


def sent(server):
    """(method, path, query, body) of each request the server recorded since the last clear."""
    return [(r.method, r.path, r.query, r.body) for r in server.requests]


def note_of(error):
    return getattr(error, "__notes__", [])


# ---- The module -------------------------------------------------------------------------


def test_module_registers_functions_then_the_error_then_the_classes():
    names = cp.__all__
    functions = sorted(name for name in names if name.startswith("_"))
    assert len(names) == 46
    assert names[:10] == functions and names[10:12] == ["ControlPlaneError", "JsonValue"]
    assert names[-1] == "Timestamp" and "BrambleCrestClient" in names
    assert cp.__doc__ == ""
    assert ControlPlaneError.__module__ == "bramblecrest_control_plane_client_py"
    assert ControlPlaneError.__doc__ == "A control-plane client request failed."
    assert ControlPlaneError.__bases__ == (Exception,)
    assert (cp._decode_call.__text_signature__, cp._decode_call.__doc__) == ("(payload)", None)
    assert cp._encode_complete_attempt_request.__text_signature__ == "(name, invocation_id, *, output=None, error=None)"
    assert cp._decode_call.__self__ is cp


def test_client_class_signatures():
    assert BrambleCrestClient.__text_signature__ == "(base_url, token=None, workspace=...)"
    assert BrambleCrestClient.create_run.__text_signature__ == (
        "($self, call, image_spec, hardware_spec, environment_secrets=None, sources=None, volumes=None, "
        "retry_strategy=None)"
    )
    assert BrambleCrestClient.complete_attempt.__text_signature__ == (
        "($self, name, invocation_id, *, output=None, error=None)"
    )
    assert BrambleCrestClient.get_run.__doc__ is None
    with pytest.raises(TypeError):

        class Sub(BrambleCrestClient):  # final
            pass


# ---- Construction -----------------------------------------------------------------------


def test_construction_ensures_the_default_workspace(server):
    client = BrambleCrestClient(server.url)
    assert sent(server) == [("POST", "/v1/workspaces:ensure", "", b'{"name":"workspaces/default"}')]
    assert server.last_request.header("authorization") is None
    assert (client.id, client.name) == (WORKSPACE_ID, "workspaces/default")
    with pytest.raises(AttributeError):
        client.id = "x"


def test_construction_with_a_token_and_a_workspace(server):
    BrambleCrestClient(server.url, "", "workspaces/w")
    assert server.last_request.body == b'{"name":"workspaces/w"}'
    assert server.last_request.header("authorization") == "Bearer "


def test_the_name_and_id_come_from_the_reply(server):
    server.script(Reply.json({"name": "other", "id": ENDPOINT.upper().replace("-", "")}))
    client = BrambleCrestClient(server.url, workspace="mine")
    assert (client.id, client.name) == (ENDPOINT, "other")


@pytest.mark.parametrize(
    "reply, message",
    [
        ({"name": "w"}, "workspace response is missing a valid UUID: missing id"),
        ({"id": "nope"}, "workspace response is missing a valid UUID: nope: invalid character: found `n` at 0"),
    ],
)
def test_a_reply_without_a_valid_id_fails(server, reply, message):
    server.script(Reply.json(reply))
    with pytest.raises(ControlPlaneError) as raised:
        BrambleCrestClient(server.url)
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "url, message",
    [("localhost/api", "relative URL without a base"), ("http://127.0.0.1:70000/", "invalid port number")],
)
def test_a_base_url_that_does_not_parse(url, message):
    with pytest.raises(ControlPlaneError) as raised:
        BrambleCrestClient(url)
    assert raised.value.args == (message,)


def test_construction_argument_errors(server):
    with pytest.raises(TypeError) as raised:
        BrambleCrestClient(server.url, workspace=None)
    assert str(raised.value) == "'None' is not an instance of 'str'"
    assert note_of(raised.value) == ["while processing 'workspace'"]
    with pytest.raises(TypeError, match=r"takes from 1 to 3 positional arguments but 4 were given"):
        BrambleCrestClient(server.url, None, "w", "x")
    with pytest.raises(ControlPlaneError, match=r"^HTTP client error: Invalid HTTP header value"):
        BrambleCrestClient(server.url, "line\nbreak")
    assert server.requests == []


# ---- The exact requests -----------------------------------------------------------------

RUN = {"name": "runs/r1", "uid": "r1"}
CALL = {"name": "runs/r1/calls/c1"}
ATTEMPT = {"name": "runs/r1/calls/c1/attempts/1"}


@pytest.mark.parametrize(
    "invoke, reply, request_line, returned",
    [
        (lambda c: c.get_run("r1"), RUN, ("GET", "/v1/runs/r1", "", b""), cp.Run),
        (lambda c: c.get_run(id=""), RUN, ("GET", "/v1/runs/", "", b""), cp.Run),
        (lambda c: c.get_call("runs/r1/calls/c1"), CALL, ("GET", "/v1/runs/r1/calls/c1", "", b""), Call),
        (lambda c: c.get_call("c1"), CALL, ("GET", "/v1/c1", "", b""), Call),
        (lambda c: c.get_attempt(ATTEMPT["name"]), ATTEMPT, ("GET", "/v1/" + ATTEMPT["name"], "", b""), Attempt),
        (lambda c: c.cancel_run("r1"), RUN, ("POST", "/v1/runs/r1/cancel", "", b'{"id":"r1"}'), cp.Run),
        (lambda c: c.cancel_run(""), RUN, ("POST", "/v1/runs//cancel", "", b"{}"), cp.Run),
        (lambda c: c.cancel_call("runs/r1/calls/c1"), CALL,
         ("POST", "/v1/runs/r1/calls/c1:cancel", "", b'{"name":"runs/r1/calls/c1"}'), Call),
        (lambda c: c.mark_attempt_claimed("a", "b"), ATTEMPT,
         ("POST", "/v1/a:claim", "", b'{"name":"a","invocationId":"b"}'), Attempt),
        (lambda c: c.mark_attempt_claimed("", 'q"'), ATTEMPT,
         ("POST", "/v1/:claim", "", b'{"invocationId":"q\\""}'), Attempt),
        (lambda c: c.create_call("abc", Call()), CALL,
         ("POST", "/v1/runs/abc/calls", "", b'{"run":"runs/abc","call":{}}'), Call),
        (lambda c: c.create_call("runs/abc", Call(caller="me")), CALL,
         ("POST", "/v1/runs/abc/calls", "", b'{"run":"runs/abc","call":{"caller":"me"}}'), Call),
        (lambda c: c.create_call("RUNS/abc", Call()), CALL,
         ("POST", "/v1/runs/RUNS/abc/calls", "", b'{"run":"runs/RUNS/abc","call":{}}'), Call),
        (lambda c: c.create_call("", Call()), CALL, ("POST", "/v1/runs//calls", "", b'{"run":"runs/","call":{}}'), Call),
        (lambda c: c.create_attempt("abc", Attempt()), ATTEMPT,
         ("POST", "/v1/abc/attempts", "", b'{"call":"abc","attempt":{}}'), Attempt),
        (lambda c: c.complete_attempt("a", "i", error=""), ATTEMPT,
         ("POST", "/v1/a:complete", "", b'{"name":"a","invocationId":"i","error":""}'), Attempt),
        (lambda c: c.complete_attempt("", "", output=ExecutionValue()), ATTEMPT,
         ("POST", "/v1/:complete", "", b'{"output":{}}'), Attempt),
        (lambda c: c.complete_attempt("a", "", output=ExecutionValue(literal=JsonValue("[1.5,null]"))), ATTEMPT,
         ("POST", "/v1/a:complete", "", b'{"name":"a","output":{"literal":[1.5,null]}}'), Attempt),
    ],
)
def test_each_method_sends_its_exact_request(client, server, invoke, reply, request_line, returned):
    server.script(Reply.json(reply))
    result = invoke(client)
    assert sent(server) == [request_line]
    assert type(result) is returned
    assert result.name == reply["name"]


def test_create_run_sends_the_workspace_and_leaves_out_what_is_not_given(client, server):
    call = FunctionCall()
    image = ImageSpec(base="python:3.12")
    hardware = HardwareSpec()
    for secrets, volumes in [(None, None), ({}, {}), (None, {})]:
        server.script(Reply.json(RUN))
        client.create_run(call, image, hardware, secrets, None, volumes)
    bodies = {body for *_, body in sent(server)}
    assert bodies == {
        b'{"functionCall":{},"workspaceId":"%s","imageSpec":{"base":"python:3.12"},"hardwareSpec":{}}'
        % WORKSPACE_ID.encode()
    }
    assert {path for _, path, _, _ in sent(server)} == {f"/workspace/{WORKSPACE_ID}/runs"}

    class Volumes(dict):
        pass

    server.clear()
    server.script(Reply.json(RUN))
    run = client.create_run(
        call,
        image,
        hardware,
        environment_secrets={"TOKEN": SecretKeyRef(secret="s", key="k")},
        sources=WorkspaceSources(),
        volumes=Volumes(data="/mnt"),
        retry_strategy=RetryStrategy(max_attempts=3),
    )
    body = json.loads(server.last_request.body)
    assert body["environmentSecrets"] == {"TOKEN": {"secret": "s", "key": "k"}}
    assert (body["sources"], body["volumes"], body["retryStrategy"]) == ({}, {"data": "/mnt"}, {"maxAttempts": 3})
    assert image == ImageSpec(base="python:3.12") and type(run) is cp.Run


def test_create_inference_endpoint_sends_the_workspace(client, server):
    endpoint = client.create_inference_endpoint("d", "x", InferenceEndpointSpec())
    assert sent(server) == [
        (
            "POST",
            f"/workspace/{WORKSPACE_ID}/inference-endpoints",
            "",
            b'{"workspaceId":"%s","displayName":"d","description":"x","spec":{}}' % WORKSPACE_ID.encode(),
        )
    ]
    assert endpoint.display_name == "d"
    server.clear()
    assert client.delete_inference_endpoint(endpoint.name) is None
    assert sent(server) == [
        ("DELETE", f"/workspace/{WORKSPACE_ID}/inference-endpoints/{endpoint.name}", "", b"")
    ]
    assert server.last_request.header("content-type") is None


@pytest.mark.parametrize(
    "invoke, message, note",
    [
        (lambda c: c.get_run(123), "'int' object is not an instance of 'str'", "id"),
        (lambda c: c.get_attempt(None), "'None' is not an instance of 'str'", "name"),
        (lambda c: c.mark_attempt_claimed(1, 2), "'int' object is not an instance of 'str'", "name"),
        (lambda c: c.mark_attempt_claimed("a", 2), "'int' object is not an instance of 'str'", "invocation_id"),
        (lambda c: c.create_run(None, ImageSpec(), HardwareSpec()), "'None' is not an instance of 'FunctionCall'",
         "call"),
        (lambda c: c.create_run(FunctionCall(), ImageSpec(), HardwareSpec(), {1: SecretKeyRef()}),
         "'int' object is not an instance of 'str'", "environment_secrets"),
        (lambda c: c.create_run(FunctionCall(), ImageSpec(), HardwareSpec(), {"a": None}),
         "'None' is not an instance of 'SecretKeyRef'", "environment_secrets"),
        (lambda c: c.create_run(FunctionCall(), ImageSpec(), HardwareSpec(), volumes=[]),
         "'list' object is not an instance of 'dict'", "volumes"),
        (lambda c: c.complete_attempt("a", "i", output=Call(), error="e"),
         "'Call' object is not an instance of 'ExecutionValue'", "output"),
        (lambda c: c.list_calls("r", "5"), None, "page_size"),
    ],
)
def test_argument_errors_name_the_parameter_and_send_nothing(client, server, invoke, message, note):
    with pytest.raises(TypeError) as raised:
        invoke(client)
    if message is not None:
        assert str(raised.value) == message
    assert note_of(raised.value) == [f"while processing '{note}'"]
    assert server.requests == []


def test_binding_errors(client):
    with pytest.raises(TypeError) as raised:
        client.get_call()
    assert str(raised.value) == "BrambleCrestClient.get_call() missing 1 required positional argument: 'name'"
    with pytest.raises(TypeError, match="unexpected keyword argument 'name'"):
        client.get_run(name="r")
    with pytest.raises(TypeError, match=r"complete_attempt\(\) takes 2 positional arguments but 3 were given"):
        client.complete_attempt("a", "i", ExecutionValue())


# ---- Failures -----------------------------------------------------------------------------


def test_a_missing_record_raises_the_status_error(client):
    with pytest.raises(ControlPlaneError) as raised:
        client.get_run("nope")
    assert str(raised.value) == (
        'HTTP client error: Object not found: Client error with status 404 Not Found: '
        '{"code":"NOT_FOUND","message":"runs/nope does not exist"}'
    )


def test_an_error_text_keeps_a_nul_character(client, server):
    server.script(Reply.text(b"ab\x00cd", 400))
    with pytest.raises(ControlPlaneError) as raised:
        client.get_run("r")
    assert str(raised.value) == "HTTP client error: Generic error: Client error with status 400 Bad Request: ab\x00cd"


def test_an_empty_success_body_is_a_malformed_response(client, server):
    server.script(Reply(200, b""))
    with pytest.raises(ControlPlaneError, match="^malformed response: "):
        client.cancel_run("r")


@pytest.mark.parametrize("name", ["a?b", "a#b", "runs/../x", "runs/%2e%2E/x", "."])
def test_texts_that_would_leave_their_path_are_refused_before_sending(client, server, name):
    with pytest.raises(ControlPlaneError, match="^malformed URL: "):
        client.get_call(name)
    with pytest.raises(ControlPlaneError, match="^malformed URL: "):
        client.list_attempts(name)
    assert server.requests == []


def refused(text, holds):
    """The error text of a path text that cannot be placed, both quoted as the message quotes them."""
    return f'malformed URL: the text "{text}" cannot be placed in a request path: it holds {holds}'


# The URL join drops tabs and line breaks anywhere in a path text and strips C0 controls and
# spaces from the ends of the whole path: such texts are refused. What it keeps reaches the
# server as written, percent-encoded where the URL Standard encodes.
def path_case(method, *args, sent=None, refusal=None, **keywords):
    """A row of the table below: the client method `method` called with `args` and `keywords`,
    and the path the server sees or the error text of the refusal."""
    shown = ", ".join([*(repr(a) if isinstance(a, str) else f"{type(a).__name__}()" for a in args),
                       *(f"{key}={value!r}" for key, value in keywords.items())])
    return pytest.param(methodcaller(method, *args, **keywords), sent, refusal, id=f"{method}({shown})")


@pytest.mark.parametrize(
    "invoke, path, error",
    [
        path_case("get_run", "a\nb", refusal=refused(r"a\nb", r'"\n"')),
        path_case("cancel_run", "a\nb", refusal=refused(r"a\nb", r'"\n"')),
        path_case("get_run", "t\tn", refusal=refused(r"t\tn", r'"\t"')),
        path_case("cancel_run", "t\tn", refusal=refused(r"t\tn", r'"\t"')),
        path_case("get_run", "c\rr", refusal=refused(r"c\rr", r'"\r"')),
        path_case("cancel_run", "c\rr", refusal=refused(r"c\rr", r'"\r"')),
        path_case("get_call", "runs/r1\n/calls/c1", refusal=refused(r"runs/r1\n/calls/c1", r'"\n"')),
        path_case("get_run", "abc ", refusal=refused("abc ", '" " at the end of the path')),
        path_case("get_run", "abc\x01", refusal=refused(r"abc\u{1}", r'"\u{1}" at the end of the path')),
        path_case("get_run", "..\x00", refusal=refused(r"..\0", r'"\0" at the end of the path')),
        path_case("get_call", "runs/r1/calls/c1 ", refusal=refused("runs/r1/calls/c1 ", '" " at the end of the path')),
        path_case("complete_attempt", "a\tb", "i", error="e", refusal=refused(r"a\tb", r'"\t"')),
        path_case("create_call", "r\r", Call(), refusal=refused(r"runs/r\r", r'"\r"')),
        path_case("list_calls", "r\n", refusal=refused(r"runs/r\n", r'"\n"')),
        path_case("get_run", "", sent="/v1/runs/"),
        path_case("get_call", "runs/r1/calls/c1", sent="/v1/runs/r1/calls/c1"),
        path_case("get_run", "a%2Fb%41", sent="/v1/runs/a%2Fb%41"),
        path_case("get_run", "a b", sent="/v1/runs/a%20b"),
        path_case("get_run", " abc", sent="/v1/runs/%20abc"),
        path_case("get_call", "runs/r1/calls/c\x01 1", sent="/v1/runs/r1/calls/c%01%201"),
        path_case("cancel_run", "abc ", sent="/v1/runs/abc%20/cancel"),
        path_case("cancel_run", " ", sent="/v1/runs/%20/cancel"),
        path_case("complete_attempt", "a ", "i", error="e", sent="/v1/a%20:complete"),
        path_case("list_attempts", "c\x1f", sent="/v1/c%1F/attempts"),
        # An endpoint's whole path is made of the workspace id and the endpoint's UUID (a text
        # that is no UUID is a ValueError, below): nothing there for the join to change.
        path_case("get_inference_endpoint", ENDPOINT, sent=f"/workspace/{WORKSPACE_ID}/inference-endpoints/{ENDPOINT}"),
    ],
)
def test_a_path_text_reaches_the_server_as_written_or_is_refused(client, server, invoke, path, error):
    server.script(Reply.json({}), times=None)
    if error is None:
        invoke(client)
        assert [r.path for r in server.requests] == [path]
    else:
        with pytest.raises(ControlPlaneError) as raised:
            invoke(client)
        assert str(raised.value) == error and note_of(raised.value) == []
        assert server.requests == []


def thread_count():
    """The threads of this process. A forked child starts with one; building its runtime starts
    the runtime's first loop thread at once (its name, set by the thread itself, may come later)."""
    return len(os.listdir("/proc/self/task"))


def in_forked_child(work):
    """The bytes `work` returns when run in a forked child of this process, or b"timed out" when
    the child gives nothing within 30 seconds."""
    read_end, write_end = os.pipe()
    child = os.fork()
    if child == 0:  # pragma: no cover - the child reports through the pipe
        signal.alarm(20)
        try:
            os.write(write_end, work())
        finally:
            os._exit(0)
    os.close(write_end)
    ready, _, _ = select.select([read_end], [], [], 30)
    answer = os.read(read_end, 10000) if ready else b"timed out"
    os.waitpid(child, 0)
    os.close(read_end)
    return answer


def test_a_refused_path_text_is_refused_before_a_forked_childs_first_call_builds_its_runtime(client, server):
    server.script(Reply.json({}), times=None)

    def report():
        seen = {"threads before": thread_count()}
        for name, invoke in [("get_run", lambda: client.get_run("a\nb")),
                             ("complete_attempt", lambda: client.complete_attempt("a\tb", "i", error="e"))]:
            try:
                invoke()
            except ControlPlaneError as failure:
                seen[name] = str(failure)
        seen["threads after the refusals"] = thread_count()
        client.get_run("r1")
        seen["threads after a call"] = thread_count() > 1
        return json.dumps(seen).encode()

    assert json.loads(in_forked_child(report)) == {
        "threads before": 1,
        "get_run": refused(r"a\nb", r'"\n"'),
        "complete_attempt": refused(r"a\tb", r'"\t"'),
        "threads after the refusals": 1,
        "threads after a call": True,
    }
    assert [r.path for r in server.requests] == ["/v1/runs/r1"]


# ---- Inference-endpoint ids ---------------------------------------------------------------


@pytest.mark.parametrize(
    "text",
    [ENDPOINT, ENDPOINT.upper(), "{%s}" % ENDPOINT, "urn:uuid:" + ENDPOINT, ENDPOINT.replace("-", "")],
)
def test_every_uuid_form_reaches_the_server_in_one_form(client, server, text):
    with pytest.raises(ControlPlaneError):
        client.get_inference_endpoint(text)
    with pytest.raises(ControlPlaneError):
        client.delete_inference_endpoint(id=text)
    expected = f"/workspace/{WORKSPACE_ID}/inference-endpoints/{ENDPOINT}"
    assert [(m, p) for m, p, _, _ in sent(server)] == [("GET", expected), ("DELETE", expected)]


@pytest.mark.parametrize(
    "text, message",
    [
        ("", "invalid length: found 0"),
        ("not-a-uuid", "invalid character: found `n` at 0"),
        (ENDPOINT[:-1], "invalid group length in group 4: expected 12, found 11"),
        ("0" * 36, "invalid group count: expected 5, found 1"),
        ("0" * 31, "invalid length: found 31"),
        (" " + ENDPOINT, "invalid character: found ` ` at 0"),
    ],
)
def test_a_text_that_is_not_a_uuid_raises_value_error_without_a_request(client, server, text, message):
    for method in (client.get_inference_endpoint, client.delete_inference_endpoint):
        with pytest.raises(ValueError) as raised:
            method(text)
        assert str(raised.value) == message and note_of(raised.value) == []
    assert server.requests == []


def test_the_nil_uuid_is_sent(client, server):
    server.script(Reply(204))
    client.delete_inference_endpoint("0" * 32)
    assert server.last_request.path.endswith("/inference-endpoints/" + "-".join(["0" * 8, *["0" * 4] * 3, "0" * 12]))


# ---- The exactly-one rule -------------------------------------------------------------------


@pytest.mark.parametrize("outcome", [{}, {"output": ExecutionValue(), "error": "e"}, {"output": None}])
def test_complete_attempt_needs_exactly_one_outcome(client, server, outcome):
    for complete in (client.complete_attempt, cp._encode_complete_attempt_request):
        with pytest.raises(ValueError) as raised:
            complete("a", "i", **outcome)
        assert str(raised.value) == "provide exactly one of output or error"
        assert note_of(raised.value) == []
    assert server.requests == []


# ---- Lists --------------------------------------------------------------------------------


def page(items, token=None, key="calls"):
    body = {key: [{"name": name} for name in items]}
    if token is not None:
        body["nextPageToken"] = token
    return Reply.json(body)


@pytest.mark.parametrize(
    "page_size, pages, expected_queries",
    [
        (5, [page("abcdefg", "t")], ["page_size=5"]),
        (5, [page("abc", "t"), page("defgh", "u")], ["page_size=5", "page_size=5&page_token=t"]),
        (5, [page("abc", "")], ["page_size=5"]),
        (5, [page("abc")], ["page_size=5"]),
        (5, [page("", "t"), page("abcde", "u")], ["page_size=5", "page_size=5&page_token=t"]),
        (0, [page("a", "t")], ["page_size=0"]),
        (-2147483648, [page("a", "t")], ["page_size=-2147483648"]),
        (None, [page("ab", "t"), page("c", None)], ["", "page_token=t"]),
        (None, [Reply.json({"calls": None, "nextPageToken": None})], [""]),
    ],
)
def test_page_size_is_sent_with_every_page_and_bounds_the_gathering(client, server, page_size, pages,
                                                                    expected_queries):
    for reply in pages:
        server.script(reply)
    calls = client.list_calls("r", page_size)
    assert [q for _, _, q, _ in sent(server)] == expected_queries
    assert {p for _, p, _, _ in sent(server)} == {"/v1/runs/r/calls"}
    names = [item["name"] for reply in pages for item in json.loads(reply.body)["calls"] or []]
    assert [call.name for call in calls] == names


def test_list_calls_sends_the_caller_on_every_page(client, server):
    server.script(page("a", "t t"))
    server.script(page("b"))
    client.list_calls("runs/x", page_size=10, caller="x y")
    assert [q for _, _, q, _ in sent(server)] == ["page_size=10&caller=x+y", "page_size=10&page_token=t+t&caller=x+y"]
    server.clear()
    server.script(page(""))
    client.list_calls("runs", caller="")
    assert sent(server) == [("GET", "/v1/runs/runs/calls", "caller=", b"")]


def test_the_other_lists_and_their_paths(client, server):
    server.script(page("ab", key="runs"))
    server.script(page("c", key="attempts"))
    server.script(Reply.json({"inference_endpoints": [{"name": ENDPOINT}], "next_page_token": ""}))
    runs = client.list_runs()
    attempts = client.list_attempts("abc", 1)
    endpoints = client.list_inference_endpoints(page_size=None)
    assert [(p, q) for _, p, q, _ in sent(server)] == [
        (f"/workspace/{WORKSPACE_ID}/runs", ""),
        ("/v1/abc/attempts", "page_size=1"),
        (f"/workspace/{WORKSPACE_ID}/inference-endpoints", ""),
    ]
    assert [type(r) for r in runs] == [cp.Run, cp.Run] and type(attempts[0]) is Attempt
    assert endpoints[0].name == ENDPOINT


def test_an_error_on_a_later_page_returns_nothing(client, server):
    server.script(page("ab", "t"))
    server.script(Reply.json({"code": "INVALID_ARGUMENT"}, 400))
    with pytest.raises(ControlPlaneError, match="^HTTP client error: Generic error: Client error with status 400"):
        client.list_calls("r")
    assert len(server.requests) == 2


def test_page_size_out_of_range(client, server):
    with pytest.raises(OverflowError) as raised:
        client.list_runs(2147483648)
    assert str(raised.value) == "out of range integral type conversion attempted"
    assert note_of(raised.value) == ["while processing 'page_size'"]
    assert server.requests == []


def test_the_fake_server_round_trip(client):
    run = client.create_run(FunctionCall(), ImageSpec(), HardwareSpec())
    call = client.create_call(run.uid, Call(caller="me"))
    assert [c.name for c in client.list_calls(run.uid, caller="me")] == [call.name]
    attempt = client.create_attempt(call.name, Attempt())
    done = client.complete_attempt(attempt.name, "inv", output=ExecutionValue(literal=JsonValue('"ok"')))
    assert done.output.literal.to_json() == '"ok"'
    assert client.get_run(run.uid) == run and client.get_run(run.uid) is not client.get_run(run.uid)


# ---- Processes and threads ----------------------------------------------------------------


def test_a_call_in_a_forked_child_uses_its_own_runtime_and_connections(client, server):
    run = client.create_run(FunctionCall(), ImageSpec(), HardwareSpec())
    assert in_forked_child(lambda: client.get_run(run.uid).name.encode()) == run.name.encode()
    assert client.get_run(run.uid) == run


def test_sixteen_threads_share_one_client(client, server):
    runs = [client.create_run(FunctionCall(), ImageSpec(), HardwareSpec()) for _ in range(4)]
    results, failures = [], []

    def work(index):
        try:
            for round_number in range(10):
                run = runs[(index + round_number) % len(runs)]
                results.append(client.get_run(run.uid) == run)
                results.append(len(client.list_runs(page_size=2)) >= 2)
        except Exception as error:  # noqa: BLE001 - reported below
            failures.append(error)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(16)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == [] and len(results) == 320 and all(results)


# ---- Payload codecs -------------------------------------------------------------------------

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "proto"))


def varint(value):
    out = bytearray()
    while True:
        byte, value = value & 0x7F, value >> 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def length_delimited(number, data):
    return varint(number << 3 | 2) + varint(len(data)) + data


def test_execution_golden_bytes():
    assert cp._encode_execution_spec(Execution()) == b""
    assert cp._decode_execution_spec(b"") == Execution()
    assert cp._encode_execution_spec(Execution(runtime_generation=-1)) == b"\x48" + b"\xff" * 9 + b"\x01"
    spec = Execution(
        image="img",
        compute=cp.ComputeSpec(cpu=2, accelerator=cp.AcceleratorSpec(kind="gpu", count=1)),
        environment_secrets={"K": SecretKeyRef(secret="s", key="k", version=7)},
        provider=cp.ExecutionProvider.EXECUTION_PROVIDER_MODAL,
        resolved_image="r",
        python_version="3.12",
        image_spec=ImageSpec(base="b", steps=[cp.UvPipInstall(packages=["x", ""])], python_version=""),
    )
    expected = (
        length_delimited(1, b"img")
        + length_delimited(3, b"\x08\x02" + length_delimited(2, b"\x0a\x03gpu\x10\x01"))
        + length_delimited(5, length_delimited(1, b"K") + length_delimited(2, b"\x0a\x01s\x12\x01k\x18\x07"))
        + b"\x30\x01"
        + length_delimited(7, b"r")
        + length_delimited(8, b"3.12")
        + length_delimited(10, b"\x0a\x01b" + length_delimited(2, b"\x0a\x01x\x0a\x00") + b"\x1a\x00")
    )
    assert cp._encode_execution_spec(spec) == expected
    assert cp._decode_execution_spec(expected) == spec
    unset = cp._decode_execution_spec(cp._encode_execution_spec(Execution(image_spec=ImageSpec(base="b"))))
    assert unset.image_spec.python_version is None


def test_execution_decoding_keeps_unknown_fields_and_merges():
    unknown = length_delimited(2, b"zz")
    decoded = cp._decode_execution_spec(unknown + b"\x30\x09")
    assert decoded.provider == cp.ExecutionProvider.EXECUTION_PROVIDER_UNSPECIFIED
    assert cp._encode_execution_spec(decoded) == b"\x30\x09" + unknown
    merged = cp._decode_execution_spec(length_delimited(3, b"\x08\x04") + length_delimited(3, length_delimited(2, b"")))
    assert merged.compute == cp.ComputeSpec(cpu=4, accelerator=cp.AcceleratorSpec())
    entry = length_delimited(5, length_delimited(1, b"K") + length_delimited(2, b"\x0a\x01a"))
    later = length_delimited(5, length_delimited(1, b"K") + length_delimited(2, b"\x0a\x01b"))
    assert cp._decode_execution_spec(entry + later).environment_secrets == {"K": SecretKeyRef(secret="b")}


@pytest.mark.parametrize(
    "payload, reason",
    [
        (b"\x08\x01", "wire type mismatch on field 1: expected 2, got 0"),
        (b"\x0a\x05ab", "unexpected end of buffer"),
        (b"\x30" + b"\xff" * 11, "varint exceeded maximum length of 10 bytes"),
        (b"\x0f", "invalid wire type: 7"),
        (b"\x00", "invalid field number"),
        (b"\x0a\x01\xff", "invalid UTF-8 in string field"),
        (b"\x13\x1c", "invalid end-group tag: field number 3"),
        (b"\x13" * 101, "recursion limit exceeded"),
        (b"\x10\x00" * 1_000_001, "unknown field limit exceeded"),
        (length_delimited(5, b"") * 322_639, "element memory limit exceeded"),
    ],
)
def test_execution_decode_errors(payload, reason):
    with pytest.raises(ValueError) as raised:
        cp._decode_execution_spec(payload)
    assert str(raised.value) == "invalid Call execution payload: " + reason


def test_the_secret_budget_holds_exactly_its_entries():
    entries = length_delimited(5, b"") * 322_638
    assert list(cp._decode_execution_spec(entries).environment_secrets) == [""]


def one_step_of_empty_packages(count):
    """An execution whose image holds one step of `count` empty package texts."""
    return length_delimited(10, length_delimited(2, length_delimited(1, b"") * count))


def test_the_element_budget_holds_one_step_and_its_package_texts_exactly():
    # 48 for the step, then 24 per package text whatever its content: (33,554,432 - 48) / 24.
    spec = cp._decode_execution_spec(one_step_of_empty_packages(1_398_099))
    assert len(spec.image_spec.steps[0].packages) == 1_398_099
    with pytest.raises(ValueError) as raised:
        cp._decode_execution_spec(one_step_of_empty_packages(1_398_100))
    assert str(raised.value) == "invalid Call execution payload: element memory limit exceeded"


def test_call_and_execution_value_codecs_agree_with_the_protobuf_runtime():
    pytest.importorskip("grpc_tools", reason="the oracle compiles its .proto with grpc_tools")
    from payload_oracle import pb

    call = Call(
        name="runs/r/calls/c",
        caller="me",
        position_in_caller=3,
        state=cp.CallState.STATE_CLAIMED,
        output=ExecutionValue(serialized=cp.SerializedExecutionValue(module="m", serialized_value=b"\x00\x01")),
        volumes={"v": "/mnt"},
        create_time=cp.Timestamp(seconds=5, nanos=6),
    )
    payload = cp._encode_call(call)
    message = pb.Call()
    message.ParseFromString(payload)
    assert message.SerializeToString(deterministic=True) == payload
    assert cp._decode_call(payload) == call
    value = ExecutionValue(literal=JsonValue('{"a":[1,2.5,"x",null,true]}'))
    message = pb.ExecutionValue()
    message.ParseFromString(cp._encode_execution_value(value))
    assert cp._decode_execution_value(message.SerializeToString()) == value


@pytest.mark.parametrize(
    "function, argument, expected",
    [
        (cp._decode_call, bytearray(b""), "'bytearray' object is not an instance of 'bytes'"),
        (cp._decode_execution_value, "x", "'str' object is not an instance of 'bytes'"),
        (cp._encode_call, Attempt(), "'Attempt' object is not an instance of 'Call'"),
        (cp._encode_execution_spec, None, "'None' is not an instance of 'Execution'"),
    ],
)
def test_codec_argument_errors(function, argument, expected):
    with pytest.raises(TypeError) as raised:
        function(argument)
    assert str(raised.value) == expected
    assert len(note_of(raised.value)) == 1


def test_a_bytes_subclass_decodes():
    class Payload(bytes):
        pass

    assert cp._decode_call(Payload(b"\x0a\x01n")).name == "n"


# ---- Request bodies ---------------------------------------------------------------------------


@pytest.mark.parametrize(
    "body, expected",
    [
        (lambda: cp._encode_mark_attempt_claimed_request("", ""), b"{}"),
        (lambda: cp._encode_mark_attempt_claimed_request("a", "b"), b'{"name":"a","invocationId":"b"}'),
        (lambda: cp._encode_mark_attempt_claimed_request("", "b"), b'{"invocationId":"b"}'),
        (lambda: cp._encode_complete_attempt_request("a", "i", error=""), b'{"name":"a","invocationId":"i","error":""}'),
        (lambda: cp._encode_complete_attempt_request("", "", error="e"), b'{"error":"e"}'),
        (lambda: cp._encode_complete_attempt_request("n", "", output=ExecutionValue()), b'{"name":"n","output":{}}'),
        (lambda: cp._encode_create_call_request("abc", Call()), b'{"run":"abc","call":{}}'),
        (lambda: cp._encode_create_call_request("", Call(caller="c")), b'{"call":{"caller":"c"}}'),
        (lambda: cp._encode_create_attempt_request("", Attempt()), b'{"attempt":{}}'),
        (lambda: cp._encode_create_attempt_request("c", Attempt()), b'{"call":"c","attempt":{}}'),
        (lambda: cp._encode_mark_attempt_claimed_request('"\\\t\x01\x7f/é', ""),
         b'{"name":"\\"\\\\\\t\\u0001\x7f/\xc3\xa9"}'),
    ],
)
def test_request_body_texts(body, expected):
    assert body() == expected


def test_request_bodies_match_what_the_client_sends(client, server):
    server.script(Reply.json(ATTEMPT), times=None)
    value = ExecutionValue(literal=JsonValue('{"k":"v"}'))
    client.complete_attempt("a", "i", output=value)
    client.create_attempt("c", Attempt(name="x"))
    client.mark_attempt_claimed("a", "i")
    assert [body for *_, body in sent(server)] == [
        cp._encode_complete_attempt_request("a", "i", output=value),
        cp._encode_create_attempt_request("c", Attempt(name="x")),
        cp._encode_mark_attempt_claimed_request("a", "i"),
    ]


def test_a_body_that_cannot_be_written_is_a_value_error():
    call = Call(create_time=cp.Timestamp(seconds=0, nanos=1_000_000_000))
    with pytest.raises(ValueError, match="^invalid Call execution payload: "):
        cp._encode_create_call_request("r", call)
    with pytest.raises(TypeError, match="takes 2 positional arguments but 3 were given"):
        cp._encode_complete_attempt_request("a", "i", ExecutionValue())
