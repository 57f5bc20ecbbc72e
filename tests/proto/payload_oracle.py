#!/usr/bin/env python3
"""The protocol-buffer runtime's view of control-plane payloads, for checking our codec.

  payload_oracle.py generate COUNT SEED   prints COUNT lines "TYPE HEX EXACT": random messages
                                          serialized by the runtime, with unknown fields;
                                          EXACT is 1 when no map holds two entries, so the
                                          bytes have one canonical order
  payload_oracle.py reserialize FILE      reads lines "TYPE ORIGINAL_HEX OURS_HEX", checks that
                                          the runtime reads OURS as it reads ORIGINAL, and prints
                                          the runtime's own serialization of OURS per line
  payload_oracle.py verdicts FILE         reads lines "FULL_NAME HEX" naming any message of the
                                          .proto files here, and prints per line whether the
                                          runtime parses the bytes: "accept" or "reject"
"""

import importlib
import pathlib
import random
import sys
import tempfile

from google.protobuf import descriptor_pool, message, message_factory
from grpc_tools import protoc

HERE = pathlib.Path(__file__).resolve().parent


def load_messages():
    """The control-plane payloads' module; the file-service messages join the default pool."""
    out = tempfile.mkdtemp(prefix="payload_oracle_")
    include = str(pathlib.Path(protoc.__file__).parent / "_proto")
    status = protoc.main(["protoc", f"-I{HERE}", f"-I{include}", f"--python_out={out}",
                          "control_plane_payloads.proto", "filesystem.proto"])
    if status != 0:
        sys.exit("protoc failed")
    sys.path.insert(0, out)
    importlib.import_module("filesystem_pb2")
    return importlib.import_module("control_plane_payloads_pb2")


pb = load_messages()


