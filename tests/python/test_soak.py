"""A soak under network faults: sixteen threads share one file-service client for a fixed
number of calls while the peer, in a process of its own, meets a scripted mix of 503 replies,
connections reset in the middle of a reply, bodies cut short and slow replies.

Every call ends with its own result or with the error its fault explains, every uploaded byte
arrives, resident memory after the run comes back to within a small bound of where it was
after the warm-up, and no thread, Python or native, is left behind.

The test command runs a short soak; scripts/soak runs a long one
(BCC_SOAK_FILES_PER_THREAD files per thread, five calls each).
"""

from __future__ import annotations

import gc
import hashlib
import json
import os
import random
import threading
import urllib.request
from collections import Counter
from dataclasses import dataclass, field

import pytest

pytest.importorskip("connectrpc")

import file_service_client_py as fs  # noqa: E402

from servers.process import ServerProcess  # noqa: E402

THREADS = 16
FILES_PER_THREAD = int(os.environ.get("BCC_SOAK_FILES_PER_THREAD", "6"))
FILES_PER_ROUND = 10  # the peer forgets its recorded requests between rounds
FAULT_CHANCE = 0.25
# Resident memory may end this much above where it stood after the warm-up.
RSS_BOUND = 32 * 1024 * 1024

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


def resident_bytes() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def native_threads() -> set[str]:
    return set(os.listdir("/proc/self/task"))


class Peer:
    """The file-service peer in its own process, scripted through its control paths."""

    def __init__(self, process: ServerProcess):
        self.url = f"http://127.0.0.1:{process.port}/"

    def control(self, name: str, spec: dict) -> None:
        request = urllib.request.Request(self.url + "__control/" + name, data=json.dumps(spec).encode(), method="POST")
        with urllib.request.urlopen(request) as reply:
            reply.read()


@dataclass
class Tally:
    """What one thread did and met."""

    calls: int = 0
    failed: Counter = field(default_factory=Counter)  # download failures by fault kind
    scripted: Counter = field(default_factory=Counter)  # download faults scripted, by kind
    kept: dict = field(default_factory=dict)  # path -> sha256 of the files left in place


def file_data(rng: random.Random) -> bytes:
    """16 to 64 KiB mostly, sometimes several download chunks' worth."""
    return rng.randbytes(16 * 1024 + rng.randrange(rng.choice([48, 48, 48, 300]) * 1024))


def cut_kind(fault: dict) -> str:
    return "reset" if fault["abort"] else "cut"


class Worker:
    """One thread's calls: for each of its files an upload, a download, a metadata look-up, a
    listing of its own folder and, for three files in four, a deletion."""

    def __init__(self, index: int, client, peer: Peer, faults: bool):
        self.client = client
        self.peer = peer
        self.folder = f"{'soak' if faults else 'warm-up'}/t{index}"
        self.rng = random.Random(index)
        self.faults = faults
        self.tally = Tally()
        self.present: set[str] = set()
        self.download_texts = {
            "reset": RESET_TEXT.format(url=DOWNLOAD_URL.format(base=peer.url)),
            "cut": CUT_TEXT,
        }

    def call(self, method: str, run):
        """Runs one call, after scripting a fault for `method` by chance; the call, or a call
        of another thread, meets it."""
        fault = None
        if self.faults and self.rng.random() < FAULT_CHANCE:
            fault = self.rng.choice(FAULTS[method])
            self.peer.control("fail", dict(fault, method=method))
            if method == "DownloadFile":
                self.tally.scripted[cut_kind(fault)] += 1
        self.tally.calls += 1
        return run()

    def one_file(self, number: int) -> None:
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
            self.tally.kept[path] = digest


def run_threads(workers: list[Worker], first: int, count: int, failures: list) -> None:
    """Each worker's files `first` .. `first + count - 1`, on a thread of its own."""

    def work(worker: Worker) -> None:
        try:
            for number in range(first, first + count):
                worker.one_file(number)
        except BaseException as error:  # reported by the main thread
            failures.append(error)

    threads = [threading.Thread(target=work, args=(worker,), name=f"soak-{i}") for i, worker in enumerate(workers)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=600)
    stuck = [thread.name for thread in threads if thread.is_alive()]
    assert not stuck, f"threads still calling after 10 minutes: {stuck}"


@pytest.mark.soak
def test_sixteen_threads_under_faults_lose_nothing_and_leak_nothing():
    with ServerProcess("file_service") as process:
        peer = Peer(process)
        client = fs.FileServiceClient(peer.url)
        failures: list = []

        # Warm-up: every kind of call from sixteen threads, without faults.
        run_threads([Worker(i, client, peer, faults=False) for i in range(THREADS)], 0, 1, failures)
        assert not failures, failures
        peer.control("clear", {})
        gc.collect()
        python_threads = set(threading.enumerate())
        threads_after_warm_up = native_threads()
        resident_after_warm_up = resident_bytes()

        workers = [Worker(i, client, peer, faults=True) for i in range(THREADS)]
        for first in range(0, FILES_PER_THREAD, FILES_PER_ROUND):
            run_threads(workers, first, min(FILES_PER_ROUND, FILES_PER_THREAD - first), failures)
            assert not failures, failures[0]
            # Every fault scripted has been met: each was followed by a call of its method.
            peer.control("clear", {})

        calls = sum(worker.tally.calls for worker in workers)
        assert calls == THREADS * FILES_PER_THREAD * 5 - THREADS * ((FILES_PER_THREAD + 3) // 4)
        # Each cut download fault failed exactly one download, with its own text.
        scripted = sum((worker.tally.scripted for worker in workers), Counter())
        failed = sum((worker.tally.failed for worker in workers), Counter())
        assert failed == scripted

        # The files left in place hold every byte uploaded, as the peer stores them.
        for worker in workers:
            for path, digest in worker.tally.kept.items():
                assert client.get_file_metadata(path).content_sha256 == digest

        del workers, client
        gc.collect()
        # Threads of earlier tests may still end; none may have begun.
        assert set(threading.enumerate()) <= python_threads
        assert native_threads() <= threads_after_warm_up
        grown = resident_bytes() - resident_after_warm_up
        print(f"{calls} calls, download faults {dict(scripted)}; resident memory grew {grown / 2**20:.1f} MiB")
        assert grown < RSS_BOUND
