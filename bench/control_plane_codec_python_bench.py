#!/usr/bin/env python3
"""Times the control-plane payload codecs as Python sees them, `_encode_call`/`_decode_call` and
`_encode_execution_value`/`_decode_execution_value`, on a large and a small message, beside the
protocol-buffer runtime from the package index doing the same work on the same bytes in the same
run, each side a lambda that makes the one call a caller writes. Rounds alternate between the
two, and the best round of each counts.

  control_plane_codec_python_bench.py [--rounds N] [--seconds S]
"""

import argparse
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from control_plane_messages import large_call, large_value, pb, small_call, small_value  # noqa: E402

import google.protobuf  # noqa: E402
from google.protobuf.internal import api_implementation  # noqa: E402

import bramblecrest_control_plane_client_py as cp  # noqa: E402


def best_per_operation(work, seconds):
    """The fastest of a few timed batches, in microseconds per operation."""
    batch = 1
    while True:
        start = time.perf_counter()
        for _ in range(batch):
            work()
        elapsed = time.perf_counter() - start
        if elapsed > seconds / 4 or batch > 1 << 20:
            return elapsed / batch * 1e6
        batch *= 2


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=0.4, help="time per timed batch")
    args = parser.parse_args()

    cases = []
    for label, message, kind, encode, decode in [
        ("Call, large", large_call(), pb.Call, cp._encode_call, cp._decode_call),
        ("Call, small", small_call(), pb.Call, cp._encode_call, cp._decode_call),
        ("ExecutionValue, large", large_value(), pb.ExecutionValue, cp._encode_execution_value,
         cp._decode_execution_value),
        ("ExecutionValue, small", small_value(), pb.ExecutionValue, cp._encode_execution_value,
         cp._decode_execution_value),
    ]:
        payload = message.SerializeToString()
        ours = decode(payload)
        assert kind.FromString(encode(ours)) == message, label
        cases.append((label, len(payload), [
            ("encode", lambda e=encode, o=ours: e(o), lambda m=message: m.SerializeToString()),
            ("decode", lambda d=decode, p=payload: d(p), lambda k=kind, p=payload: k.FromString(p)),
        ]))

    print(f"protocol-buffer runtime: protobuf {google.protobuf.__version__}, "
          f"backend {api_implementation.Type()}")
    print(f"{'message':<24} {'bytes':>8} {'op':<7} {'ours (us)':>11} {'runtime (us)':>13} {'ratio':>7}")
    for label, size, operations in cases:
        for name, ours, theirs in operations:
            best_ours = best_theirs = float("inf")
            for _ in range(args.rounds):  # alternate, so that drift hits both alike
                best_ours = min(best_ours, best_per_operation(ours, args.seconds))
                best_theirs = min(best_theirs, best_per_operation(theirs, args.seconds))
            print(f"{label:<24} {size:>8} {name:<7} {best_ours:>11.2f} {best_theirs:>13.2f} "
                  f"{best_theirs / best_ours:>6.2f}x")
    print("ratio: the runtime's time over ours (above 1: ours is faster)")


if __name__ == "__main__":
    main()
