"""Soaks under network faults: sixteen threads share one client of each kind for a fixed
number of units of work while its peer, in a process of its own, meets scripted faults: 5xx
replies, connections reset or closed before a reply or in the middle of one, bodies cut short,
slow replies and error replies whose bodies cannot be read.

Every call ends with its own result or with the exact error its fault explains, every list is
complete and in order, the peer ends holding exactly what the threads say they left, resident
memory after the run comes back to within a bound of where it was after the warm-up, and no
thread, Python or native, is left behind. A fork while other threads are inside calls leaves
each module working as its fork rule says.

The test command runs short soaks; scripts/soak runs long ones (BCC_SOAK_SIZE units per
thread, see soak_harness).
"""

from __future__ import annotations

import hashlib
import json
import os
import random
import re
import subprocess
import sys
import urllib.request
from collections import Counter
from http import HTTPStatus
from pathlib import Path

import bramblecrest_control_plane_client_py as cp
import file_service_client_py as fs
import pytest
import uc_client_py as uc

from servers.fixtures import peer_python
from servers.process import ServerProcess
from soak_harness import (
    ABSORBED,
    FAILED_KINDS,
    FAILING,
    FAULT_CHANCE,
    SIZE,
    THREADS,
    UNITS_PER_ROUND,
    Fake,
    Fault,
    Tally,
    assert_nothing_left,
    body_failure,
    client_error_debug,
    soak,
    text_of,
    totals,
)

# The faults each method meets, as the peer's control path takes them. The 503 replies (a
# plain HTTP status, or the status of the Connect error "unavailable") are retried by the
# client and leave no trace in the result; the cut download replies fail the call. A method
# meets faults of one layer of the peer only, so that each call meets one fault at most.
FAULTS = {
    "UploadFile": [{"fault": "http_status", "status": 503}, {"fault": "slow", "seconds": 0.05}],
    # Every reply body is longer than these cuts: each file holds at least 16 KiB.
    "DownloadFile": [
        {"fault": "cut_short", "after_bytes": 5, "abort": True},
        {"fault": "cut_short", "after_bytes": 9000, "abort": True},
        {"fault": "cut_short", "after_bytes": 3, "abort": False},
        {"fault": "cut_short", "after_bytes": 9000, "abort": False},
    ],
    "GetFileMetadata": [{"fault": "rpc_error", "code": "unavailable", "message": "try again"}],
    "ListDirectoryStream": [{"fault": "http_status", "status": 503}, {"fault": "slow", "seconds": 0.05}],
    "DeleteFile": [{"fault": "rpc_error", "code": "unavailable", "message": "try again"}],
}

DOWNLOAD_URL = "{base}bramblecrest.filesystem.v1.FilesService/DownloadFile"
RESET_TEXT = (
    "Files service request failed: internal: failed to read response body: error reading the reply body for url "
    "({url}): Transferred a partial file: transfer closed with outstanding read data remaining"
)
CUT_TEXT = "Files service request failed: internal: Connect streaming response ended without END_STREAM envelope"


class Peer:
    """The file-service peer in its own process, scripted through its control paths."""

    def __init__(self, process: ServerProcess):
        self.url = f"http://127.0.0.1:{process.port}/"

    def control(self, name: str, spec: dict) -> None:
        request = urllib.request.Request(self.url + "__control/" + name, data=json.dumps(spec).encode(), method="POST")
        with urllib.request.urlopen(request) as reply:
            reply.read()


def file_data(rng: random.Random) -> bytes:
    """16 to 64 KiB mostly, sometimes several download chunks' worth."""
    return rng.randbytes(16 * 1024 + rng.randrange(rng.choice([48, 48, 48, 300]) * 1024))


def fault_kind(fault: dict) -> str:
    """The kind a file-service fault is tallied under."""
    if fault["fault"] == "cut_short":
        return "reset in body" if fault["abort"] else "cut body"
    return {"http_status": "5xx", "slow": "slow", "rpc_error": "unavailable"}[fault["fault"]]


