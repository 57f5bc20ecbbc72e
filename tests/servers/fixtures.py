"""pytest fixtures that start each test server on a free port and stop it afterwards.

The file service peer and the TLS files need packages that a free-threaded interpreter has
no wheels of; where they do not import, they come from a process of the GIL interpreter
that BCC_TEST_PEER_PYTHON names, so that the tests still run the library here."""

from __future__ import annotations

import importlib.util
import os
import subprocess
import sys

import pytest

from servers.control_plane_server import ControlPlaneServer
from servers.process import TESTS_DIR
from servers.scripted_http_server import ScriptedServer
from servers.tls import TlsFiles
from servers.uc_server import UcServer


@pytest.fixture
def uc_server():
    with UcServer() as server:
        yield server


@pytest.fixture
def scripted_server():
    with ScriptedServer() as server:
        yield server


@pytest.fixture
def control_plane_server():
    with ControlPlaneServer() as server:
        yield server


def peer_python(package: str) -> str:
    """This interpreter where `package` imports here, else the interpreter that runs what
    needs it."""
    if importlib.util.find_spec(package) is not None:
        return sys.executable
    python = os.environ.get("BCC_TEST_PEER_PYTHON")
    if not python:
        pytest.skip(f"{package} is not installed and BCC_TEST_PEER_PYTHON names no interpreter that has it")
    return python


@pytest.fixture(scope="session")
def tls_files(tmp_path_factory) -> TlsFiles:
    directory = tmp_path_factory.mktemp("tls")
    python = peer_python("cryptography")
    if python == sys.executable:
        from servers.tls import make_tls_files

        return make_tls_files(directory)
    subprocess.run([python, "-m", "servers.tls", str(directory)], cwd=TESTS_DIR, check=True)
    return TlsFiles.in_directory(directory)


def _file_service(tls_files: TlsFiles | None = None):
    """The file service peer, in this process where its packages import."""
    certfile, keyfile = (str(tls_files.cert_file), str(tls_files.key_file)) if tls_files else (None, None)
    python = peer_python("connectrpc")
    if python == sys.executable:
        from servers.file_service import FileServicePeer  # generates the service code on first use

        return FileServicePeer(certfile=certfile, keyfile=keyfile)
    from servers.file_service_process import FileServiceProcess

    return FileServiceProcess(python, certfile, keyfile, str(tls_files.ca_file) if tls_files else None)


@pytest.fixture
def file_service():
    with _file_service() as peer:
        yield peer


@pytest.fixture
def file_service_tls(tls_files):
    with _file_service(tls_files) as peer:
        yield peer
