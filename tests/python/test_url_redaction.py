"""A password in a URL's user information never shows in an error: every module's failing
calls show it as [REDACTED], with the user name and the rest of the URL unchanged."""

import socket

import bramblecrest_control_plane_client_py as cp
import file_service_client_py as fs
import pytest
import uc_client_py as uc

# Each module's call that reaches the server behind `base_url`, and the error it raises.
CALLS = {
    "file service": (lambda base_url: fs.FileServiceClient(base_url).get_file_metadata("f"), fs.FileServiceError),
    "catalog": (lambda base_url: uc.UnityCatalogClient(base_url).list_catalogs(), uc.UnityCatalogError),
    "control plane": (
        lambda base_url: cp.BrambleCrestClient(base_url, token="t", workspace="workspaces/w"),
        cp.ControlPlaneError,
    ),
}


@pytest.fixture
def refusing_port():
    """A port bound on 127.0.0.1 that does not listen: connections to it are refused."""
    with socket.socket() as bound:
        bound.bind(("127.0.0.1", 0))
        yield bound.getsockname()[1]


def failure_text(module, base_url):
    call, error_class = CALLS[module]
    with pytest.raises(error_class) as raised:
        call(base_url)
    return f"{raised.value}\n{raised.value!r}"


def assert_redacted(text, port, what):
    assert "secret" not in text
    assert f"{what} for url (http://alice:[REDACTED]@127.0.0.1:{port}/" in text, text


@pytest.mark.parametrize("module", CALLS)
def test_a_refused_connection_once_the_retries_are_spent(module, refusing_port):
    text = failure_text(module, f"http://alice:secret@127.0.0.1:{refusing_port}/")
    assert "Error after 10 retries" in text
    assert_redacted(text, refusing_port, "error connecting")


@pytest.mark.parametrize("module", CALLS)
def test_error_replies(module, scripted_server):
    base_url = f"http://alice:secret@127.0.0.1:{scripted_server.port}/"
    scripted_server.set_script([{"status": 503}])
    assert_redacted(failure_text(module, base_url), scripted_server.port, "HTTP server error 503 Service Unavailable")
    scripted_server.set_script([{"status": 302, "headers": [["Location", "/again"]]}])
    assert_redacted(failure_text(module, base_url), scripted_server.port, "error following a redirect")
    scripted_server.set_script([{"status": 404, "body": "gone"}])
    assert "secret" not in failure_text(module, base_url)


@pytest.mark.parametrize(
    ("url", "shown"),
    [
        ("uc://alice:secret@host/Tables/c/s/t", "`uc://alice:[REDACTED]@host/Tables/c/s/t`"),
        ("uc://alice:secret@ho st/Tables/c/s/t", "`uc://alice:[REDACTED]@ho st/Tables/c/s/t`"),
    ],
)
def test_parse_uc_url_errors(url, shown):
    with pytest.raises(uc.UnityCatalogError) as raised:
        uc.parse_uc_url(url)
    assert shown in str(raised.value) and "secret" not in str(raised.value)
