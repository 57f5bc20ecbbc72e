"""Many threads on shared objects. On a free-threaded interpreter they run at once, so a
borrow can meet another thread's: readers meeting a writer are refused with "Already
mutably borrowed", writers meeting anyone with "Already borrowed", and nothing else may
go wrong: no crash, no other error, no lost update, no deadlock. With the global
interpreter lock the same runs never meet a borrow."""

import os
import re
import subprocess
import sys
import sysconfig
import threading

import file_service_client_py as fs
import pytest

THREADS = 16
FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))
READ_REFUSED = "Already mutably borrowed"
WRITE_REFUSED = "Already borrowed"


@pytest.mark.skipif(not FREE_THREADED, reason="needs a free-threaded interpreter")
def test_importing_every_module_leaves_the_interpreter_without_its_lock():
    modules = ["bramblecrest_client_py", "uc_client_py", "file_service_client_py", "bramblecrest_control_plane_client_py"]
    modules += ["_bcc_pyapi_testing"] if os.environ.get("BCC_TEST_EXTENSIONS_DIR") else []
    script = f"import sys, {', '.join(modules)}; print(sys._is_gil_enabled())"
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    # A module that does not declare itself safe turns the lock on with a RuntimeWarning,
    # which -W error makes fatal.
    run = subprocess.run(
        [sys.executable, "-W", "error", "-c", script], capture_output=True, text=True, timeout=60, env=environment
    )
    assert (run.returncode, run.stdout, run.stderr) == (0, "False\n", "")


def run_together(work):
    """Runs work(index) on THREADS threads released together; fails on any error they
    raise and on a thread that has not finished within two minutes."""
    start = threading.Barrier(THREADS)
    errors = []

    def run(index):
        start.wait()
        try:
            work(index)
        except BaseException as error:  # noqa: BLE001 - reported by the test
            errors.append(error)

    threads = [threading.Thread(target=run, args=(index,), daemon=True) for index in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=120)
    assert not [thread for thread in threads if thread.is_alive()], "threads still running: a deadlock"
    if errors:
        raise errors[0]


REFUSED = object()


class Borrows:
    """Runs actions on shared objects: each answers its result, or REFUSED where a borrow
    refused it with the text that its kind may meet. Tallies the refusals."""

    def __init__(self):
        self.refusals = []

    def attempt(self, refusal: str, action):
        try:
            return action()
        except RuntimeError as error:
            assert str(error) == refusal
            self.refusals.append(refusal)
            return REFUSED

    def read(self, action):
        return self.attempt(READ_REFUSED, action)

    def write(self, action):
        return self.attempt(WRITE_REFUSED, action)

    def write_until_taken(self, action):
        while self.write(action) is REFUSED:
            pass


def test_sixteen_threads_share_records():
    rounds = 2000
    # Each thread owns one request, which all read, and all write one entry and one reply.
    requests = [fs.DownloadFileRequest(path=f"{index}:0", offset=0) for index in range(THREADS)]
    entry = fs.DirectoryEntry(path="start")
    reply = fs.ListDirectoryContentsResponse()
    borrows = Borrows()
    written_path = re.compile(r"\d+:\d+")

    def work(index):
        mine = requests[index]
        my_entry = fs.DirectoryEntry(path=str(index))
        for step in range(1, rounds + 1):
            borrows.write_until_taken(lambda: setattr(mine, "path", f"{index}:{step}"))
            borrows.write_until_taken(lambda: setattr(mine, "offset", step))
            other = requests[(index + step) % THREADS]
            path = borrows.read(lambda: other.path)
            assert path is REFUSED or written_path.fullmatch(path)
            text = borrows.read(lambda: repr(other))
            assert text is REFUSED or text.startswith('DownloadFileRequest { path: "')
            assert borrows.read(lambda: other == mine) in (REFUSED, other is mine)
            borrows.write(lambda: setattr(entry, "file_size", step))
            borrows.read(lambda: entry == fs.DirectoryEntry(path="start"))
            borrows.write(lambda: setattr(reply, "contents", [my_entry] * (step % 3)))
            assert borrows.read(lambda: len(reply.contents)) in (REFUSED, 0, 1, 2)
        borrows.write_until_taken(lambda: setattr(entry, "path", f"{index}:{rounds}"))

    run_together(work)
    # Every write that was not refused stayed: each thread's last one on its own request,
    # and on the shared entry one thread's last.
    assert [(request.path, request.offset) for request in requests] == [
        (f"{index}:{rounds}", rounds) for index in range(THREADS)
    ]
    assert entry.path in {f"{index}:{rounds}" for index in range(THREADS)}
    # Threads that run at once meet each other's borrows hundreds of times in this run.
    assert set(borrows.refusals) == ({READ_REFUSED, WRITE_REFUSED} if FREE_THREADED else set())


def test_sixteen_threads_share_clients_and_their_requests(file_service):
    client = fs.FileServiceClient(file_service.url)
    files = fs.FilesServiceClient(file_service.url)
    client.upload_file("f", b"data")
    request = fs.GetFileMetadataRequest(path="f")
    download = fs.DownloadFileRequest(path="f", offset=1)
    borrows = Borrows()
    answered = []

    def work(index):
        for _ in range(20):
            # Half the threads rewrite the requests that the others send.
            if index % 2:
                borrows.write(lambda: setattr(request, "path", "f"))
                borrows.write(lambda: setattr(download, "length", 2))
            answered.append(borrows.read(lambda: files.get_file_metadata(request).file_size))
            answered.append(borrows.read(lambda: b"".join(chunk.chunk for chunk in files.download_file(download))))
            answered.append(client.download_file("f", offset=1, length=2))

    run_together(work)
    assert set(answered) <= {REFUSED, 4, b"ata", b"at"} and answered.count(b"at") >= THREADS * 20
    if not FREE_THREADED:
        assert borrows.refusals == []
