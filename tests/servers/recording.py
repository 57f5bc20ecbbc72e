"""A recording HTTP/1.1 server with scripted replies, the core of the JSON fakes.

Every request is recorded exactly as it arrived (method, raw target, headers in
order with their original names, body bytes). A request is answered by the first
scripted reply that matches it, else by `handle`, which the fakes override.

Tests in other processes (the C++ tests) drive a server through its control paths,
which are never recorded:
  GET  /__control/requests  the recorded requests: a JSON array of objects with
                            method, target, headers ([name, value] pairs), body_hex
                            and http_version
  POST /__control/script    adds a scripted reply: {"method", "path" (relative to
                            the base path), "query" (the raw query, "" for none),
                            "body_contains" (a text the request body holds), "times"
                            (default 1, null for ever), "status", "headers", and
                            "body" (text), "body_hex" or "json" (a value), or
                            "disconnect": true; and the faults "delay" (seconds
                            before answering), "cut_after" (bytes of the body sent
                            before the connection closes), "abort" (the
                            connection is reset, not closed) and "handled" (the
                            server answers as unscripted, after the delay)}
  POST /__control/clear     forgets the requests and the scripted replies, and
                            answers how many of those were left unused:
                            {"scripts_left": n}
"""

from __future__ import annotations

import argparse
import json
import socket
import struct
import sys
import threading
import time
from collections.abc import Callable
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlsplit


@dataclass(frozen=True)
class RecordedRequest:
    method: str
    target: str
    headers: tuple[tuple[str, str], ...]
    body: bytes
    http_version: str = "HTTP/1.1"

    @property
    def path(self) -> str:
        """The raw path of the target, still percent-encoded."""
        return urlsplit(self.target).path

    @property
    def query(self) -> str:
        return urlsplit(self.target).query

    @property
    def query_pairs(self) -> list[tuple[str, str]]:
        """The decoded query pairs in the order they were sent."""
        return parse_qsl(self.query, keep_blank_values=True)

    def header(self, name: str) -> str | None:
        """The first value of a header, its name matched without regard to case."""
        wanted = name.lower()
        return next((value for key, value in self.headers if key.lower() == wanted), None)

    def header_names(self) -> list[str]:
        return [key.lower() for key, _ in self.headers]

    def json(self):
        return json.loads(self.body)

    @classmethod
    def from_json(cls, spec: dict) -> RecordedRequest:
        """The request that `to_json` gave."""
        headers = tuple((name, value) for name, value in spec["headers"])
        return cls(spec["method"], spec["target"], headers, bytes.fromhex(spec["body_hex"]), spec["http_version"])

    def to_json(self) -> dict:
        return {
            "method": self.method,
            "target": self.target,
            "headers": [list(header) for header in self.headers],
            "body_hex": self.body.hex(),
            "http_version": self.http_version,
        }


CONTROL_PATH = "/__control/"


@dataclass
class Reply:
    """One HTTP reply, and the faults a test scripts into it: `delay` seconds pass before it
    is sent; `disconnect` closes the connection without answering; `cut_after` sends the head,
    which announces the whole body, and that many bytes of the body, then closes the
    connection; `abort` resets the connection where it would have been closed. A scripted
    reply with `handled` set only delays: the server then answers as it would unscripted."""

    status: int = 200
    body: bytes = b""
    headers: list[tuple[str, str]] = field(default_factory=list)
    disconnect: bool = False
    delay: float = 0.0
    cut_after: int | None = None
    abort: bool = False
    handled: bool = False

    @classmethod
    def json(cls, value, status: int = 200) -> Reply:
        body = json.dumps(value, separators=(",", ":")).encode()
        return cls(status, body, [("content-type", "application/json")])

    @classmethod
    def error(cls, status: int, error_code: str, message: str) -> Reply:
        return cls.json({"error_code": error_code, "message": message}, status)

    @classmethod
    def text(cls, body: str | bytes, status: int = 200, content_type: str = "text/plain") -> Reply:
        data = body.encode() if isinstance(body, str) else body
        return cls(status, data, [("content-type", content_type)])

    @classmethod
    def dropped(cls) -> Reply:
        return cls(disconnect=True)

    @classmethod
    def from_json(cls, spec: dict) -> Reply:
        """The reply that a control request's JSON describes (see the module's text)."""
        if "json" in spec:
            reply = cls.json(spec["json"], spec.get("status", 200))
        elif "body_hex" in spec:
            reply = cls(spec.get("status", 200), bytes.fromhex(spec["body_hex"]))
        else:
            reply = cls(spec.get("status", 200), spec.get("body", "").encode())
        reply.headers += [(name, value) for name, value in spec.get("headers", [])]
        reply.disconnect = spec.get("disconnect", False)
        reply.delay = spec.get("delay", 0.0)
        reply.cut_after = spec.get("cut_after")
        reply.abort = spec.get("abort", False)
        reply.handled = spec.get("handled", False)
        return reply


