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

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "proto"))
from payload_oracle import pb  # noqa: E402  (compiles the test .proto)

import google.protobuf  # noqa: E402
from google.protobuf.internal import api_implementation  # noqa: E402

import bramblecrest_control_plane_client_py as cp  # noqa: E402


def large_call():
    """About 335 KB: 200 volumes, a 64 KiB function payload, 16 KiB of source, 2000 positional
    arguments each a small struct, 200 serialized keyword arguments."""
    call = pb.Call(name="calls/0f5c6a1e-5d0b-4c1e-9b1a-2f4e6c8a0b1d", run="runs/r", state=1)
    call.create_time.seconds, call.create_time.nanos = 1765700000, 123000000
    for i in range(200):
        call.volumes[f"volume-{i}"] = f"/mnt/data/{i}"
    spec = call.function_call.function
    spec.payload = b"\x5a" * 64 * 1024
    spec.source.text = "p" * 16 * 1024
    arguments = call.function_call.arguments
    for i in range(2000):
        row = arguments.positional.add().literal.struct_value
        row.fields["id"].number_value = i
        row.fields["name"].string_value = f"row {i}"
        row.fields["ok"].bool_value = i % 2 == 0
        row.fields["tags"].list_value.values.add().string_value = "tag0"
        for t in range(1, 4):
            row.fields["tags"].list_value.values.add().string_value = f"tag{t}"
    for i in range(200):
        arguments.keyword[f"kw{i}"].serialized.serialized_value = b"\x01" * 256
    return call


def small_call():
    call = pb.Call(name="runs/r/calls/c", run="runs/r", caller="worker", state=2, attempt_count=1)
    call.create_time.seconds = 1765700000
    call.volumes["data"] = "/mnt/data"
    call.function_call.function.id = "train"
    return call


def large_value():
    value = pb.ExecutionValue()
    rows = value.literal.list_value
    for i in range(2000):
        row = rows.values.add().struct_value
        row.fields["id"].number_value = i
        row.fields["name"].string_value = f"row {i}"
        row.fields["ok"].bool_value = i % 2 == 0
    return value


def small_value():
    return pb.ExecutionValue(serialized=pb.SerializedExecutionValue(module="pickle", serialized_value=b"\x80\x05" * 32))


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