class Generator:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.exact = True

    def chance(self, p=0.5):
        return self.rng.random() < p

    def text(self):
        return self.rng.choice(["", "a", "héllo", "naïve ✓", "x" * 200, "line\nbreak", "\u0000nul"])

    def raw(self):
        return bytes(self.rng.randrange(256) for _ in range(self.rng.randrange(5)))

    def varint(self, value):
        out = bytearray()
        while True:
            byte = value & 0x7F
            value >>= 7
            if value:
                out.append(byte | 0x80)
            else:
                out.append(byte)
                return bytes(out)

    def unknown_fields(self, free):
        """Raw fields with numbers the message does not define, of every wire type."""
        out = b""
        for _ in range(self.rng.randrange(3)):
            number = self.rng.choice([free, 1000, 536870911])
            kind = self.rng.randrange(5)
            if kind == 0:
                out += self.varint(number << 3) + self.varint(self.rng.choice([0, 1, 2**63, 2**64 - 1]))
            elif kind == 1:
                out += self.varint(number << 3 | 1) + bytes(range(8))
            elif kind == 2:
                payload = self.raw()
                out += self.varint(number << 3 | 2) + self.varint(len(payload)) + payload
            elif kind == 3:
                inner = self.varint(5 << 3) + self.varint(9) + self.varint(6 << 3 | 5) + bytes(4)
                out += self.varint(number << 3 | 3) + inner + self.varint(number << 3 | 4)
            else:
                out += self.varint(number << 3 | 5) + bytes([1, 2, 3, 4])
        return out

    def fill(self, message, build, free):
        """Builds `message` and appends unknown fields to it."""
        build(message)
        extra = self.unknown_fields(free) if self.chance(0.3) else b""
        if extra:
            message.MergeFromString(extra)
        return message

    def set_nested(self, field, build, free):
        if self.chance(0.6):
            field.SetInParent()
            self.fill(field, build, free)

    def text_map(self, field):
        for _ in range(self.pick_map_size()):
            field[self.text()] = self.text()

    def pick_map_size(self):
        size = self.rng.choice([0, 0, 1, 1, 2, 3])
        if size >= 2:
            self.exact = False
        return size

    # -- messages ----------------------------------------------------------------------

    def timestamp(self, t):
        t.seconds = self.rng.choice([0, 1, -1, 253402300799, -62135596800, 2**63 - 1])
        t.nanos = self.rng.choice([0, 1, 999999999, -5])

    def value(self, v, depth=0):
        kind = self.rng.randrange(7 if depth < 3 else 5)
        if kind == 0:
            v.null_value = 0
        elif kind == 1:
            v.number_value = self.rng.choice([0.0, -0.0, 1.5, -1e300, 5e-324, float("inf")])
        elif kind == 2:
            v.string_value = self.text()
        elif kind == 3:
            v.bool_value = self.chance()
        elif kind == 4:
            pass  # no kind
        elif kind == 5:
            v.struct_value.SetInParent()
            for _ in range(self.pick_map_size()):
                self.value(v.struct_value.fields[self.text()], depth + 1)
        else:
            v.list_value.SetInParent()
            for _ in range(self.rng.randrange(3)):
                self.value(v.list_value.values.add(), depth + 1)

    def execution_value(self, e):
        choice = self.rng.randrange(3)
        if choice == 1:
            e.literal.SetInParent()
            self.fill(e.literal, self.value, 7)
        elif choice == 2:
            s = e.serialized
            s.SetInParent()
            s.module, s.qualname, s.serialized_value = self.text(), self.text(), self.raw()

    def function_source(self, s):
        s.module, s.qualname, s.status = self.text(), self.text(), self.text()
        for name in ("source_path", "text", "source_sha256"):
            if self.chance():
                setattr(s, name, self.text())
        s.parameter_names.extend(self.text() for _ in range(self.rng.randrange(3)))

    def function_spec(self, f):
        f.id, f.payload, f.serialization_python_version = self.text(), self.raw(), self.text()
        self.set_nested(f.source, self.function_source, 6)

    def arguments(self, a):
        for _ in range(self.rng.randrange(3)):
            self.fill(a.positional.add(), self.execution_value, 3)
        for _ in range(self.pick_map_size()):
            self.fill(a.keyword[self.text()], self.execution_value, 3)

    def function_call(self, f):
        self.set_nested(f.function, self.function_spec, 4)
        self.set_nested(f.arguments, self.arguments, 3)

    def principal(self, p):
        p.user_id = self.text()
        for name in ("organization_id", "email"):
            if self.chance():
                setattr(p, name, self.text())
        if self.chance():
            p.email_verified = self.chance()

    def call(self, c):
        c.name, c.run, c.workload_credential = self.text(), self.text(), self.text()
        c.position_in_caller = self.rng.choice([0, 1, 2**32 - 1])
        c.attempt_count = self.rng.choice([0, 300])
        for name in ("caller", "latest_attempt", "error"):
            if self.chance():
                setattr(c, name, self.text())
        if self.chance():
            c.state = self.rng.choice([0, 3, 6, 7, -1])
        self.set_nested(c.function_call, self.function_call, 4)
        self.set_nested(c.output, self.execution_value, 3)
        for t in (c.create_time, c.start_time, c.update_time, c.finish_time):
            self.set_nested(t, self.timestamp, 3)
        self.set_nested(c.principal, self.principal, 5)
        self.set_nested(c.sources, lambda s: s.paths.extend(self.text() for _ in range(self.rng.randrange(3))), 2)
        self.text_map(c.volumes)
        self.set_nested(c.retry_strategy, lambda r: setattr(r, "max_attempts", self.rng.choice([0, 5])), 2)

    def execution(self, e):
        e.image, e.resolved_image, e.python_version = self.text(), self.text(), self.text()
        e.provider = self.rng.choice([0, 1, 3, 4, -1])
        e.runtime_generation = self.rng.choice([0, 2, -2**31])

        def compute(c):
            c.cpu = self.rng.choice([0, -1, 8])
            self.set_nested(c.accelerator, lambda a: (setattr(a, "kind", self.text()),
                                                      setattr(a, "count", self.rng.choice([0, 1, -3]))), 3)

        def secret(s):
            s.secret, s.key = self.text(), self.text()
            s.version = self.rng.choice([0, 7, -2**63])

        def image(i):
            i.base = self.text()
            for _ in range(self.rng.randrange(3)):
                self.fill(i.steps.add(), lambda u: u.packages.extend(self.text() for _ in range(2)), 2)
            if self.chance():
                i.python_version = self.text()

        self.set_nested(e.compute, compute, 3)
        for _ in range(self.pick_map_size()):
            self.fill(e.environment_secrets[self.text()], secret, 4)
        self.set_nested(e.image_spec, image, 4)

    def message(self, type_name):
        self.exact = True
        message = getattr(pb, type_name)()
        build = {"Call": self.call, "ExecutionValue": self.execution_value, "Execution": self.execution}
        self.fill(message, build[type_name], {"Call": 11, "ExecutionValue": 3, "Execution": 2}[type_name])
        return message


def generate(count, seed):
    generator = Generator(seed)
    for index in range(count):
        type_name = ("Call", "ExecutionValue", "Execution")[index % 3]
        message = generator.message(type_name)
        print(type_name, message.SerializeToString().hex() or "-", int(generator.exact))


def reserialize(path):
    failures = 0
    for line in pathlib.Path(path).read_text().splitlines():
        type_name, original_hex, ours_hex = line.split()
        original, ours = getattr(pb, type_name)(), getattr(pb, type_name)()
        original.ParseFromString(bytes.fromhex(original_hex.strip("-")))
        ours.ParseFromString(bytes.fromhex(ours_hex.strip("-")))
        if original.SerializeToString(deterministic=True) != ours.SerializeToString(deterministic=True):
            failures += 1
            print("MISMATCH", type_name, original_hex, ours_hex)
        else:
            print(ours.SerializeToString().hex() or "-")
    return 1 if failures else 0


def verdicts(path):
    pool = descriptor_pool.Default()
    for line in pathlib.Path(path).read_text().splitlines():
        full_name, payload_hex = line.split()
        message_class = message_factory.GetMessageClass(pool.FindMessageTypeByName(full_name))
        try:
            message_class.FromString(bytes.fromhex(payload_hex.strip("-")))
            print("accept")
        except message.DecodeError:
            print("reject")


if __name__ == "__main__":
    if sys.argv[1] == "generate":
        generate(int(sys.argv[2]), int(sys.argv[3]))
    elif sys.argv[1] == "verdicts":
        verdicts(sys.argv[2])
    else:
        sys.exit(reserialize(sys.argv[2]))
