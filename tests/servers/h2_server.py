"""A real HTTP/2 server for tests: hypercorn over TLS on 127.0.0.1, offering h2 and
http/1.1 by ALPN.

  python3 h2_server.py CERT_FILE KEY_FILE

prints "PORT <n>" once listening and stops when its standard input closes. Every request is
answered 200 with the body "HTTP/<version> <method> <body length>".
"""

import asyncio
import socket
import sys

from hypercorn.asyncio import serve
from hypercorn.config import Config


async def app(scope, receive, send):
    if scope["type"] != "http":
        return
    length = 0
    while True:
        message = await receive()
        length += len(message.get("body", b""))
        if not message.get("more_body"):
            break
    body = f"HTTP/{scope['http_version']} {scope['method']} {length}".encode()
    await send({"type": "http.response.start", "status": 200, "headers": [(b"content-type", b"text/plain")]})
    await send({"type": "http.response.body", "body": body})


async def main():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(128)
    listener.set_inheritable(True)
    config = Config()
    config.bind = [f"fd://{listener.fileno()}"]
    config.certfile, config.keyfile = sys.argv[1], sys.argv[2]
    config.alpn_protocols = ["h2", "http/1.1"]
    config.accesslog = None
    config.errorlog = None
    print(f"PORT {listener.getsockname()[1]}", flush=True)
    loop = asyncio.get_running_loop()
    await serve(app, config, shutdown_trigger=lambda: loop.run_in_executor(None, sys.stdin.read))


if __name__ == "__main__":
    asyncio.run(main())
