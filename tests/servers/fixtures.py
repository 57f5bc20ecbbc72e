"""pytest fixtures that start each test server on a free port and stop it afterwards."""

from __future__ import annotations

import pytest

from servers.control_plane_server import ControlPlaneServer
from servers.scripted_http_server import ScriptedServer
from servers.tls import TlsFiles, make_tls_files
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


@pytest.fixture(scope="session")
def tls_files(tmp_path_factory) -> TlsFiles:
    return make_tls_files(tmp_path_factory.mktemp("tls"))


@pytest.fixture
def file_service():
    from servers.file_service import FileServicePeer  # generates the service code on first use

    with FileServicePeer() as peer:
        yield peer


@pytest.fixture
def file_service_tls(tls_files):
    from servers.file_service import FileServicePeer

    with FileServicePeer(certfile=str(tls_files.cert_file), keyfile=str(tls_files.key_file)) as peer:
        yield peer