@dataclass
class _Script:
    reply: Reply
    method: str | None
    path: str | None
    times: int | None
    query: str | None = None
    body_contains: bytes | None = None

    def matches(self, request: RecordedRequest, path: str | None) -> bool:
        return (
            (self.method is None or self.method == request.method)
            and (self.path is None or self.path == path)
            and (self.query is None or self.query == request.query)
            and (self.body_contains is None or self.body_contains in request.body)
        )


class Recorder:
    """What every test server shares: the recorded requests, guarded by `_lock`, and
    the `with` form that starts and stops it. Subclasses give `start` and `stop`."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._requests: list[RecordedRequest] = []

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    @property
    def requests(self) -> list[RecordedRequest]:
        with self._lock:
            return list(self._requests)

    @property
    def last_request(self) -> RecordedRequest:
        with self._lock:
            return self._requests[-1]

    def record(self, request: RecordedRequest) -> None:
        with self._lock:
            self._requests.append(request)

    def clear(self) -> None:
        """Forgets the recorded requests."""
        with self._lock:
            self._requests.clear()

    def control(self, name: str, spec: dict) -> Reply:
        """Answers the control request /__control/{name} with the JSON body `spec`."""
        if name == "requests":
            return Reply.json([request.to_json() for request in self.requests])
        if name == "clear":
            self.clear()
            return Reply.json({})
        return Reply.error(404, "ENDPOINT_NOT_FOUND", f"no control path {name}")


class RecordingServer(Recorder):
    """Serves on 127.0.0.1 at a free port (or the given one) from a background thread.

    `base_path` is the path prefix under which the fake's resources live; `url` is the
    base URL a client is given, and scripted paths and `handle` see paths relative to it.
    """

    def __init__(self, base_path: str = "/", port: int = 0):
        super().__init__()
        self.base_path = base_path if base_path.endswith("/") else base_path + "/"
        self._scripts: list[_Script] = []
        self._httpd = _QuietServer(("127.0.0.1", port), _handler_for(self))
        self._httpd.daemon_threads = True
        self._thread: threading.Thread | None = None

    # Life cycle -----------------------------------------------------------------------

    @property
    def port(self) -> int:
        return self._httpd.server_address[1]

    @property
    def url(self) -> str:
        return f"http://127.0.0.1:{self.port}{self.base_path}"

    def start(self) -> RecordingServer:
        self._thread = threading.Thread(
            target=self._httpd.serve_forever, args=(0.05,), name=type(self).__name__, daemon=True
        )
        self._thread.start()
        return self

    def stop(self) -> None:
        self._httpd.shutdown()
        self._httpd.server_close()
        if self._thread is not None:
            self._thread.join()

    # Scripting ------------------------------------------------------------------------

    def clear(self) -> None:
        """Forgets the recorded requests and the scripted replies not yet used."""
        super().clear()
        with self._lock:
            self._scripts.clear()

    def control(self, name: str, spec: dict) -> Reply:
        if name == "clear":
            left = self.scripts_left
            self.clear()
            return Reply.json({"scripts_left": left})
        if name == "script":
            self.script(
                Reply.from_json(spec),
                spec.get("method"),
                spec.get("path"),
                spec.get("times", 1),
                query=spec.get("query"),
                body_contains=spec.get("body_contains"),
            )
            return Reply.json({})
        return super().control(name, spec)

    def script(
        self,
        reply: Reply,
        method: str | None = None,
        path: str | None = None,
        times: int | None = 1,
        *,
        query: str | None = None,
        body_contains: str | None = None,
    ) -> None:
        """Answers the next `times` matching requests (every one for None) with `reply`.

        `path` is the raw path relative to `base_path` (as sent, percent-encoding kept),
        `query` the raw query ("" for none) and `body_contains` a text the request body
        holds; None matches anything. Scripts are tried in the order they were added.
        """
        wanted = None if body_contains is None else body_contains.encode()
        with self._lock:
            self._scripts.append(_Script(reply, method, path, times, query, wanted))

    @property
    def scripts_left(self) -> int:
        """How many scripted replies no request has used yet (those for ever not counted)."""
        with self._lock:
            return sum(script.times or 0 for script in self._scripts)

    def relative_path(self, request: RecordedRequest) -> str | None:
        """The raw path below `base_path`, or None for a path outside it."""
        path = request.path
        if path.startswith(self.base_path):
            return path[len(self.base_path) :]
        return None

    def handle(self, request: RecordedRequest, path: str) -> Reply:
        """Answers a request that no script matched; `path` is relative to `base_path`."""
        return Reply.error(404, "ENDPOINT_NOT_FOUND", f"No route for {request.method} {request.path}")

    def _answer(self, request: RecordedRequest) -> Reply:
        if request.path.startswith(CONTROL_PATH):
            return self.control(request.path[len(CONTROL_PATH) :], request.json() if request.body else {})
        path = self.relative_path(request)
        with self._lock:
            self._requests.append(request)
            scripted = self._take_script(request, path)
        if scripted is not None and not scripted.handled:
            return scripted
        if scripted is not None:
            time.sleep(scripted.delay)
        if path is None:
            return Reply.error(404, "ENDPOINT_NOT_FOUND", f"{request.path} is outside {self.base_path}")
        with self._lock:
            try:
                return self.handle(request, path)
            except (ValueError, AttributeError, TypeError) as fault:  # a body the fake cannot read
                return Reply.error(400, "INVALID_PARAMETER_VALUE", f"Malformed request: {fault}")

    def _take_script(self, request: RecordedRequest, path: str | None) -> Reply | None:
        for script in self._scripts:
            if script.matches(request, path):
                if script.times is not None:
                    script.times -= 1
                    if script.times == 0:
                        self._scripts.remove(script)
                return script.reply
        return None


def paginate(
    records: list, page_token: str | None, page_size: str | int | None, default_size: int
) -> tuple[list, str | None]:
    """One page of `records` and the token of the next page, None after the last.

    A token is the offset of its page; a size that is missing or not positive gives
    `default_size`. A token or size that is not an integer raises ValueError.
    """
    start = int(page_token or 0)
    size = int(page_size or 0)
    if start < 0:
        raise ValueError(f"negative page token {page_token}")
    if size <= 0:
        size = default_size
    end = start + size
    return records[start:end], (str(end) if end < len(records) else None)


def json_page(
    records: list, query: dict[str, str], size_key: str, default_size: int, items_key: str, token_key: str
) -> Reply:
    """The JSON reply holding one page of `records` as the list request's `query` asks
    (its page_token and `size_key`), with the next page's token unless it is the last.
    A token or size that is not an integer raises ValueError."""
    page, next_token = paginate(records, query.get("page_token"), query.get(size_key), default_size)
    reply = {items_key: page}
    if next_token is not None:
        reply[token_key] = next_token
    return Reply.json(reply)


class _QuietServer(ThreadingHTTPServer):
    """Says nothing of a client that resets or drops its connection, and keeps a listen queue
    long enough for many threads that connect at once."""

    request_queue_size = 128

    def handle_error(self, request, client_address) -> None:
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


def _read_body(handler: BaseHTTPRequestHandler) -> bytes:
    if "chunked" in (handler.headers.get("transfer-encoding") or "").lower():
        chunks = []
        while True:
            size = int(handler.rfile.readline().split(b";")[0], 16)
            if size == 0:
                while handler.rfile.readline() not in (b"\r\n", b"\n", b""):
                    pass
                return b"".join(chunks)
            chunks.append(handler.rfile.read(size))
            handler.rfile.readline()
    length = int(handler.headers.get("content-length") or 0)
    return handler.rfile.read(length)


def _handler_for(server: RecordingServer) -> type[BaseHTTPRequestHandler]:
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def _serve(self) -> None:
            request = RecordedRequest(
                method=self.command,
                target=self.path,
                headers=tuple(self.headers.items()),
                body=_read_body(self),
                http_version=self.request_version,
            )
            reply = server._answer(request)
            time.sleep(reply.delay)
            if reply.disconnect:
                self._close(reply.abort)
                return
            self.send_response(reply.status)
            for name, value in reply.headers:
                self.send_header(name, value)
            if not any(name.lower() == "content-length" for name, _ in reply.headers):
                self.send_header("content-length", str(len(reply.body)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(reply.body if reply.cut_after is None else reply.body[: reply.cut_after])
            if reply.cut_after is not None:
                self.wfile.flush()
                self._close(reply.abort)

        def _close(self, abort: bool) -> None:
            """Ends the connection: a reset when `abort` is set, else a plain close."""
            self.close_connection = True
            if abort:
                time.sleep(0.05)  # the client reads what was sent before the reset arrives
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.connection.close()

        do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = _serve

        def log_message(self, format, *args) -> None:  # noqa: A002 - the base class's name
            pass

    return Handler


def command_line(description: str, default_base_path: str | None = None) -> argparse.ArgumentParser:
    """The options every server process takes: --port, --stop-on-eof, and --base-path
    when the server has one."""
    parser = argparse.ArgumentParser(description=description.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--stop-on-eof", action="store_true", help="stop when standard input closes")
    if default_base_path is not None:
        parser.add_argument("--base-path", default=default_base_path)
    return parser


def serve_from_command_line(description: str, server_class, default_base_path: str) -> None:
    """The process entry of a `RecordingServer` that pages its lists: --page-size sets the
    page size of a list request that asks for none."""
    parser = command_line(description, default_base_path)
    parser.add_argument("--page-size", type=int, default=100)
    args = parser.parse_args()
    serve_forever(lambda: server_class(args.base_path, args.port, args.page_size).start(), args.stop_on_eof)


def serve_forever(start: Callable[[], object], stop_on_eof: bool) -> None:
    """Runs a server started by `start` as a process: prints "PORT <n>", then serves
    until SIGTERM or SIGINT, or until standard input closes when `stop_on_eof`."""
    import signal

    server = start()
    print(f"PORT {server.port}", flush=True)
    stopped = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stopped.set())
    if stop_on_eof:
        threading.Thread(target=lambda: (sys.stdin.read(), stopped.set()), daemon=True).start()
    stopped.wait()
    server.stop()
    sys.exit(0)
