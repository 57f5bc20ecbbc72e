#!/usr/bin/env python3
"""Times the protobuf runtime from the package index on one Call payload: parse and
serialize, per operation, printed as a row beside the C++ benchmark's own."""

import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "proto"))
from payload_oracle import pb  # noqa: E402  (compiles the test .proto)

from google.protobuf.internal import api_implementation  # noqa: E402


def per_run(iterations, work):
    start = time.perf_counter()
    for _ in range(iterations):
        work()
    return (time.perf_counter() - start) / iterations * 1e6


def main():
    payload = pathlib.Path(sys.argv[1]).read_bytes()
    iterations = int(sys.argv[2])
    message = pb.Call()
    message.ParseFromString(payload)
    encode = per_run(iterations, message.SerializeToString)
    decode = per_run(iterations, lambda: pb.Call().ParseFromString(payload))
    label = f"protobuf {api_implementation.Type()} (Python)"
    print(f"{label:<28} {encode:12.1f} {decode:12.1f}")


if __name__ == "__main__":
    main()
