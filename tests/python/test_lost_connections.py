"""A kept-alive connection that the server resets after reading a request, before any byte of
the reply: every client retries through its retry loop alone, each attempt counted and waited for,
never sent again at once by the HTTP client."""

import json

import pytest

import bramblecrest_control_plane_client_py as cp
import file_service_client_py as fs
import uc_client_py as uc

RESET = {"action": "reset"}
JSON_OK = {"headers": [["content-type", "application/json"]], "body": "{}"}
WORKSPACE = {
    "headers": [["content-type", "application/json"]],
    "body": json.dumps({"name": "workspaces/default", "id": "00000000-0000-0000-0000-000000000001"}),
}


def catalog(url):
    client = uc.UnityCatalogClient(url)
    return lambda: client.get_model_version("c.s.m", 1), JSON_OK, uc.GenericError


def file_service(url):
    client = fs.FileServiceClient(url)
    return lambda: client.delete_file("f"), {"headers": [["content-type", "application/proto"]]}, fs.FileServiceError


def control_plane(url):
    client = cp.BrambleCrestClient(url)  # its workspace request leaves a kept-alive connection
    return lambda: client.get_run("r"), JSON_OK, cp.ControlPlaneError


CLIENTS = [catalog, file_service, control_plane]


def kept_alive_call(server, client):
    """A call of `client` and its successful reply, after a first call that left a kept-alive connection."""
    server.set_script([WORKSPACE if client is control_plane else JSON_OK])
    call, success, error = client(server.url)
    if client is not control_plane:
        server.set_script([success])
        call()
    return call, success, error


@pytest.mark.parametrize("client", CLIENTS)
def test_one_reset_is_retried_after_the_first_wait_over_a_new_connection(scripted_server, client):
    call, success, _ = kept_alive_call(scripted_server, client)
    sent = len(scripted_server.requests)
    scripted_server.set_script([RESET, success])
    call()
    assert len(scripted_server.requests) == sent + 2
    kept_alive, lost, retried = scripted_server.requests[sent - 1 :]
    assert lost.connection == kept_alive.connection
    assert retried.connection == lost.connection + 1
    assert retried.received_at - lost.received_at >= 0.1


@pytest.mark.parametrize("client", CLIENTS)
def test_resets_on_every_request_end_after_ten_retries(scripted_server, client):
    call, _, error = kept_alive_call(scripted_server, client)
    sent = len(scripted_server.requests)
    scripted_server.set_script([RESET])
    with pytest.raises(error) as raised:
        call()
    assert len(scripted_server.requests) - sent == 11
    assert "Error after 10 retries in " in str(raised.value)
    assert ": Failure when receiving data from the peer: Recv failure: Connection reset by peer" in str(raised.value)
