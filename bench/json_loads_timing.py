#!/usr/bin/env python3
"""Times Python's json.loads on one JSON body and prints its throughput as a row beside the
C++ benchmark's own."""

import json
import pathlib
import sys
import time


def main():
    body = pathlib.Path(sys.argv[1]).read_bytes()
    iterations = int(sys.argv[2])
    start = time.perf_counter()
    for _ in range(iterations):
        json.loads(body)
    elapsed = time.perf_counter() - start
    print(f"{'json.loads (Python)':<36} {len(body) * iterations / 1e6 / elapsed:10.1f}")


if __name__ == "__main__":
    main()
