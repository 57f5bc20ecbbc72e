"""How the library's CPU-bound calls scale with Python threads, each thread on its own objects:
the control-plane payload functions on a large and a small message, and the decode of a page of
catalogs that `UnityCatalogClient.list_catalogs` reads from a fast local server (one client a
thread).

Beside them runs a baseline of the interpreter's own: `array.array("b")`, a call that makes an
object of a class of a standard library extension, as each payload function does of one of the
library's classes.

Each case runs from 1, 4 and 16 threads, the thread counts in an order rotated from round to
round, and a figure is the median of the rounds with their range. Per thread count it prints the
calls per second of all threads, the calls per second of one thread, and the CPU time of the
process per call. Threads that share nothing keep their CPU time per call as threads are added,
and each keeps the throughput of one thread as long as there are free cores for it; a write that
the threads share (a counter, a cache, a type object's reference count) shows as CPU time per
call rising with the threads, the cache line it sits on moving from core to core. With the
interpreter lock, the threads take turns and the calls per second stay those of one thread.

Run through bench/python_thread_scaling_bench.sh, which builds the library and the server for
the interpreter it runs under and writes the messages.
"""

from __future__ import annotations

import argparse
import array
import json
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

import bramblecrest_control_plane_client_py as cp
import uc_client_py as uc
from run_context import finish, machine_line, threaded_rate

CATALOGS = 200  # on the page that list_catalogs decodes


def catalog_page():
    """A page of CATALOGS catalogs with every field set, as a Unity Catalog server writes it."""
    catalogs = [
        {
            "name": f"catalog_{i}",
            "id": f"0f5c6a1e-5d0b-4c1e-9b1a-{i:012d}",
            "owner": "data-platform@example.com",
            "comment": f"Catalog {i} of the benchmark, with a comment of a usual length",
            "properties": {"team": "analytics", "cost_center": str(1000 + i), "tier": "gold"},
            "storage_root": f"s3://bucket/catalogs/{i}",
            "storage_location": f"s3://bucket/catalogs/{i}/__unitystorage",
            "catalog_type": "MANAGED_CATALOG",
            "created_at": 1765700000000 + i,
            "created_by": "creator@example.com",
            "updated_at": 1765800000000 + i,
            "updated_by": "updater@example.com",
            "browse_only": False,
        }
        for i in range(CATALOGS)
    ]
    return json.dumps({"catalogs": catalogs}).encode()


def payload_cases(messages):
    """Payload function cases: name -> a function of nothing that makes one thread's own call."""
    cases = {}
    for stem, label, decode, encode in (("call", "Call", cp._decode_call, cp._encode_call),
                                        ("value", "ExecutionValue", cp._decode_execution_value,
                                         cp._encode_execution_value)):
        for size in ("large", "small"):
            payload = (messages / f"{stem}_{size}.bin").read_bytes()
            shown = f"{label}, {len(payload):,} B"

            def own_record(decode=decode, encode=encode, payload=payload):
                record = decode(bytes(payload))
                return lambda: encode(record)

            def own_bytes(decode=decode, payload=payload):
                mine = bytes(bytearray(payload))  # a bytes object of the thread's own
                return lambda: decode(mine)

            cases[f"encode {shown}"] = own_record
            cases[f"decode {shown}"] = own_bytes
    return cases


def interpreter_case():
    return {'baseline: array.array("b")': lambda: lambda: array.array("b")}


def list_case(base_url):
    def own_client():
        client = uc.UnityCatalogClient(base_url, token="token")
        if len(client.list_catalogs()) != CATALOGS:
            sys.exit("list_catalogs read a page other than the server's")
        return lambda: client.list_catalogs()

    return {f"list_catalogs, {CATALOGS} catalogs": own_client}


def run(make_call, threads, seconds):
    """Calls per second of all threads, of one thread, and process CPU microseconds per call, with
    `threads` threads each calling its own `make_call()` for `seconds`."""
    per_second, cpu_per_call = threaded_rate(lambda slot: make_call(), threads, seconds)
    return per_second, per_second / threads, cpu_per_call


def spread(values, form):
    return f"{form.format(statistics.median(values))} ({form.format(min(values))}-{form.format(max(values))})"


def measure(name, make_call, thread_counts, seconds, rounds):
    figures = {threads: [] for threads in thread_counts}
    for round_index in range(rounds):
        shift = round_index % len(thread_counts)
        for threads in thread_counts[shift:] + thread_counts[:shift]:
            figures[threads].append(run(make_call, threads, seconds))
    one = figures[thread_counts[0]]
    print(f"{name}:")
    for threads in thread_counts:
        rows = figures[threads]
        per_thread = [row[1] / base[1] for row, base in zip(rows, one)]
        cpu = [row[2] / base[2] for row, base in zip(rows, one)]
        print(f"  {threads:>2} threads {spread([r[0] for r in rows], '{:,.0f}'):>28} "
              f"{spread([r[1] for r in rows], '{:,.0f}'):>28} {spread([r[2] for r in rows], '{:.2f}'):>22}"
              f"   per thread {spread(per_thread, '{:.2f}x'):>20}   CPU per call {spread(cpu, '{:.2f}x')}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--server", required=True, help="the fast HTTP server's executable")
    parser.add_argument("--messages", required=True, type=Path, help="the folder of the messages' bytes")
    parser.add_argument("--threads", default="1,4,16", help="the thread counts, the first the baseline")
    parser.add_argument("--seconds", type=float, default=0.5, help="how long each thread count runs a round")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--only", default="", help="run only the cases whose name holds this text")
    options = parser.parse_args()
    thread_counts = [int(count) for count in options.threads.split(",")]

    print(f"Machine: {machine_line()}")
    print(f"{options.rounds} rounds of {options.seconds} s per thread count; median (min-max) of the rounds. Columns: "
          "calls/s of all threads, calls/s of one thread, CPU us per call; then the per-thread calls/s and the CPU "
          f"per call against {thread_counts[0]} thread(s), the rounds' own ratios")
    with tempfile.NamedTemporaryFile(suffix=".json") as page:
        page.write(catalog_page())
        page.flush()
        server = subprocess.Popen([options.server, page.name], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            base_url = f"http://127.0.0.1:{server.stdout.readline().split()[1]}"
            cases = interpreter_case() | payload_cases(options.messages) | list_case(base_url)
            for name, make_call in cases.items():
                if options.only in name:
                    measure(name, make_call, thread_counts, options.seconds, options.rounds)
        finally:
            server.stdin.close()
            server.wait()
    finish()


if __name__ == "__main__":
    main()
