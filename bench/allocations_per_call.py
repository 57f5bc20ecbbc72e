#!/usr/bin/env python3
"""Counts the heap allocations of one call as Python makes it: `UnityCatalogClient.catalog(...).get()`
against the fake Unity Catalog server and `BrambleCrestClient.get_run` against the fake control
plane, each server in a process of its own. Run under LD_PRELOAD of allocation_counter.so
(bench/allocations_per_call.sh does both); the count is of the whole process over CALLS calls
after a warm-up, divided by CALLS. The interpreter's small objects come from its own arenas and
do not count; everything the library and libcurl allocate does.

  allocations_per_call.py --counter PATH [--calls N]
"""

import argparse
import ctypes
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
from servers.fetch import fetch  # noqa: E402
from servers.process import ServerProcess  # noqa: E402

import bramblecrest_control_plane_client_py as cp  # noqa: E402
import uc_client_py as uc  # noqa: E402


def per_call(counter, call, calls):
    for _ in range(calls // 10):  # connections, per-thread loops and caches made first
        call()
    before = counter()
    for _ in range(calls):
        call()
    return (counter() - before) / calls


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--counter", required=True, help="allocation_counter.so, also in LD_PRELOAD")
    parser.add_argument("--calls", type=int, default=2000)
    args = parser.parse_args()
    count = ctypes.CDLL(args.counter).bcc_allocation_count
    count.restype = ctypes.c_ulong
    with ServerProcess("uc_server") as server:
        base = f"http://127.0.0.1:{server.port}/api/2.1/unity-catalog/"
        fetch(base + "catalogs", "POST", {"name": "main"})
        catalog = uc.UnityCatalogClient(base).catalog("main")
        print(f"UnityCatalogClient.catalog(...).get(): {per_call(count, catalog.get, args.calls):.1f} allocations a call")
    with ServerProcess("control_plane_server") as server:
        client = cp.BrambleCrestClient(f"http://127.0.0.1:{server.port}/")
        run = client.create_run(cp.FunctionCall(), cp.ImageSpec(), cp.HardwareSpec())
        print(f"BrambleCrestClient.get_run(id): {per_call(count, lambda: client.get_run(run.uid), args.calls):.1f} "
              "allocations a call")


if __name__ == "__main__":
    main()
