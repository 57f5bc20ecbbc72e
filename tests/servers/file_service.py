"""The file service as a real Connect peer: an in-memory file system served by the
connectrpc server library under hypercorn, over HTTP/1.1 and HTTP/2 (h2c by prior
knowledge or upgrade, and h2 by ALPN when given a certificate).

The message and service code is generated from tests/proto/filesystem.proto when this
module is imported. Every request is recorded as it arrived; faults are scripted per
method name ("DownloadFile", ...) and each is used by the next call of that method.
Other processes use the control paths of servers.recording (requests, clear) and
POST /__control/fail with {"method": ..., "fault": ...} (see `fault_from_json`).
Run as `python -m servers.file_service [--certfile F --keyfile F | --tls-dir D]` to
serve from a process.
"""

from __future__ import annotations

import asyncio
import atexit
import contextlib
import hashlib
import importlib
import json
import shutil
import socket
import sys
import tempfile
import threading
import time
from collections import defaultdict, deque
from dataclasses import dataclass
from importlib import resources
from pathlib import Path

from connectrpc.code import Code
from connectrpc.errors import ConnectError
from google.protobuf.empty_pb2 import Empty
from grpc_tools import protoc
from hypercorn.asyncio import serve
from hypercorn.config import Config

from servers.file_service_faults import Canned, CutShort, HttpStatus, Oversized, RpcFault, Slow, fault_from_json
from servers.recording import CONTROL_PATH, RecordedRequest, Recorder, Reply, command_line, paginate, serve_forever
from servers.tls import make_tls_files

PROTO = Path(__file__).resolve().parents[1] / "proto" / "filesystem.proto"
PACKAGE = "filesystem_gen"


def _generate():
    """Generates the message and Connect modules into a fresh package and imports them."""
    out = Path(tempfile.mkdtemp(prefix="filesystem_gen_"))
    atexit.register(shutil.rmtree, out, ignore_errors=True)
    package = out / PACKAGE
    package.mkdir()
    (package / "__init__.py").touch()
    well_known = resources.files("grpc_tools") / "_proto"
    # The plugin is a script installed beside this interpreter, also when that is not on PATH.
    plugin = Path(sys.executable).with_name("protoc-gen-connectrpc")
    status = protoc.main(
        [
            "protoc",
            f"--plugin=protoc-gen-connectrpc={plugin if plugin.exists() else shutil.which('protoc-gen-connectrpc')}",
            f"-I{PROTO.parent}",
            f"-I{well_known}",
            f"--python_out={package}",
            f"--connectrpc_out={package}",
            "--connectrpc_opt=protobuf=google",
            str(PROTO),
        ]
    )
    if status != 0:
        raise RuntimeError(f"protoc failed on {PROTO} with status {status}")
    sys.path.insert(0, str(out))
    return importlib.import_module(f"{PACKAGE}.filesystem_pb2"), importlib.import_module(
        f"{PACKAGE}.filesystem_connect"
    )


pb, connect = _generate()


# Scripted faults ---------------------------------------------------------------------


def padded(message_class, size: int):
    """A message of `message_class` whose encoding is exactly `size` bytes; the empty
    reply gets an unknown field of that size."""
    if message_class is Empty:
        return Empty.FromString(padded(pb.DownloadFileResponse, size).SerializeToString())
    message = message_class()
    holder = message.contents.add() if message_class is pb.ListDirectoryContentsResponse else message
    field = "chunk" if hasattr(holder, "chunk") else "path"
    fill = size
    for _ in range(8):
        setattr(holder, field, b"x" * fill if field == "chunk" else "x" * fill)
        missing = size - message.ByteSize()
        if missing == 0:
            return message
        fill = max(fill + missing, 0)
    raise ValueError(f"no {message_class.__name__} encodes to exactly {size} bytes")


# The file system ---------------------------------------------------------------------


@dataclass
class StoredFile:
    data: bytes
    content_type: str
    last_modified: int

    @property
    def sha256(self) -> str:
        return hashlib.sha256(self.data).hexdigest()

    @property
    def etag(self) -> str:
        return self.sha256[:32]


