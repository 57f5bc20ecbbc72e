"""The faults a test scripts into the file service peer, and their JSON form for the
peer's control path POST /__control/fail. Kept apart from the peer so that tests can
script a peer that runs in another process without the peer's own packages."""

from __future__ import annotations

from dataclasses import dataclass


@dataclass(frozen=True)
class RpcFault:
    """The call fails with a Connect error: a unary call as its reply, a stream in its
    end-of-stream message after `after` good messages."""

    code: str
    message: str
    after: int = 0


@dataclass(frozen=True)
class Oversized:
    """The reply, or a stream's only message, is one of exactly `size` encoded bytes,
    its path or chunk padded."""

    size: int


@dataclass(frozen=True)
class CutShort:
    """The reply body stops after `after_bytes` bytes: cleanly, or with the connection
    aborted when `abort` is set."""

    after_bytes: int
    abort: bool = False


@dataclass(frozen=True)
class Canned:
    """The call answers these messages, each a message or its encoding: a unary call
    the first, a stream all of them in order."""

    messages: tuple

    def replies(self, message_class) -> list:
        return [message_class.FromString(m) if isinstance(m, bytes) else m for m in self.messages]


@dataclass(frozen=True)
class HttpStatus:
    """The call is answered with this HTTP status and an empty body before the method runs,
    once the request body has been read."""

    status: int


@dataclass(frozen=True)
class Slow:
    """The call waits `seconds` before the method runs."""

    seconds: float


FAULTS_BY_NAME = {
    "rpc_error": RpcFault,
    "oversized": Oversized,
    "cut_short": CutShort,
    "canned": Canned,
    "http_status": HttpStatus,
    "slow": Slow,
}


def fault_from_json(spec: dict):
    """The fault that a control request describes: {"fault": "rpc_error", "code",
    "message", "after"}, {"fault": "oversized", "size"}, {"fault": "cut_short",
    "after_bytes", "abort"}, {"fault": "canned", "messages_hex": [...]},
    {"fault": "http_status", "status"} or {"fault": "slow", "seconds"}."""
    fields = {key: value for key, value in spec.items() if key not in ("fault", "method")}
    if spec["fault"] == "canned":
        return Canned(tuple(bytes.fromhex(message) for message in fields["messages_hex"]))
    return FAULTS_BY_NAME[spec["fault"]](**fields)


def fault_to_json(method: str, fault) -> dict:
    """The control request that scripts `fault` for the next call of `method`."""
    spec = {"method": method, "fault": next(name for name, kind in FAULTS_BY_NAME.items() if isinstance(fault, kind))}
    if isinstance(fault, Canned):
        spec["messages_hex"] = [
            (message if isinstance(message, bytes) else message.SerializeToString()).hex() for message in fault.messages
        ]
    else:
        spec.update(vars(fault))
    return spec
