import pytest

from servers.control_plane_server import ControlPlaneServer
from servers.fetch import fetch
from servers.process import ServerProcess
from servers.recording import Reply

WORKSPACE_ID = "00000000-0000-0000-0000-000000000001"


@pytest.fixture
def workspace(control_plane_server):
    """The server with the workspace "workspaces/default" ensured; yields its base URL."""
    reply = fetch(control_plane_server.url + "v1/workspaces:ensure", "POST", {"name": "workspaces/default"})
    assert reply.json() == {"name": "workspaces/default", "id": WORKSPACE_ID, "state": "STATE_ACTIVE"}
    return control_plane_server.url


def test_ensure_records_the_request_and_keeps_one_id_per_name(control_plane_server):
    url = control_plane_server.url + "v1/workspaces:ensure"
    first = fetch(url, "POST", b'{"name":"w"}', {"content-type": "application/json", "authorization": "Bearer k"})
    again = fetch(url, "POST", {"name": "w"})
    other = fetch(url, "POST", b"{}")

    assert first.json()["id"] == again.json()["id"] != other.json()["id"]
    request = control_plane_server.requests[0]
    assert (request.method, request.target, request.body) == ("POST", "/v1/workspaces:ensure", b'{"name":"w"}')
    assert request.header("authorization") == "Bearer k"


def test_runs_calls_and_attempts_move_through_their_states(workspace):
    run = fetch(workspace + f"workspace/{WORKSPACE_ID}/runs", "POST", {"workspaceId": WORKSPACE_ID}).json()
    assert run["name"] == f"runs/{run['uid']}"
    assert fetch(workspace + f"v1/runs/{run['uid']}").json() == run

    call = fetch(workspace + f"v1/{run['name']}/calls", "POST", {"run": run["name"], "call": {"caller": "me"}}).json()
    assert call["name"].startswith(run["name"] + "/calls/")
    assert (call["run"], call["caller"], call["state"]) == (run["name"], "me", "STATE_AVAILABLE")

    attempt = fetch(workspace + f"v1/{call['name']}/attempts", "POST", {"call": call["name"], "attempt": {}}).json()
    assert (attempt["name"], attempt["number"]) == (call["name"] + "/attempts/1", 1)
    claimed = fetch(workspace + f"v1/{attempt['name']}:claim", "POST", {"name": attempt["name"], "invocationId": "i"})
    assert (claimed.json()["state"], claimed.json()["invocationId"]) == ("STATE_CLAIMED", "i")
    done = fetch(workspace + f"v1/{attempt['name']}:complete", "POST", {"name": attempt["name"], "error": "boom"})
    assert (done.json()["state"], done.json()["error"]) == ("STATE_FAILED", "boom")
    assert fetch(workspace + f"v1/{call['name']}").json()["latestAttempt"] == attempt["name"]

    assert (
        fetch(workspace + f"v1/{call['name']}:cancel", "POST", {"name": call["name"]}).json()["state"]
        == "STATE_CANCELLED"
    )
    assert (
        fetch(workspace + f"v1/runs/{run['uid']}/cancel", "POST", {"id": run["uid"]}).json()["state"]
        == "STATE_CANCELLED"
    )
    assert fetch(workspace + "v1/runs/nope").status == 404


def test_lists_page_by_page_size_and_token(workspace):
    runs = [fetch(workspace + f"workspace/{WORKSPACE_ID}/runs", "POST", {}).json() for _ in range(3)]
    first = fetch(workspace + f"workspace/{WORKSPACE_ID}/runs?page_size=2").json()
    assert first == {"runs": runs[:2], "nextPageToken": "2"}
    assert fetch(workspace + f"workspace/{WORKSPACE_ID}/runs?page_size=2&page_token=2").json() == {"runs": runs[2:]}

    parent = runs[0]["name"]
    for caller in ("a", "b", "a"):
        fetch(workspace + f"v1/{parent}/calls", "POST", {"call": {"caller": caller}})
    assert [call["caller"] for call in fetch(workspace + f"v1/{parent}/calls?caller=a").json()["calls"]] == ["a", "a"]
    assert fetch(workspace + f"v1/{parent}/calls/x/attempts").json() == {"attempts": []}


def test_inference_endpoints_are_created_listed_read_and_deleted(workspace):
    collection = workspace + f"workspace/{WORKSPACE_ID}/inference-endpoints"
    body = {"workspaceId": WORKSPACE_ID, "displayName": "d", "description": "x", "spec": {}}
    endpoint = fetch(collection, "POST", body).json()
    assert endpoint["displayName"] == "d"
    assert endpoint["status"] == "INFERENCE_ENDPOINT_STATUS_PENDING"

    assert fetch(collection).json() == {"inferenceEndpoints": [endpoint]}
    assert fetch(f"{collection}/{endpoint['name']}").json() == endpoint
    assert fetch(f"{collection}/{endpoint['name']}", "DELETE").status == 204
    assert fetch(f"{collection}/{endpoint['name']}").status == 404
    assert fetch(collection).json() == {"inferenceEndpoints": []}
    unknown = workspace + "workspace/00000000-0000-0000-0000-0000000000ff/inference-endpoints"
    assert fetch(unknown, "POST", body).status == 404


def test_scripted_replies_override_the_fake(control_plane_server):
    control_plane_server.script(Reply.json({"name": "w"}), "POST", "v1/workspaces:ensure")
    control_plane_server.script(Reply.text(b"[]\r\nx", 200, "application/json"), path="v1/runs/r1")

    assert fetch(control_plane_server.url + "v1/workspaces:ensure", "POST", {"name": "w"}).json() == {"name": "w"}
    assert fetch(control_plane_server.url + "v1/runs/r1").body == b"[]\r\nx"
    assert fetch(control_plane_server.url + "v1/runs/r1").status == 404


def test_serves_under_a_base_path_and_as_a_process():
    with ControlPlaneServer(base_path="/api") as server:
        reply = fetch(server.url + "v1/workspaces:ensure", "POST", {"name": "w"})
        assert reply.status == 200
        assert server.last_request.target == "/api/v1/workspaces:ensure"

    with ServerProcess("control_plane_server") as process:
        assert fetch(f"http://127.0.0.1:{process.port}/v1/workspaces:ensure", "POST", {"name": "w"}).status == 200
    assert process.process.returncode == 0