def normalize(path: str) -> str:
    return "/" + path.strip("/")


def parent_of(path: str) -> str:
    return normalize(path.rsplit("/", 1)[0])


def error(code: Code, message: str) -> ConnectError:
    return ConnectError(code, message)


class FileSystem:
    """Files and directories by normalized path ("/a/b"); "/" always exists, and
    creating a file or directory creates the directories above it. Times are
    milliseconds since the epoch from `clock`."""

    def __init__(self, clock=lambda: int(time.time() * 1000)):
        self.clock = clock
        self.files: dict[str, StoredFile] = {}
        self.directories: dict[str, int] = {"/": clock()}

    def is_directory(self, path: str) -> bool:
        return path in self.directories

    def make_parents(self, path: str) -> None:
        """Creates the directories above `path` that are missing."""
        parent = parent_of(path)
        if parent not in self.directories:
            self.make_parents(parent)
            self.directories[parent] = self.clock()

    def file(self, path: str) -> StoredFile:
        stored = self.files.get(normalize(path))
        if stored is None:
            raise error(Code.NOT_FOUND, f"file {normalize(path)} does not exist")
        return stored

    def entries(self, path: str, recursive: bool) -> list:
        """The directory's entries sorted by path: its children, or all its descendants."""
        path = normalize(path)
        if not self.is_directory(path):
            raise error(Code.NOT_FOUND, f"directory {path} does not exist")
        prefix = path.rstrip("/") + "/"
        found = []
        for name in sorted([*self.files, *self.directories]):
            if name == path or not name.startswith(prefix) or (not recursive and parent_of(name) != path):
                continue
            stored = self.files.get(name)
            found.append(
                pb.DirectoryEntry(path=name, is_directory=True, last_modified=self.directories[name])
                if stored is None
                else pb.DirectoryEntry(path=name, file_size=len(stored.data), last_modified=stored.last_modified)
            )
        return found


