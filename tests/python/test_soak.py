"""A soak of the file-service client under network faults: sixteen threads share one
FileServiceClient for a fixed number of calls while the peer, in a process of its own, meets a
scripted mix of 503 replies, Connect "unavailable" errors, connections reset in the middle of
a reply, bodies cut short and slow replies.

Every call ends with its own result or with the error its fault explains, every uploaded byte
arrives, resident memory sampled after each round stays within a bound of where it was after the
warm-up, and no thread, Python or native, is left behind. test_soak_catalog.py and
test_soak_control_plane.py soak the other two clients; soak_harness holds what they share.

The test command runs the soaks short; scripts/soak runs them long (BCC_SOAK_SIZE units per
thread).
"""

from __future__ import annotations

import hashlib
import json
import random
import urllib.request
from collections import Counter

import file_service_client_py as fs
import pytest

from servers.fixtures import peer_python
from servers.process import ServerProcess
from soak_harness import FAULT_CHANCE, SIZE, THREADS, Tally, assert_nothing_left, soak, totals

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
