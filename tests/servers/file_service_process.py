"""The file service peer run as a process of another interpreter, for an interpreter that
lacks the peer's packages (a free-threaded one, which has no wheels of them). It is driven
through the peer's control paths and offers what tests use of `FileServicePeer`: `url`,
`requests`, `last_request`, `fail` and `clear`."""

from __future__ import annotations

import ssl

from servers.fetch import fetch
from servers.file_service_faults import fault_to_json
from servers.process import ServerProcess
from servers.recording import CONTROL_PATH, RecordedRequest


class FileServiceProcess:
    def __init__(self, python: str, certfile: str | None = None, keyfile: str | None = None, ca_file: str | None = None):
        tls = ["--certfile", certfile, "--keyfile", keyfile] if certfile else []
        self._process = ServerProcess("file_service", *tls, python=python)
        self.url = f"{'https' if certfile else 'http'}://127.0.0.1:{self._process.port}/"
        self._context = ssl.create_default_context(cafile=ca_file) if certfile else None

    def __enter__(self) -> FileServiceProcess:
        return self

    def __exit__(self, *exc) -> None:
        self._process.stop()

    def _control(self, name: str, body: dict | None = None):
        method = "GET" if body is None else "POST"
        response = fetch(self.url.rstrip("/") + CONTROL_PATH + name, method, body, context=self._context)
        if response.status != 200:
            raise RuntimeError(f"control request {name} failed with {response.status}: {response.body!r}")
        return response.json()

    @property
    def requests(self) -> list[RecordedRequest]:
        return [RecordedRequest.from_json(request) for request in self._control("requests")]

    @property
    def last_request(self) -> RecordedRequest:
        return self.requests[-1]

    def fail(self, method: str, fault) -> None:
        self._control("fail", fault_to_json(method, fault))

    def clear(self) -> None:
        self._control("clear", {})
