#!/usr/bin/env python3
"""The control-plane messages that the payload benchmarks time, a large and a small one of
`Call` and of `ExecutionValue`, made with the protocol-buffer runtime from the package index.

  control_plane_messages.py FOLDER   writes each message's bytes to FOLDER/NAME.bin, for a
                                     benchmark under an interpreter that lacks the runtime
"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "proto"))
from payload_oracle import pb  # noqa: E402  (compiles the test .proto)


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


MESSAGES = {"call_large": large_call, "call_small": small_call, "value_large": large_value,
            "value_small": small_value}


def main():
    folder = pathlib.Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, make in MESSAGES.items():
        (folder / f"{name}.bin").write_bytes(make().SerializeToString())


if __name__ == "__main__":
    main()
