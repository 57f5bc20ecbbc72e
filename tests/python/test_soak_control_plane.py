"""A soak of the control-plane client under network faults: sixteen threads share one
BrambleCrestClient against the control-plane fake, in a process of its own, which meets the
faults of soak_harness scripted for single requests, and call the payload functions on
records they all share. Every call ends with its own record or with the exact exception its
fault explains, every list is complete and in order, and the fake ends holding exactly the
runs, calls and attempts the threads made, each in the state they left it in; no thread is
left behind and resident memory stays within a bound. The test command runs it short;
scripts/soak long.
"""

from __future__ import annotations

from collections import Counter
from http import HTTPStatus

import bramblecrest_control_plane_client_py as cp
import pytest

from servers.process import ServerProcess
from soak_harness import (
    FAILED_KINDS,
    PAGE_SIZE,
    THREADS,
    UNITS_PER_ROUND,
    Fake,
    Fault,
    FakeWorker,
    after_round,
    assert_nothing_left,
    body_failure,
    retry_failed,
    soak,
    text_of,
    totals,
)

CALLS_PER_RUN = 4  # a run's calls, and its first call's attempts, take two pages


def control_plane_failure(fault: Fault, url: str, raw: bool) -> tuple[type, str]:
    """The exception class and text of a control-plane call that `fault` fails."""
    status = fault.reply["status"]
    if status == 200:
        return cp.ControlPlaneError, "request failed: " + body_failure(fault, url)[3]
    if "cut_after" in fault.reply:
        return cp.ControlPlaneError, "HTTP client error: Generic error: " + retry_failed(fault, url, "")[0]
    kind = "Object not found" if status == 404 else "Generic error"
    reason = HTTPStatus(status).phrase
    return cp.ControlPlaneError, f"HTTP client error: {kind}: Client error with status {status} {reason}: {text_of(fault.body)}"


def state_name(state) -> str:
    """The name of a state as the fake stores it: STATE_FAILED for AttemptState.STATE_FAILED."""
    return str(state).partition(".")[2]


def shared_records() -> dict:
    """Records every thread encodes and decodes at once, with their payloads made here."""
    call = cp.Call(
        name="runs/r/calls/c",
        caller="shared",
        function_call=cp.FunctionCall(
            arguments=cp.ExecutionArguments(positional=[cp.ExecutionValue(literal=cp.JsonValue('{"k":[1,2.5,"x"]}'))])
        ),
        volumes={"data": "/mnt/data", "more": "/mnt/more"},
        retry_strategy=cp.RetryStrategy(max_attempts=3),
    )
    value = cp.ExecutionValue(literal=cp.JsonValue('["a",{"b":null}]'))
    return {
        "call": (call, cp._encode_call(call)),
        "value": (value, cp._encode_execution_value(value)),
        "create call": ((call,), cp._encode_create_call_request("runs/r", call)),
        "complete": ((value,), cp._encode_complete_attempt_request("a", "i", output=value)),
    }


