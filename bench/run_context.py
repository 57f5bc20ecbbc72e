"""What the Python benchmarks say of the machine and the interpreter they ran under."""

from __future__ import annotations

import datetime
import os
import platform
import re
import sys
import sysconfig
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