class FileWorker:
    """One thread's calls: for each of its files an upload, a download, a metadata look-up, a
    listing of its own folder and, for three files in four, a deletion."""

    def __init__(self, index: int, client, peer: Peer, faults: bool):
        self.client = client
        self.peer = peer
        self.folder = f"{'soak' if faults else 'warm-up'}/t{index}"
        self.rng = random.Random(index)
        self.faults = faults
        self.tally = Tally()
        self.kept: dict[str, str] = {}  # path -> sha256 of the files left in place
        self.present: set[str] = set()
        self.download_texts = {
            "reset in body": RESET_TEXT.format(url=DOWNLOAD_URL.format(base=peer.url)),
            "cut body": CUT_TEXT,
        }

    def call(self, method: str, run):
        """Runs one call, after scripting a fault for `method` by chance; the call, or a call
        of another thread, meets it."""
        fault = None
        if self.faults and self.rng.random() < FAULT_CHANCE:
            fault = self.rng.choice(FAULTS[method])
            self.peer.control("fail", dict(fault, method=method))
            self.tally.scripted[fault_kind(fault)] += 1
        self.tally.calls += 1
        return run()

    def unit(self, number: int) -> None:
        name = f"{self.folder}/f{number}"
        path = "/" + name
        data = file_data(self.rng)
        digest = hashlib.sha256(data).hexdigest()

        uploaded = self.call("UploadFile", lambda: self.client.upload_file(name, data))
        assert (uploaded.path, uploaded.file_size, uploaded.content_sha256) == (path, len(data), digest)
        self.present.add(path)

        try:
            downloaded = self.call("DownloadFile", lambda: self.client.download_file(name))
            assert downloaded == data, f"{path}: {len(downloaded)} bytes back of {len(data)}"
        except fs.FileServiceError as error:
            kinds = [kind for kind, text in self.download_texts.items() if str(error) == text]
            assert kinds, f"{path}: {error}"
            self.tally.failed[kinds[0]] += 1

        metadata = self.call("GetFileMetadata", lambda: self.client.get_file_metadata(name))
        assert (metadata.path, metadata.file_size, metadata.content_sha256) == (path, len(data), digest)

        listed = self.call("ListDirectoryStream", lambda: self.client.list_directory_stream(self.folder))
        assert {entry.path for entry in listed} == self.present

        if number % 4:
            assert self.call("DeleteFile", lambda: self.client.delete_file(name)) is None
            self.present.remove(path)
        else:
            self.kept[path] = digest