class _Service:
    """The nine methods over one `FileServicePeer`; each first takes the method's fault."""

    def __init__(self, peer: FileServicePeer):
        self.peer = peer
        self.fs = peer.fs

    async def upload_file(self, requests, ctx):
        fault = self.peer.take_fault("UploadFile")
        messages = [message async for message in requests]
        if (reply := _unary_fault(fault, pb.UploadFileResponse)) is not None:
            return reply
        first = messages[0] if messages else pb.UploadFileRequest()
        path = normalize(first.path)
        if not first.path:
            raise error(Code.INVALID_ARGUMENT, "the first message must name the path")
        if self.fs.is_directory(path):
            raise error(Code.FAILED_PRECONDITION, f"{path} is a directory")
        data = b"".join(message.chunk for message in messages)
        existing = self.fs.files.get(path)
        self._check_conditions(first, existing, data)
        stored = StoredFile(
            data, first.content_type if first.HasField("content_type") else "application/octet-stream", self.fs.clock()
        )
        self.fs.make_parents(path)
        self.fs.files[path] = stored
        return pb.UploadFileResponse(path=path, file_size=len(data), etag=stored.etag, content_sha256=stored.sha256)

    def _check_conditions(self, first, existing: StoredFile | None, data: bytes) -> None:
        if first.if_not_exists and existing is not None:
            raise error(Code.ALREADY_EXISTS, f"file {normalize(first.path)} exists")
        if first.HasField("if_etag") and (existing is None or existing.etag != first.if_etag):
            raise error(Code.FAILED_PRECONDITION, "etag does not match")
        if first.HasField("if_content_sha256") and (existing is None or existing.sha256 != first.if_content_sha256):
            raise error(Code.FAILED_PRECONDITION, "content hash does not match")
        if first.HasField("content_sha256") and first.content_sha256 != hashlib.sha256(data).hexdigest():
            raise error(Code.INVALID_ARGUMENT, "content_sha256 does not match the uploaded data")

    async def download_file(self, request, ctx):
        fault = self.peer.take_fault("DownloadFile")
        async for message in _stream(fault, pb.DownloadFileResponse, lambda: self._chunks(request)):
            yield message

    def _chunks(self, request) -> list:
        data = self.fs.file(request.path).data
        start = request.offset if request.HasField("offset") else 0
        end = min(start + request.length if request.HasField("length") else len(data), len(data))
        if start < 0 or request.length < 0:
            raise error(Code.INVALID_ARGUMENT, "offset and length must not be negative")
        size = self.peer.chunk_size
        return [pb.DownloadFileResponse(chunk=data[at : min(at + size, end)]) for at in range(start, end, size)]

    async def delete_file(self, request, ctx):
        if (reply := _unary_fault(self.peer.take_fault("DeleteFile"), Empty)) is not None:
            return reply
        self.fs.file(request.path)
        del self.fs.files[normalize(request.path)]
        return Empty()

    async def create_directory(self, request, ctx):
        if (reply := _unary_fault(self.peer.take_fault("CreateDirectory"), pb.DirectoryMetadata)) is not None:
            return reply
        path = normalize(request.path)
        if path in self.fs.files or self.fs.is_directory(path):
            raise error(Code.ALREADY_EXISTS, f"{path} exists")
        self.fs.make_parents(path)
        self.fs.directories[path] = self.fs.clock()
        return pb.DirectoryMetadata(path=path, last_modified=self.fs.directories[path])

    async def delete_directory(self, request, ctx):
        if (reply := _unary_fault(self.peer.take_fault("DeleteDirectory"), Empty)) is not None:
            return reply
        path = normalize(request.path)
        if self.fs.entries(path, recursive=False):
            raise error(Code.FAILED_PRECONDITION, f"directory {path} is not empty")
        if path == "/":
            raise error(Code.INVALID_ARGUMENT, "the root cannot be deleted")
        self.fs.directories.pop(path, None)
        return Empty()

    async def get_file_metadata(self, request, ctx):
        if (reply := _unary_fault(self.peer.take_fault("GetFileMetadata"), pb.FileMetadata)) is not None:
            return reply
        stored = self.fs.file(request.path)
        return pb.FileMetadata(
            path=normalize(request.path),
            file_size=len(stored.data),
            last_modified=stored.last_modified,
            content_type=stored.content_type,
            etag=stored.etag,
            content_sha256=stored.sha256,
        )

    async def list_directory_stream(self, request, ctx):
        fault = self.peer.take_fault("ListDirectoryStream")
        async for message in _stream(fault, pb.DirectoryEntry, lambda: self._stream_entries(request)):
            yield message

    def _stream_entries(self, request) -> list:
        entries = self.fs.entries(request.path, request.recursive)
        if request.HasField("start_after"):
            entries = [entry for entry in entries if entry.path > request.start_after]
        if request.HasField("max_results") and request.max_results > 0:
            entries = entries[: request.max_results]
        return entries

    async def get_directory_metadata(self, request, ctx):
        if (reply := _unary_fault(self.peer.take_fault("GetDirectoryMetadata"), pb.DirectoryMetadata)) is not None:
            return reply
        path = normalize(request.path)
        if not self.fs.is_directory(path):
            raise error(Code.NOT_FOUND, f"directory {path} does not exist")
        return pb.DirectoryMetadata(path=path, last_modified=self.fs.directories[path])

    async def list_directory_contents(self, request, ctx):
        if (
            reply := _unary_fault(self.peer.take_fault("ListDirectoryContents"), pb.ListDirectoryContentsResponse)
        ) is not None:
            return reply
        entries = self.fs.entries(request.path, recursive=False)
        try:
            page, next_token = paginate(entries, request.page_token, request.max_results, self.peer.page_size)
        except ValueError:
            raise error(Code.INVALID_ARGUMENT, f"bad page token {request.page_token!r}") from None
        reply = pb.ListDirectoryContentsResponse(contents=page)
        if next_token is not None:
            reply.next_page_token = next_token
        return reply


