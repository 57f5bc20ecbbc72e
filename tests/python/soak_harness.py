"""What the soaks (test_soak*.py) share: sixteen threads that work through numbered units of
work in rounds against a peer in a process of its own, a warm-up before the measured run,
and the checks that nothing is left behind: no thread, Python or native, and resident memory,
sampled after each round, within a bound of where it stood after the warm-up.

Each soak runs BCC_SOAK_SIZE units per thread (a short run by default; scripts/soak runs
long ones). The fakes of the catalog and the control plane are scripted through their control
paths (`Fake`), a fault for the very request of one call, which the worker then makes."""

from __future__ import annotations

import ctypes
import gc
import json
import os
import random
import re
import threading
import urllib.request
from collections import Counter
from dataclasses import dataclass, field

THREADS = 16
SIZE = int(os.environ.get("BCC_SOAK_SIZE", "6"))
PAGE_SIZE = 3  # the JSON fakes' page size: every list of more than three records takes pages
UNITS_PER_ROUND = 10  # the peer forgets its recorded requests between rounds
FAULT_CHANCE = 0.25
# Resident memory may end this much above where it stood after the warm-up: a generous bound
# against a leak, above what the threads may rightly keep (each thread's record blocks, up to
# 2 MiB, the allocator's arenas of sixteen threads, the test's own records).
RSS_BOUND = 96 * 1024 * 1024


def resident_bytes() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def native_threads() -> set[str]:
    return set(os.listdir("/proc/self/task"))


def thread_name(task: str) -> str:
    try:
        with open(f"/proc/self/task/{task}/comm") as comm:
            return comm.read().strip()
    except FileNotFoundError:  # the thread ended meanwhile
        return "ended"


def post_json(url: str, spec: dict):
    request = urllib.request.Request(url, data=json.dumps(spec).encode(), method="POST")
    with urllib.request.urlopen(request) as reply:
        return json.loads(reply.read() or b"null")


@dataclass
class Tally:
    """What one thread did and met."""

    calls: int = 0
    scripted: Counter = field(default_factory=Counter)  # faults scripted, by kind
    failed: Counter = field(default_factory=Counter)  # calls failed by a fault, by kind


def run_threads(workers: list, first: int, count: int, failures: list) -> None:
    """Each worker's units `first` .. `first + count - 1`, on a thread of its own. The threads
    all start before any calls, so that each of them takes a runtime loop of its own."""
    all_started = threading.Barrier(len(workers))

    def work(worker) -> None:
        try:
            all_started.wait()
            for number in range(first, first + count):
                worker.unit(number)
        except BaseException as error:  # reported by the main thread
            failures.append(error)

    threads = [threading.Thread(target=work, args=(worker,), name=f"soak-{i}") for i, worker in enumerate(workers)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=600)
    stuck = [thread.name for thread in threads if thread.is_alive()]
    assert not stuck, f"threads still calling after 10 minutes: {stuck}"


@dataclass
class Baseline:
    """Where the process stood after the warm-up."""

    python_threads: set
    native_threads: set
    resident: int
    samples: list = field(default_factory=list)  # resident memory after each round

    @classmethod
    def now(cls) -> Baseline:
        gc.collect()
        return cls(set(threading.enumerate()), native_threads(), resident_bytes())


def soak(make_worker, after_round) -> tuple[list, Baseline]:
    """Warms up (one unit per thread, no faults), then runs SIZE units per thread in rounds;
    `after_round()` runs after the warm-up and after each round. Returns the workers and the
    baseline, with resident memory sampled after each round."""
    failures: list = []
    run_threads([make_worker(i, faults=False) for i in range(THREADS)], 0, 1, failures)
    if failures:
        raise failures[0]
    after_round()
    baseline = Baseline.now()
    workers = [make_worker(i, faults=True) for i in range(THREADS)]
    for first in range(0, SIZE, UNITS_PER_ROUND):
        run_threads(workers, first, min(UNITS_PER_ROUND, SIZE - first), failures)
        if failures:
            raise failures[0]
        after_round()
        gc.collect()
        baseline.samples.append(resident_bytes())
    return workers, baseline


def assert_nothing_left(baseline: Baseline, report: str) -> None:
    """Once the soak's client is gone: no thread has begun since the warm-up, and resident
    memory after the last round is within the bound of where it stood after the warm-up (the
    checks after the soak allocate on their own); prints `report` with the growth."""
    gc.collect()
    # Threads of earlier tests may still end; none may have begun.
    assert set(threading.enumerate()) <= baseline.python_threads
    begun = native_threads() - baseline.native_threads
    assert not begun, [thread_name(task) for task in begun]
    rounds = [(sample - baseline.resident) / 2**20 for sample in baseline.samples]
    print(
        f"{report}; threads left 0; resident memory grew {rounds[-1]:.1f} MiB over the run "
        f"(after the first round {rounds[0]:.1f}, at most {max(rounds):.1f})"
    )
    assert rounds[-1] * 2**20 < RSS_BOUND