@pytest.mark.soak
def test_file_service_client_under_faults_loses_nothing_and_leaks_nothing():
    with ServerProcess("file_service", python=peer_python("connectrpc")) as process:
        peer = Peer(process)
        client = fs.FileServiceClient(peer.url)
        # Every fault scripted is met: each was followed by a call of its method.
        workers, baseline = soak(lambda i, faults: FileWorker(i, client, peer, faults), lambda: peer.control("clear", {}))

        total = totals(workers)
        assert total.calls == THREADS * SIZE * 5 - THREADS * ((SIZE + 3) // 4)
        # Each cut download fault failed exactly one download, with its own text.
        assert total.failed == Counter({kind: n for kind, n in total.scripted.items() if kind in ("reset in body", "cut body")})

        # The files left in place hold every byte uploaded, as the peer stores them.
        for worker in workers:
            for path, digest in worker.kept.items():
                assert client.get_file_metadata(path).content_sha256 == digest

        del workers, client
        assert_nothing_left(
            baseline, f"file service: {total.calls} calls, faults {dict(total.scripted)}, failed {dict(total.failed)}"
        )


# ---- The catalog client -----------------------------------------------------------------

UC_BASE_PATH = "/api/2.1/unity-catalog/"
PAGE_SIZE = 3  # the fakes' page size: every list of more than three records takes pages
ELAPSED = "\0elapsed\0"  # stands for the retry loop's elapsed time in an expected text


def expected_text(text: str) -> re.Pattern:
    """The pattern of an exact text in which each ELAPSED stands for one and the same duration."""
    parts = [re.escape(part) for part in text.split(ELAPSED)]
    pattern = parts[0]
    for number, part in enumerate(parts[1:]):
        pattern += (r"(?P<elapsed>[0-9.]+(?:ns|µs|ms|s))" if number == 0 else "(?P=elapsed)") + part
    return re.compile(pattern + r"\Z")


def retry_failed(fault: Fault, url: str, indent: str) -> tuple[str, str]:
    """(display text, pretty debug form) of the retry loop's failure to read an error reply's
    cut body."""
    detail, code, errno, client_text = body_failure(fault, url)
    text = f"Error after 0 retries in {ELAPSED}, max_retries:10, retry_timeout:180s, source:{client_text}"
    debug = "\n".join(
        [
            "RequestFailed {",
            "    retries: 0,",
            "    max_retries: 10,",
            f"    elapsed: {ELAPSED},",
            "    retry_timeout: 180s,",
            "    source: " + client_error_debug(url, code, errno, detail, "    ") + ",",
            "}",
        ]
    )
    return text, debug.replace("\n", "\n" + indent)


def uc_failure(fault: Fault, url: str, raw: bool) -> tuple[type, str]:
    """The exception class and text of a catalog call that `fault` fails; `raw` for the
    temporary-credential requests, which read error replies themselves."""
    status = fault.reply["status"]
    if status == 200:
        detail, code, errno, client_text = body_failure(fault, url)
        debug = "RequestError(\n    " + client_error_debug(url, code, errno, detail, "    ") + ",\n)"
        return uc.GenericError, f"libcurl error: {client_text}\n\nDebug source:\n{debug}"
    if "cut_after" in fault.reply:
        text, debug = retry_failed(fault, url, "        ")
        debug = f"ClientError {{\n    source: Generic {{\n        source: {debug},\n    }},\n}}"
        return uc.GenericError, f"Client Error: Generic error: {text}\n\nDebug source:\n{debug}"
    body = text_of(fault.body)
    if raw:
        return uc.GenericError, f"API error {status}: [] {body}"
    if status == 404:
        return uc.NotFoundError, f"Resource not found: Object not found: Client error with status 404 Not Found: {body}"
    debug = (
        f"ClientError {{\n    source: Generic {{\n        source: Client {{\n            status: {status},\n"
        f'            body: Some(\n                "{body}",\n            ),\n        }},\n    }},\n}}'
    )
    reason = HTTPStatus(status).phrase
    return uc.GenericError, f"Client Error: Generic error: Client error with status {status} {reason}: {body}\n\nDebug source:\n{debug}"


class FakeWorker:
    """A thread's calls against a JSON fake: each call may first script a fault for its own
    request (method, path, query, a text of its body), which it then meets; a call that the
    fault fails must raise exactly the expected exception."""

    def __init__(self, index: int, fake: Fake, faults: bool):
        self.fake = fake
        self.rng = random.Random(index)
        self.faults = faults
        self.tally = Tally()

    def failure(self, fault: Fault, url: str, raw: bool) -> tuple[type, str]:
        raise NotImplementedError

    def call(self, method: str, path: str, run, *, query: str = "", body_contains=None, may_fail=None, raw=False):
        """Runs one call; returns its result, or None when a fault failed it as expected.
        Faults that fail a call are scripted only where `may_fail` (by default for GET)."""
        fault = None
        if self.faults and self.rng.random() < FAULT_CHANCE:
            may_fail = method == "GET" if may_fail is None else may_fail
            fault = self.rng.choice(ABSORBED + FAILING if may_fail else ABSORBED)
            spec = dict(fault.reply, method=method, path=path, body_contains=body_contains)
            if method == "GET" or query:
                spec["query"] = query
            self.fake.control("script", spec)
            self.tally.scripted[fault.kind] += 1
        self.tally.calls += 1
        if fault is None or not fault.fails:
            return run()
        url = self.fake.url + path + (f"?{query}" if query else "")
        exception, text = self.failure(fault, url, raw)
        try:
            run()
        except exception as error:
            assert type(error) is exception and expected_text(text).match(str(error)), (str(error), text)
            self.tally.failed[fault.kind] += 1
            return None
        raise AssertionError(f"{method} {url} succeeded through {fault}")


class CatalogWorker(FakeWorker):
    """One thread's catalog calls. Its catalog holds its schemas; for each unit it creates a
    schema with a table and a volume, reads and updates them, lists its catalog's schemas and
    the schema's tables, has credentials vended for the table, the volume and a path, deletes
    the table and the volume, and, for three units in four, the schema."""

    def __init__(self, index: int, client, credentials, fake: Fake, faults: bool):
        super().__init__(index, fake, faults)
        self.client = client
        self.credentials = credentials
        self.catalog = f"{'soak' if faults else 'warm'}{index}"
        self.schemas: list[str] = []  # in the order the catalog lists them

    def failure(self, fault: Fault, url: str, raw: bool) -> tuple[type, str]:
        return uc_failure(fault, url, raw)

    def unit(self, number: int) -> None:
        catalog = self.catalog
        name = f"s{number}"
        full = f"{catalog}.{name}"
        location = f"s3://bucket/{catalog}/{name}"
        schema_client = self.client.schema(catalog, name)
        mark = f'"comment":"{location}"'

        schema = self.call(
            "POST", "schemas", lambda: self.client.catalog(catalog).create_schema(name, comment=location), body_contains=mark
        )
        assert (schema.name, schema.catalog_name, schema.full_name, schema.comment) == (name, catalog, full, location)
        self.schemas.append(name)
        table = self.call(
            "POST",
            "tables",
            lambda: schema_client.create_table(
                "t", uc.TableType.EXTERNAL, uc.DataSourceFormat.DELTA, storage_location=location + "/t"
            ),
            body_contains=location + "/t",
        )
        assert (table.full_name, table.storage_location) == (f"{full}.t", location + "/t") and table.table_id
        volume = self.call(
            "POST",
            "volumes",
            lambda: schema_client.create_volume("v", uc.VolumeType.EXTERNAL, location + "/v"),
            body_contains=location + "/v",
        )
        assert (volume.full_name, volume.storage_location) == (f"{full}.v", location + "/v") and volume.volume_id

        got = self.call("GET", f"schemas/{full}", schema_client.get)
        assert got in (None, schema)
        updated = self.call("PATCH", f"schemas/{full}", lambda: schema_client.update(comment="again"))
        assert (updated.full_name, updated.comment) == (full, "again")
        self.schemas.remove(name)  # an update stores the schema anew, at the end of the list
        self.schemas.append(name)
        got = self.call("GET", f"tables/{full}.t", self.client.table(catalog, name, "t").get)
        assert got in (None, table)

        self.list_schemas()
        listed = self.call(
            "GET",
            "tables",
            lambda: self.client.list_tables(catalog, name),
            query=f"catalog_name={catalog}&schema_name={name}",
        )
        assert listed in (None, [table])

        self.vend(table, volume, location)

        assert self.call("DELETE", f"tables/{full}.t", self.client.table(catalog, name, "t").delete) is None
        assert self.call("DELETE", f"volumes/{full}.v", self.client.volume(catalog, name, "v").delete) is None
        if number % 4:
            deleted = self.call("DELETE", f"schemas/{full}", lambda: schema_client.delete(True), query="force=true")
            assert deleted is None
            self.schemas.remove(name)

    def list_schemas(self) -> None:
        """Lists the catalog's schemas, the fault (if any) on one of the pages."""
        pages = max(1, -(-len(self.schemas) // PAGE_SIZE))
        page = self.rng.randrange(pages)
        query = f"catalog_name={self.catalog}" + (f"&page_token={page * PAGE_SIZE}" if page else "")
        through_root = self.rng.random() < 0.5
        listed = self.call(
            "GET",
            "schemas",
            (lambda: self.client.list_schemas(self.catalog))
            if through_root
            else self.client.catalog(self.catalog).list_schemas,
            query=query,
        )
        if listed is not None:
            assert [schema.name for schema in listed] == self.schemas

    def vend(self, table, volume, location: str) -> None:
        """Credentials for the table and the volume (a look-up, then the request) and for a path."""
        credentials = self.credentials
        if self.rng.random() < 0.5:
            vended = self.call(
                "GET",
                f"tables/{table.full_name}",
                lambda: credentials.temporary_table_credential(table.full_name, "read"),
                query="include_delta_metadata=false&include_browse=false&include_manifest_capabilities=false",
            )
        else:
            vended = self.call(
                "POST",
                "temporary-table-credentials",
                lambda: credentials.temporary_table_credential(table.full_name, "read_write"),
                body_contains=table.table_id,
                may_fail=True,
                raw=True,
            )
        if vended is not None:
            credential, text = vended
            assert (credential.url, credential.aws_temp_credentials.access_key_id) == (table.storage_location, table.table_id)
            assert text == table.table_id
        vended = self.call(
            "POST",
            "temporary-volume-credentials",
            lambda: credentials.temporary_volume_credential(volume.full_name, "read"),
            body_contains=volume.volume_id,
            may_fail=True,
            raw=True,
        )
        if vended is not None:
            credential, text = vended
            assert (credential.url, credential.aws_temp_credentials.access_key_id, text) == (
                volume.storage_location,
                volume.volume_id,
                volume.volume_id,
            )
        path = location + "/p"
        vended = self.call(
            "POST",
            "temporary-path-credentials",
            lambda: credentials.temporary_path_credential(path, "read"),
            body_contains=path,
            may_fail=True,
            raw=True,
        )
        if vended is not None:
            credential, text = vended
            assert (credential.url, credential.aws_temp_credentials.access_key_id, text) == (path, path, path)


def after_round(fake: Fake):
    """Forgets the fake's recorded requests, once every fault scripted has been met."""

    def clear() -> None:
        assert fake.control("clear")["scripts_left"] == 0

    return clear


@pytest.mark.soak
def test_catalog_client_under_faults_loses_nothing_and_leaks_nothing():
    with ServerProcess("uc_server", "--page-size", str(PAGE_SIZE)) as process:
        fake = Fake(process.port, UC_BASE_PATH)
        client = uc.UnityCatalogClient(fake.url)
        credentials = uc.TemporaryCredentialClient(fake.url)
        for i in range(THREADS):
            for prefix in ("warm", "soak"):
                client.create_catalog(f"{prefix}{i}")
        made: list = []

        def make_worker(index: int, faults: bool) -> CatalogWorker:
            made.append(CatalogWorker(index, client, credentials, fake, faults))
            return made[-1]

        workers, baseline = soak(make_worker, after_round(fake))
        total = totals(workers)
        assert total.failed == Counter({kind: n for kind, n in total.scripted.items() if kind in FAILED_KINDS})

        # The fake holds the catalogs and the schemas the threads kept, and nothing else.
        state = fake.state()
        state["schemas"].sort()
        assert state == {
            **{collection: [] for collection in state},
            "catalogs": [f"{prefix}{i}" for i in range(THREADS) for prefix in ("warm", "soak")],
            "schemas": sorted(f"{worker.catalog}.{name}" for worker in made for name in worker.schemas),
        }
        for worker in made:
            assert [schema.name for schema in client.list_schemas(worker.catalog)] == worker.schemas

        del workers, made, client, credentials
        assert_nothing_left(baseline, f"catalog: {total.calls} calls, faults {dict(total.scripted)}, failed {dict(total.failed)}")


# ---- The control-plane client -------------------------------------------------------------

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
    it was given; and in the first unit of each round it lists the workspace's runs."""

    def __init__(self, index: int, client, fake: Fake, workspace: str, shared: dict, faults: bool):
        super().__init__(index, fake, faults)
        self.client = client
        self.runs_path = f"workspace/{workspace}/runs"
        self.shared = shared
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

        if number % UNITS_PER_ROUND == 0:  # the workspace's runs, all threads' runs, take many pages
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

        # The fake holds the runs, calls and attempts the threads made, each in the state they
        # left it in, and nothing else.
        state = fake.state()
        expected = {name: left for worker in made for name, left in worker.states.items()}
        assert {name: record["state"] for name, record in state["records"].items()} == expected
        runs = state["collections"][f"workspace/{WORKSPACE_ID}/runs"]
        assert sorted(runs) == sorted(name for worker in made for name in worker.runs)
        for worker in made:
            assert [name for name in runs if name in worker.runs] == worker.runs
        assert [run.name for run in client.list_runs()] == runs

        del workers, made, client
        assert_nothing_left(
            baseline, f"control plane: {total.calls} calls, faults {dict(total.scripted)}, failed {dict(total.failed)}"
        )


WORKSPACE_ID = "00000000-0000-0000-0000-000000000001"  # the fake's first id, the client's workspace


# ---- A fork while other threads are inside calls ------------------------------------------

FORK_SCRIPT = r"""
import os, sys, threading
import bramblecrest_control_plane_client_py as cp
import file_service_client_py as fs
import uc_client_py as uc
from soak_harness import Fake

files_url, uc_port, cp_port = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
catalog_fake, control_fake = Fake(uc_port, "/api/2.1/unity-catalog/"), Fake(cp_port, "/")
files, catalog, control = fs.FileServiceClient(files_url), uc.UnityCatalogClient(catalog_fake.url), cp.BrambleCrestClient(control_fake.url)
files.upload_file("f", b"data")
run = control.create_run(cp.FunctionCall(), cp.ImageSpec(), cp.HardwareSpec())
catalog.create_catalog("c")
# Slow replies keep the threads inside their calls.
catalog_fake.control("script", {"method": "GET", "path": "catalogs/c", "times": None, "delay": 0.2, "handled": True})
control_fake.control("script", {"method": "GET", "path": f"v1/{run.name}", "times": None, "delay": 0.2, "handled": True})

CALLS = [
    (lambda: files.get_file_metadata("f").file_size, 4),
    (lambda: catalog.catalog("c").get().name, "c"),
    (lambda: control.get_run(run.uid).name, run.name),
]
stop, started, wrong = threading.Event(), [], []

def work(call, expected):
    calls = 0
    while not stop.is_set():
        if call() != expected:
            wrong.append(expected)
        calls += 1
        if calls == 1:
            started.append(expected)

threads = [threading.Thread(target=work, args=CALLS[i % 3]) for i in range(9)]
for thread in threads:
    thread.start()
while len(started) < len(threads):
    stop.wait(0.01)

def in_child():
    import signal
    signal.alarm(30)  # a call that hangs fails the test instead of blocking it
    outcomes = []
    for make in (lambda: files, lambda: fs.FileServiceClient(files_url)):
        outcomes.append(make().download_file("f") == b"data")
    for make in (lambda: control, lambda: cp.BrambleCrestClient(control_fake.url)):
        outcomes.append(make().get_run(run.uid).name == run.name)
    for make in (lambda: catalog, lambda: uc.UnityCatalogClient(catalog_fake.url)):
        try:
            make().list_catalogs()
            outcomes.append("no panic")
        except BaseException as failure:
            outcomes.append(type(failure).__name__ + ": " + str(failure).split(" - ")[0])
    return outcomes

read_end, write_end = os.pipe()
child = os.fork()
if child == 0:
    try:
        os.write(write_end, repr(in_child()).encode())
    finally:
        os._exit(0)
os.close(write_end)
with os.fdopen(read_end) as pipe:
    print("child:", pipe.read())
print("child status:", os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]))
stop.set()
for thread in threads:
    thread.join()
print("parent threads: wrong results", len(wrong))
print("parent:", [call() == expected for call, expected in CALLS], [c.name for c in catalog.list_catalogs()])
"""


def test_a_fork_while_threads_are_inside_calls():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [str(Path(__file__).parent), os.environ.get("PYTHONPATH")])))
    with (
        ServerProcess("file_service", python=peer_python("connectrpc")) as files,
        ServerProcess("uc_server") as catalog,
        ServerProcess("control_plane_server") as control,
    ):
        finished = subprocess.run(
            [sys.executable, "-W", "ignore::DeprecationWarning", "-c", FORK_SCRIPT, f"http://127.0.0.1:{files.port}/", str(catalog.port), str(control.port)],
            capture_output=True, text=True, timeout=120, env=env,
        )
    assert finished.returncode == 0, finished.stderr
    assert finished.stdout.splitlines() == [
        "child: " + repr([True, True, True, True] + ["PanicException: Forked process detected"] * 2),
        "child status: 0",
        "parent threads: wrong results 0",
        "parent: [True, True, True] ['c']",
    ]
