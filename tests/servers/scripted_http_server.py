"""A scripted HTTP/1.1 server for tests.

It listens on 127.0.0.1 on a free port, records every request it reads (connection number,
method, raw request target, headers in order, body, and the monotonic time at which its head
was read) and answers with the replies of a script,
one per request, in order; once the script is used up the last reply is played again.

A reply is a dict:
  status   int, default 200
  reason   text after the status code, default the standard phrase
  headers  list of [name, value]; Content-Length is added unless given
  body     text (UTF-8) or, as body_hex, bytes in hex
  repeat   how many times the body is repeated, default 1
  times    how many requests this reply answers, default 1
  action   "reply" (default); "reset": reset the connection instead of answering;
           "close": close the connection instead of answering;
           "reset_in_head": send part of the head, then reset;
           "reset_after_head": send the head and part of the body, then reset;
           "cut": announce the whole body, send half of it and close the connection
  delay    seconds to wait before answering

Used in process from pytest (ScriptedServer) or as a subprocess from the C++ tests:
  python3 scripted_http_server.py SCRIPT_JSON RECORD_FILE
prints "PORT <n>" on its first line and appends one line per request to RECORD_FILE:
  <connection> <microseconds> <method> <target> <body> <name>:<value> ...
(the microseconds: the receive time on the monotonic clock), every field but the two numbers
hex encoded behind "=". It stops when its standard input closes.
"""

import http
import json
import socket
import socketserver
import struct
import sys
import threading
import time


def _hex(data):
    return "=" + data.hex()


class Request:
    def __init__(self, connection, method, target, headers, body, received_at):
        self.connection = connection
        self.received_at = received_at
        self.method = method
        self.target = target
        self.headers = headers
        self.body = body

    def header(self, name):
        values = [v for k, v in self.headers if k.lower() == name.lower()]
        return values[0] if values else None

    def record_line(self):
        fields = [str(self.connection), str(round(self.received_at * 1e6)), _hex(self.method.encode()), _hex(self.target.encode()), _hex(self.body)]
        fields += [_hex(k.encode()) + ":" + _hex(v) for k, v in self.headers_raw]
        return " ".join(fields)


class _Handler(socketserver.StreamRequestHandler):
    def handle(self):
        server = self.server.owner
        connection = server._next_connection()
        while True:
            request = self._read_request(connection)
            if request is None:
                return
            reply = server._record(request)
            if not self._answer(request, reply):
                return

    def _read_request(self, connection):
        line = self.rfile.readline(65537)
        if not line:
            return None
        received_at = time.monotonic()
        parts = line.rstrip(b"\r\n").decode("latin-1").split(" ")
        if len(parts) != 3:
            return None
        method, target, _version = parts
        headers_raw = []
        while True:
            line = self.rfile.readline(65537)
            if not line or line in (b"\r\n", b"\n"):
                break
            name, _, value = line.rstrip(b"\r\n").partition(b":")
            headers_raw.append((name.decode("latin-1"), value.lstrip(b" \t")))
        headers = [(k, v.decode("latin-1")) for k, v in headers_raw]
        body = b""
        lengths = [v for k, v in headers if k.lower() == "content-length"]
        chunked = any(k.lower() == "transfer-encoding" and "chunked" in v.lower() for k, v in headers)
        if chunked:
            body = self._read_chunked()
        elif lengths:
            body = self.rfile.read(int(lengths[0]))
        request = Request(connection, method, target, headers, body, received_at)
        request.headers_raw = headers_raw
        return request

    def _read_chunked(self):
        body = b""
        while True:
            size = int(self.rfile.readline().split(b";")[0].strip(), 16)
            if size == 0:
                while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                    pass
                return body
            body += self.rfile.read(size)
            self.rfile.readline()

    def _answer(self, request, reply):
        time.sleep(reply.get("delay", 0))
        action = reply.get("action", "reply")
        if action == "reset":
            self._reset()
            return False
        if action == "close":
            return False
        status = reply.get("status", 200)
        body = bytes.fromhex(reply["body_hex"]) if "body_hex" in reply else reply.get("body", "").encode()
        body *= reply.get("repeat", 1)
        try:
            reason = reply.get("reason", http.HTTPStatus(status).phrase)
        except ValueError:
            reason = "Unknown"
        headers = [tuple(h) for h in reply.get("headers", [])]
        if not any(k.lower() == "content-length" for k, _ in headers):
            headers.append(("Content-Length", str(len(body))))
        head = f"HTTP/1.1 {status} {reason}\r\n" + "".join(f"{k}: {v}\r\n" for k, v in headers) + "\r\n"
        if request.method == "HEAD":
            body = b""
        if action == "cut":
            self.wfile.write(head.encode("latin-1") + body[: len(body) // 2])
            self.wfile.flush()
            return False
        if action == "reset_in_head":
            self.wfile.write(head.encode("latin-1")[: len(head) // 2])
            self.wfile.flush()
            time.sleep(0.05)
            self._reset()
            return False
        if action == "reset_after_head":
            self.wfile.write(head.encode("latin-1") + body[: len(body) // 2])
            self.wfile.flush()
            time.sleep(0.05)
            self._reset()
            return False
        self.wfile.write(head.encode("latin-1") + body)
        self.wfile.flush()
        return True

    def _reset(self):
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()


class _TcpServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class ScriptedServer:
    """The server; use as a context manager or call start() and stop()."""

    def __init__(self, script=None, on_request=None):
        self._script = []
        self._lock = threading.Lock()
        self._connections = 0
        self._on_request = on_request
        self.requests = []
        self.set_script(script or [{"status": 200}])
        self._server = _TcpServer(("127.0.0.1", 0), _Handler)
        self._server.owner = self
        self.port = self._server.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}"

    def set_script(self, script):
        replies = []
        for reply in script:
            replies += [reply] * reply.get("times", 1)
        with self._lock:
            self._script = replies
            self._played = 0

    def start(self):
        threading.Thread(target=self._server.serve_forever, daemon=True).start()
        return self

    def stop(self):
        self._server.shutdown()
        self._server.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def _next_connection(self):
        with self._lock:
            self._connections += 1
            return self._connections

    def _record(self, request):
        with self._lock:
            self.requests.append(request)
            reply = self._script[min(self._played, len(self._script) - 1)]
            self._played += 1
        if self._on_request:
            self._on_request(request)
        return reply


def main():
    script = json.loads(sys.argv[1])
    record = open(sys.argv[2], "a", encoding="ascii")

    def write_record(request):
        record.write(request.record_line() + "\n")
        record.flush()

    server = ScriptedServer(script, on_request=write_record).start()
    print(f"PORT {server.port}", flush=True)
    sys.stdin.read()
    server.stop()


if __name__ == "__main__":
    main()