def totals(workers: list) -> Tally:
    """The tallies of all workers added up."""
    total = Tally()
    for worker in workers:
        total.calls += worker.tally.calls
        total.scripted += worker.tally.scripted
        total.failed += worker.tally.failed
    return total


class Fake:
    """A JSON fake (catalog or control plane) in its own process, scripted through its
    control paths."""

    def __init__(self, port: int, base_path: str):
        self.origin = f"http://127.0.0.1:{port}"
        self.url = self.origin + base_path

    def control(self, name: str, spec: dict | None = None):
        return post_json(f"{self.origin}/__control/{name}", spec or {})

    def state(self):
        with urllib.request.urlopen(f"{self.origin}/__control/state") as reply:
            return json.loads(reply.read())


@dataclass(frozen=True)
class Fault:
    """A fault scripted into a JSON fake for one request: the control script's reply part,
    and whether the call fails by it (else the retry rules absorb it)."""

    kind: str
    reply: dict
    fails: bool = False

    @property
    def body(self) -> bytes:
        return bytes.fromhex(self.reply["body_hex"]) if "body_hex" in self.reply else self.reply["body"].encode()


RECORD_BODY = '{"name":"' + "n" * 40 + '","comment":"' + "c" * 200 + '"}'
# Faults every request may meet: the retry rules absorb each of them.
ABSORBED = [
    Fault("5xx", {"status": 503, "body": '{"error_code":"TEMPORARILY_UNAVAILABLE","message":"busy"}'}),
    Fault("5xx", {"status": 500, "body": "<html>oops</html>"}),
    Fault("reset", {"disconnect": True, "abort": True}),
    Fault("closed", {"disconnect": True}),
    Fault("slow", {"delay": 0.05, "handled": True}),
]
# Faults that fail the call; scripted for requests that change nothing on the server.
FAILING = [
    Fault("cut body", {"status": 200, "body": RECORD_BODY, "cut_after": 20}, fails=True),
    Fault("reset in body", {"status": 200, "body": RECORD_BODY, "cut_after": 20, "abort": True}, fails=True),
    Fault("unreadable error body", {"status": 404, "body_hex": b"\xff\xfe not \xc3 json".hex()}, fails=True),
    Fault("unreadable error body", {"status": 400, "body": "<html>bad request</html>"}, fails=True),
    Fault("cut error body", {"status": 429, "body": "x" * 50, "cut_after": 5}, fails=True),
]

FAILED_KINDS = {fault.kind for fault in FAILING}


def text_of(body: bytes) -> str:
    """A reply body as the transport reads it."""
    return body.decode("utf-8", "replace")


def _libcurl_version() -> tuple[int, ...]:
    curl_version = ctypes.CDLL("libcurl.so.4").curl_version
    curl_version.restype = ctypes.c_char_p
    return tuple(int(part) for part in curl_version().decode().split()[0].split("/")[1].split(".")[:3])


# libcurl's own words for a reply whose body the peer's close cut short: from 8.6 on its
# response writer reports the end of the response, before that the transfer.
CUT_BODY_DETAIL = ("end of response with {} bytes missing" if _libcurl_version() >= (8, 6)
                   else "transfer closed with {} bytes remaining to read")


def body_failure(fault: Fault, url: str) -> tuple[str, int, int, str]:
    """(detail, curl code, OS errno, the HTTP client's text) of the failure to read the body
    that a cut or reset reply makes."""
    if fault.reply.get("abort"):
        detail, code, errno = "Failure when receiving data from the peer: Recv failure: Connection reset by peer", 56, 104
    else:
        rest = len(fault.body) - fault.reply["cut_after"]
        detail, code, errno = "Transferred a partial file: " + CUT_BODY_DETAIL.format(rest), 18, 0
    return detail, code, errno, f"error reading the reply body for url ({url}): {detail}"


def client_error_debug(url: str, code: int, errno: int, detail: str, indent: str) -> str:
    """The pretty debug form of the HTTP client's body error, its lines after the first
    indented by `indent`."""
    lines = ["ClientError {", "    kind: Body,", f'    url: "{url}",', f"    curl_code: {code},"]
    lines += [f"    os_errno: {errno},"] if errno else []
    lines += [f'    detail: "{detail}",', "}"]
    return ("\n" + indent).join(lines)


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


def after_round(fake: Fake):
    """Forgets the fake's recorded requests, once every fault scripted has been met."""

    def clear() -> None:
        assert fake.control("clear")["scripts_left"] == 0

    return clear
