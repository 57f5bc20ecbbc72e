"""Starts a test server as a child process and reads the port it prints."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

TESTS_DIR = Path(__file__).resolve().parents[1]


class ServerProcess:
    """`ServerProcess("uc_server", "--base-path", "/uc/")` runs `python -m servers.uc_server`
    with its arguments until `stop`; `port` is the port it serves on. `python` runs it in
    place of this interpreter."""

    def __init__(self, module: str, *args: str, python: str = sys.executable):
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(TESTS_DIR), env.get("PYTHONPATH")]))
        self.process = subprocess.Popen(
            [python, "-m", f"servers.{module}", "--stop-on-eof", *args],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
            env=env,
        )
        word, _, port = self.process.stdout.readline().partition(" ")
        if word != "PORT" or not port.strip().isdigit():
            self.process.kill()
            raise RuntimeError(f"servers.{module} did not start (status {self.process.wait()})")
        self.port = int(port)

    def stop(self) -> int:
        """Closes the server's standard input, which stops it, and waits for it."""
        self.process.stdin.close()
        self.process.stdout.close()
        return self.process.wait(timeout=30)

    def __enter__(self) -> ServerProcess:
        return self

    def __exit__(self, *exc) -> None:
        self.stop()
