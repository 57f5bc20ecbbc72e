"""Connects to the local fake control-plane server through BrambleCrestClient, creates a run and
a call, lists the run's calls, claims and completes an attempt, then round-trips payloads through
the module's codec functions."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))

from servers.control_plane_server import ControlPlaneServer  # noqa: E402

import bramblecrest_control_plane_client_py as cp  # noqa: E402

with ControlPlaneServer() as server:  # a free port on 127.0.0.1
    client = cp.BrambleCrestClient(server.url, token="local-token", workspace="workspaces/demo")
    print("workspace:", client.name, client.id)

    function = cp.FunctionSpec(id="train", source=cp.FunctionSource(module="jobs", qualname="train"))
    run = client.create_run(
        cp.FunctionCall(function=function),
        cp.ImageSpec(base="python:3.12", steps=[cp.UvPipInstall(packages=["numpy"])]),
        cp.HardwareSpec(),
    )
    print("run:      ", run.name, run.state)

    call = client.create_call(run.uid, cp.Call(caller="demo"))
    print("calls:    ", [c.name for c in client.list_calls(run.uid, page_size=10)])

    attempt = client.create_attempt(call.name, cp.Attempt())
    client.mark_attempt_claimed(attempt.name, "invocation-1")
    done = client.complete_attempt(
        attempt.name, "invocation-1", output=cp.ExecutionValue(literal=cp.JsonValue('{"loss": 0.25}'))
    )
    print("attempt:  ", done.name, done.state, done.output.literal.to_json())

    try:
        client.get_run("missing")
    except cp.ControlPlaneError as error:
        print("missing:  ", error)

payload = cp._encode_call(cp.Call(name="runs/r/calls/c", volumes={"data": "/mnt/data"}))
print("call payload:     ", payload.hex())
print("decoded:          ", cp._decode_call(payload).volumes)
spec = cp.Execution(image="python:3.12", runtime_generation=2)
print("execution payload:", cp._encode_execution_spec(spec).hex(), cp._decode_execution_spec(cp._encode_execution_spec(spec)) == spec)
value = cp.ExecutionValue(serialized=cp.SerializedExecutionValue(module="pickle", serialized_value=b"\x80\x05"))
print("value round trip: ", cp._decode_execution_value(cp._encode_execution_value(value)) == value)
print("claim body:       ", cp._encode_mark_attempt_claimed_request("runs/r/calls/c/attempts/1", "invocation-1"))