def _unary_fault(fault, reply_class):
    """Raises a scripted error, or gives the scripted reply to send; None otherwise."""
    if isinstance(fault, RpcFault):
        raise error(Code(fault.code), fault.message)
    if isinstance(fault, Oversized):
        return padded(reply_class, fault.size)
    if isinstance(fault, Canned):
        return fault.replies(reply_class)[0]
    return None


async def _stream(fault, message_class, make_messages):
    """Yields the messages that `make_messages` gives, unless a fault replaces them."""
    if isinstance(fault, Oversized):
        messages = [padded(message_class, fault.size)]
    elif isinstance(fault, Canned):
        messages = fault.replies(message_class)
    else:
        messages = make_messages()
    for index, message in enumerate(messages):
        if isinstance(fault, RpcFault) and index == fault.after:
            break
        yield message
    if isinstance(fault, RpcFault):
        raise error(Code(fault.code), fault.message)


# The server --------------------------------------------------------------------------


class FileServicePeer(Recorder):
    """Serves the file service on 127.0.0.1 at a free port (or the given one) from a
    background thread. With `certfile` and `keyfile` it speaks TLS and offers h2 and
    http/1.1 by ALPN; without, HTTP/1.1 and h2c."""

    def __init__(
        self,
        port: int = 0,
        certfile: str | None = None,
        keyfile: str | None = None,
        chunk_size: int = 64 * 1024,
        page_size: int = 1000,
    ):
        self.fs = FileSystem()
        self.chunk_size = chunk_size
        self.page_size = page_size
        super().__init__()
        self._faults: dict[str, deque] = defaultdict(deque)
        self._socket = socket.create_server(("127.0.0.1", port))
        self.port = self._socket.getsockname()[1]
        self._config = Config()
        self._config.bind = [f"fd://{self._socket.detach()}"]
        self._config.loglevel = "WARNING"
        self._config.accesslog = None
        if certfile:
            self._config.certfile, self._config.keyfile = certfile, keyfile
        self.scheme = "https" if certfile else "http"
        application = connect.FilesServiceASGIApplication(_Service(self), read_max_bytes=None)
        self.app = self._controlling(self._recording(self._delaying(self._cutting(application))))
        self._thread: threading.Thread | None = None
        self._loop: asyncio.AbstractEventLoop | None = None
        self._stopping: asyncio.Event | None = None

    @property
    def url(self) -> str:
        return f"{self.scheme}://127.0.0.1:{self.port}/"

    def start(self) -> FileServicePeer:
        ready = threading.Event()

        async def run() -> None:
            self._loop = asyncio.get_running_loop()
            self._stopping = asyncio.Event()
            ready.set()
            await serve(self.app, self._config, shutdown_trigger=self._stopping.wait)

        self._thread = threading.Thread(target=asyncio.run, args=(run(),), name="FileServicePeer", daemon=True)
        self._thread.start()
        ready.wait()
        return self

    def stop(self) -> None:
        self._loop.call_soon_threadsafe(self._stopping.set)
        self._thread.join()

    # Scripting ------------------------------------------------------------------------

    def fail(self, method: str, fault: RpcFault | Oversized | CutShort | Canned | HttpStatus | Slow) -> None:
        """The next call of `method` ("DownloadFile", ...) meets `fault`."""
        with self._lock:
            self._faults[method].append(fault)

    def take_fault(self, method: str, kinds=(RpcFault, Oversized, Canned)):
        with self._lock:
            queue = self._faults[method]
            if queue and isinstance(queue[0], kinds):
                return queue.popleft()
        return None

    def clear(self) -> None:
        """Forgets the recorded requests and the faults not yet met."""
        super().clear()
        with self._lock:
            self._faults.clear()

    def control(self, name: str, spec: dict) -> Reply:
        if name == "fail":
            self.fail(spec["method"], fault_from_json(spec))
            return Reply.json({})
        return super().control(name, spec)

    # ASGI layers ------------------------------------------------------------------------

    def _controlling(self, app):
        async def controlling_app(scope, receive, send):
            if scope["type"] != "http" or not scope["path"].startswith(CONTROL_PATH):
                return await app(scope, receive, send)
            body = bytearray()
            while True:
                event = await receive()
                body.extend(event.get("body", b""))
                if not event.get("more_body", False):
                    break
            reply = self.control(scope["path"][len(CONTROL_PATH) :], json.loads(body) if body else {})
            headers = [(name.encode(), value.encode()) for name, value in reply.headers]
            await send({"type": "http.response.start", "status": reply.status, "headers": headers})
            await send({"type": "http.response.body", "body": reply.body})

        return controlling_app

    def _recording(self, app):
        async def recording_app(scope, receive, send):
            if scope["type"] != "http":
                return await app(scope, receive, send)
            body = bytearray()
            recorded = False

            def record() -> None:
                nonlocal recorded
                if not recorded:
                    recorded = True
                    target = scope["raw_path"].decode("latin-1")
                    if scope["query_string"]:
                        target += "?" + scope["query_string"].decode("latin-1")
                    headers = tuple(
                        (name.decode("latin-1"), value.decode("latin-1")) for name, value in scope["headers"]
                    )
                    self.record(
                        RecordedRequest(scope["method"], target, headers, bytes(body), "HTTP/" + scope["http_version"])
                    )

            async def recording_receive():
                event = await receive()
                if event["type"] == "http.request":
                    body.extend(event.get("body", b""))
                    if not event.get("more_body", False):
                        record()
                return event

            try:
                await app(scope, recording_receive, send)
            finally:
                record()

        return recording_app

    def _delaying(self, app):
        """Plays a scripted HttpStatus or Slow; a request meets one of them at most."""

        async def delaying_app(scope, receive, send):
            method = scope.get("path", "").rsplit("/", 1)[-1]
            fault = self.take_fault(method, (HttpStatus, Slow)) if scope["type"] == "http" else None
            if isinstance(fault, Slow):
                await asyncio.sleep(fault.seconds)
            elif isinstance(fault, HttpStatus):
                while (await receive()).get("more_body", False):
                    pass
                await send({"type": "http.response.start", "status": fault.status, "headers": [(b"content-length", b"0")]})
                await send({"type": "http.response.body", "body": b""})
                return
            await app(scope, receive, send)

        return delaying_app

    def _cutting(self, app):
        async def cutting_app(scope, receive, send):
            method = scope.get("path", "").rsplit("/", 1)[-1]
            cut = self.take_fault(method, CutShort) if scope["type"] == "http" else None
            if cut is None:
                return await app(scope, receive, send)
            left = cut.after_bytes

            async def cutting_send(event):
                nonlocal left
                if event["type"] != "http.response.body":
                    if left >= 0 and event["type"] != "http.response.trailers":
                        await send(event)
                    return
                if left < 0:
                    return
                chunk = event.get("body", b"")
                if len(chunk) < left and event.get("more_body", False):
                    left -= len(chunk)
                    await send(event)
                    return
                await send({"type": "http.response.body", "body": chunk[:left], "more_body": cut.abort})
                left = -1
                if cut.abort:
                    raise _Aborted

            # The server drops a reply that its application left unfinished.
            with contextlib.suppress(_Aborted):
                await app(scope, receive, cutting_send)

        return cutting_app


class _Aborted(Exception):
    """Ends the application of a reply that a scripted fault aborts."""


def main() -> None:
    parser = command_line(__doc__)
    parser.add_argument("--certfile")
    parser.add_argument("--keyfile")
    parser.add_argument("--tls-dir", type=Path, help="make a CA (ca.pem) and a server certificate there and serve TLS")
    args = parser.parse_args()
    if args.tls_dir:
        tls = make_tls_files(args.tls_dir)
        args.certfile, args.keyfile = str(tls.cert_file), str(tls.key_file)
    serve_forever(lambda: FileServicePeer(args.port, args.certfile, args.keyfile).start(), args.stop_on_eof)


if __name__ == "__main__":
    main()
