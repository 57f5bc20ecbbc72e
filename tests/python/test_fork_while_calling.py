"""A fork while other threads are inside calls of all three clients: the file-service and
control-plane modules go on working in the child, on a runtime of its own, and in the parent;
in the child the catalog module raises its panic exception, and the parent is unaffected."""

import os
import subprocess
import sys
from pathlib import Path

from servers.fixtures import peer_python
from servers.process import ServerProcess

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