class ControlPlaneWorker(FakeWorker):
    """One thread's control-plane calls. For each unit it creates a run with four calls and
    five attempts (four of the first call), lists the run's calls (all, and by caller) and the
    first call's attempts, reads each kind back, completes attempts and cancels calls and, for
    three units in four, cancels the run; it encodes and decodes the shared records and what
    it was given; and in the first unit of a round, one thread a round lists the workspace's
    runs."""

    def __init__(self, index: int, client, fake: Fake, workspace: str, shared: dict, faults: bool):
        super().__init__(index, fake, faults)
        self.client = client
        self.runs_path = f"workspace/{workspace}/runs"
        self.shared = shared
        self.index = index
        self.tag = f"{'soak' if faults else 'warm'}{index}"
        self.runs: list[str] = []  # run names in the order this thread made them
        self.states: dict[str, str] = {}  # name of each record made -> the state it was left in

    def failure(self, fault: Fault, url: str, raw: bool) -> tuple[type, str]:
        return control_plane_failure(fault, url, raw)

    def list(self, path: str, run, size: int, extra: str = ""):
        """A paged list, the fault (if any) on one of its pages."""
        page = self.rng.randrange(max(1, -(-size // PAGE_SIZE)))
        query = "&".join(filter(None, [f"page_token={page * PAGE_SIZE}" if page else "", extra]))
        return self.call("GET", path, run, query=query)

    def unit(self, number: int) -> None:
        client = self.client
        image = f"{self.tag}-{number}"
        run = self.call(
            "POST",
            self.runs_path,
            lambda: client.create_run(cp.FunctionCall(), cp.ImageSpec(base=image), cp.HardwareSpec()),
            body_contains=image,
        )
        assert run.name == f"runs/{run.uid}" and run.state == cp.RunState.STATE_RECEIVED
        self.runs.append(run.name)
        self.states[run.name] = "STATE_RECEIVED"

        calls_path = f"v1/{run.name}/calls"
        calls = []
        for position in range(CALLS_PER_RUN):
            caller = f"{image}-{position % 2}"
            call = self.call("POST", calls_path, lambda: client.create_call(run.uid, cp.Call(caller=caller)))
            assert (call.run, call.caller, call.state) == (run.name, caller, cp.CallState.STATE_AVAILABLE)
            calls.append(call)
        listed = self.list(calls_path, lambda: client.list_calls(run.uid), CALLS_PER_RUN)
        assert listed in (None, calls)
        caller = f"{image}-1"
        listed = self.call("GET", calls_path, lambda: client.list_calls(run.uid, caller=caller), query=f"caller={caller}")
        assert listed in (None, [call for call in calls if call.caller == caller])

        attempts_path = f"v1/{calls[0].name}/attempts"
        attempts = []
        for call in calls[:1] * CALLS_PER_RUN + calls[1:]:
            attempt = self.call(
                "POST", f"v1/{call.name}/attempts", lambda: client.create_attempt(call.name, cp.Attempt())
            )
            assert (attempt.call, attempt.state) == (call.name, cp.AttemptState.STATE_AVAILABLE)
            attempts.append(attempt)
        assert [attempt.number for attempt in attempts[:CALLS_PER_RUN]] == list(range(1, CALLS_PER_RUN + 1))
        listed = self.list(attempts_path, lambda: client.list_attempts(calls[0].name), CALLS_PER_RUN)
        assert listed in (None, attempts[:CALLS_PER_RUN])

        self.finish(calls, attempts)
        self.read_back(run, calls, attempts)
        self.codecs(calls + listed if listed else calls)

        # The workspace's runs, all threads' runs, take many pages: one thread a round lists them.
        if number % UNITS_PER_ROUND == 0 and number // UNITS_PER_ROUND % THREADS == self.index:
            self.list_runs()
        if number % 4:
            cancelled = self.call("POST", f"v1/runs/{run.uid}/cancel", lambda: client.cancel_run(run.uid))
            assert (cancelled.name, cancelled.state) == (run.name, cp.RunState.STATE_CANCELLED)
            self.states[run.name] = "STATE_CANCELLED"

    def list_runs(self) -> None:
        """Lists the workspace's runs, which other threads make meanwhile: each run appears
        once, this thread's in the order it made them. A fault may meet another thread's
        listing: only the faults that the retry rules absorb are scripted."""
        listed = self.call("GET", self.runs_path, self.client.list_runs, query=None, may_fail=False)
        names = [run.name for run in listed]
        assert len(set(names)) == len(names) and [name for name in names if name in self.runs] == self.runs

    def finish(self, calls: list, attempts: list) -> None:
        """Completes every other attempt, fails the rest; cancels every other call."""
        client = self.client
        for number, attempt in enumerate(attempts):
            path = f"v1/{attempt.name}:complete"
            if number % 2:
                done = self.call("POST", path, lambda: client.complete_attempt(attempt.name, "inv", output=self.shared["value"][0]))
                assert (done.state, done.output) == (cp.AttemptState.STATE_COMPLETED, self.shared["value"][0])
            else:
                done = self.call("POST", path, lambda: client.complete_attempt(attempt.name, "inv", error="no"))
                assert (done.state, done.error) == (cp.AttemptState.STATE_FAILED, "no")
            self.states[attempt.name] = state_name(done.state)
        for number, call in enumerate(calls):
            self.states[call.name] = "STATE_AVAILABLE"
            if number % 2:
                cancelled = self.call("POST", f"v1/{call.name}:cancel", lambda: client.cancel_call(call.name))
                assert cancelled.state == cp.CallState.STATE_CANCELLED
                self.states[call.name] = "STATE_CANCELLED"

    def read_back(self, run, calls: list, attempts: list) -> None:
        """Gets the run, a call and an attempt, each as it was left."""
        client = self.client
        got = self.call("GET", f"v1/{run.name}", lambda: client.get_run(run.uid))
        assert got is None or (got.name, state_name(got.state)) == (run.name, self.states[run.name])
        call = self.rng.choice(calls)
        got = self.call("GET", f"v1/{call.name}", lambda: client.get_call(call.name))
        assert got is None or (got.name, state_name(got.state)) == (call.name, self.states[call.name])
        attempt = self.rng.choice(attempts)
        got = self.call("GET", f"v1/{attempt.name}", lambda: client.get_attempt(attempt.name))
        assert got is None or (got.name, state_name(got.state)) == (attempt.name, self.states[attempt.name])

    def codecs(self, records: list) -> None:
        """The payload functions on the records every thread shares, and on this thread's own."""
        call, payload = self.shared["call"]
        assert cp._encode_call(call) == payload and cp._decode_call(payload) == call
        value, payload = self.shared["value"]
        assert cp._encode_execution_value(value) == payload and cp._decode_execution_value(payload) == value
        (call,), payload = self.shared["create call"]
        assert cp._encode_create_call_request("runs/r", call) == payload
        (value,), payload = self.shared["complete"]
        assert cp._encode_complete_attempt_request("a", "i", output=value) == payload
        for record in records:
            if isinstance(record, cp.Call):
                assert cp._decode_call(cp._encode_call(record)) == record


@pytest.mark.soak
def test_control_plane_client_under_faults_loses_nothing_and_leaks_nothing():
    with ServerProcess("control_plane_server", "--page-size", str(PAGE_SIZE)) as process:
        fake = Fake(process.port, "/")
        client = cp.BrambleCrestClient(fake.url)
        shared = shared_records()  # one set of records for every thread
        made: list = []

        def make_worker(index: int, faults: bool) -> ControlPlaneWorker:
            made.append(ControlPlaneWorker(index, client, fake, WORKSPACE_ID, shared, faults))
            return made[-1]

        client.list_runs()  # this thread's first call, before the warm-up
        workers, baseline = soak(make_worker, after_round(fake))
        total = totals(workers)
        assert total.failed == Counter({kind: n for kind, n in total.scripted.items() if kind in FAILED_KINDS})

        assert_fake_holds(fake, made, client)

        del workers, made, client
        assert_nothing_left(
            baseline, f"control plane: {total.calls} calls, faults {dict(total.scripted)}, failed {dict(total.failed)}"
        )


def assert_fake_holds(fake: Fake, made: list, client) -> None:
    """The fake holds the runs, calls and attempts the threads made, each in the state they
    left it in, and nothing else; the workspace lists its runs in the order they were made."""
    state = fake.state()
    expected = {name: left for worker in made for name, left in worker.states.items()}
    assert {name: record["state"] for name, record in state["records"].items()} == expected
    runs = state["collections"][f"workspace/{WORKSPACE_ID}/runs"]
    assert sorted(runs) == sorted(name for worker in made for name in worker.runs)
    for worker in made:
        own = set(worker.runs)
        assert [name for name in runs if name in own] == worker.runs
    assert [run.name for run in client.list_runs()] == runs


WORKSPACE_ID = "00000000-0000-0000-0000-000000000001"  # the fake's first id, the client's workspace
