"""What the Python benchmarks share: what they say of the machine and the interpreter they ran
under, and the timed loop of their calls from threads."""

from __future__ import annotations

import datetime
import os
import platform
import re
import sys
import sysconfig
import threading
import time
from pathlib import Path

FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))


def load_average() -> str:
    return " ".join(f"{value:.2f}" for value in os.getloadavg())


def machine_line() -> str:
    """The cores, the load, the time and the interpreter of this run, on one line."""
    model = re.search(r"model name\s*:\s*(.*)", Path("/proc/cpuinfo").read_text())
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    interpreter = "free-threaded" if FREE_THREADED else "with the interpreter lock"
    return (f"{os.cpu_count()} cores ({model.group(1) if model else platform.machine()}), "
            f"{len(os.sched_getaffinity(0))} of them given to this run, load average {load_average()}, {now}, "
            f"Python {platform.python_version()} {interpreter}")


def finish() -> None:
    """Prints the load at the end; fails the run if an import turned the interpreter lock back on."""
    print(f"Load average at the end: {load_average()}")
    if FREE_THREADED and sys._is_gil_enabled():
        sys.exit("an imported module turned the interpreter lock on: the figures above are not free-threaded")


def threaded_rate(make_call, threads: int, seconds: float) -> tuple[float, float]:
    """Calls per second of `threads` threads together, and the process's CPU microseconds per
    call (its own threads included), over `seconds`. Each thread makes its call with
    `make_call(slot)`, slots 0 to threads-1, and calls it once before the clock starts (which
    opens its connection, say), then until the time is up. The first failed call is raised once
    every thread has stopped."""
    clock = {}

    def start_clock():
        clock["cpu"] = time.process_time()
        clock["start"] = time.perf_counter()

    ready = threading.Barrier(threads, action=start_clock)
    counts = [0] * threads
    failures = []

    def work(slot):
        try:
            call = make_call(slot)
            call()
            ready.wait()
            stop = clock["start"] + seconds
            count = 0
            while time.perf_counter() < stop:
                call()
                count += 1
            counts[slot] = count
        except threading.BrokenBarrierError:
            pass  # another thread failed before the clock started
        except Exception as error:
            failures.append(error)
            ready.abort()

    workers = [threading.Thread(target=work, args=(slot,)) for slot in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    if failures:
        raise failures[0]
    elapsed = time.perf_counter() - clock["start"]
    calls = sum(counts)
    return calls / elapsed, (time.process_time() - clock["cpu"]) / calls * 1e6
