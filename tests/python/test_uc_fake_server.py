import http.client

import pytest

from servers.fetch import fetch
from servers.process import ServerProcess
from servers.recording import Reply
from servers.uc_server import UcServer


def test_records_the_exact_request(uc_server):
    body = b'{"name":"main","comment":"c","properties":{"k":"v"}}'
    reply = fetch(
        uc_server.url + "catalogs",
        "POST",
        body,
        {"Content-Type": "application/json", "Authorization": "Bearer t"},
    )

    assert reply.status == 200
    assert reply.json() == {"name": "main", "comment": "c", "properties": {"k": "v"}}
    request = uc_server.last_request
    assert (request.method, request.target, request.body) == ("POST", "/api/2.1/unity-catalog/catalogs", body)
    assert request.header("content-type") == "application/json"
    assert request.header("AUTHORIZATION") == "Bearer t"
    assert ("Authorization", "Bearer t") in request.headers
    assert request.header_names() == ["host", "accept-encoding", "content-length", "content-type", "authorization"]


def test_creates_reads_updates_renames_and_deletes(uc_server):
    url = uc_server.url
    fetch(url + "catalogs", "POST", {"name": "main"})
    created = fetch(url + "schemas", "POST", {"name": "s", "catalog_name": "main"}).json()
    assert created["full_name"] == "main.s"
    assert fetch(url + "schemas/main.s").json() == created

    updated = fetch(url + "schemas/main.s", "PATCH", {"full_name": "main.s", "comment": "x", "new_name": "t"})
    assert updated.json() == {"name": "t", "catalog_name": "main", "full_name": "main.t", "comment": "x"}
    missing = fetch(url + "schemas/main.s")
    assert missing.status == 404
    assert missing.json() == {"error_code": "RESOURCE_NOT_FOUND", "message": "schemas 'main.s' does not exist."}

    assert fetch(url + "schemas/main.t", "DELETE").status == 200
    assert fetch(url + "schemas/main.t").status == 404
    assert fetch(url + "catalogs", "POST", {"name": "main"}).json()["error_code"] == "RESOURCE_ALREADY_EXISTS"


def test_unwraps_a_record_body_and_decodes_one_segment_names(uc_server):
    info = {"name": "f", "catalog_name": "c", "schema_name": "s", "data_type": "INT"}
    assert fetch(uc_server.url + "functions", "POST", {"function_info": info}).json()["full_name"] == "c.s.f"
    fetch(uc_server.url + "catalogs", "POST", {"name": "a/b?c %"})

    assert fetch(uc_server.url + "catalogs/a%2Fb%3Fc%20%25").json()["name"] == "a/b?c %"
    assert uc_server.last_request.path == "/api/2.1/unity-catalog/catalogs/a%2Fb%3Fc%20%25"
    assert fetch(uc_server.url + "catalogs/").status == 404

    uc_server.add("tables", {"name": "t", "catalog_name": "c", "schema_name": "s"})
    assert fetch(uc_server.url + "tables/c.s.t/exists").json() == {"table_exists": True}
    assert fetch(uc_server.url + "tables/c.s.u/exists").json() == {"table_exists": False}


def test_lists_in_pages_filtered_by_the_query(uc_server):
    for catalog, name in [("c1", "a"), ("c2", "b"), ("c1", "c"), ("c1", "d")]:
        uc_server.add("schemas", {"name": name, "catalog_name": catalog})

    first = fetch(uc_server.url + "schemas?catalog_name=c1&max_results=2").json()
    assert [schema["name"] for schema in first["schemas"]] == ["a", "c"]
    second = fetch(
        uc_server.url + f"schemas?catalog_name=c1&max_results=2&page_token={first['next_page_token']}"
    ).json()
    assert [schema["name"] for schema in second["schemas"]] == ["d"]
    assert "next_page_token" not in second
    assert uc_server.last_request.query_pairs == [("catalog_name", "c1"), ("max_results", "2"), ("page_token", "2")]

    everything = fetch(uc_server.url + "models").json()
    assert everything == {"registered_models": []}
    assert fetch(uc_server.url + "schemas?page_token=x").status == 400
    assert fetch(uc_server.url + "schemas", "POST", b"{").json()["error_code"] == "INVALID_PARAMETER_VALUE"
    assert fetch(uc_server.url + "schemas", "POST", []).status == 400


def test_scripted_replies_come_first_in_order(uc_server):
    uc_server.script(Reply.error(503, "TEMPORARILY_UNAVAILABLE", "later"), "GET", "catalogs", times=2)
    uc_server.script(Reply(204), path="tables/t/exists", times=None)
    uc_server.script(Reply.text("<html>", 200, "text/html"))

    replies = [fetch(uc_server.url + "catalogs") for _ in range(4)]
    assert [(reply.status, reply.body) for reply in replies] == [
        (503, b'{"error_code":"TEMPORARILY_UNAVAILABLE","message":"later"}'),
        (503, b'{"error_code":"TEMPORARILY_UNAVAILABLE","message":"later"}'),
        (200, b"<html>"),
        (200, b'{"catalogs":[]}'),
    ]
    assert [fetch(uc_server.url + "tables/t/exists", method).status for method in ("GET", "DELETE")] == [204, 204]
    assert len(uc_server.requests) == 6

    uc_server.script(Reply.dropped())
    with pytest.raises(http.client.RemoteDisconnected):
        fetch(uc_server.url + "catalogs")
    uc_server.clear()
    assert uc_server.requests == []


def test_serves_outside_its_base_path_only_errors(uc_server):
    reply = fetch(f"http://127.0.0.1:{uc_server.port}/catalogs")
    assert reply.status == 404
    assert uc_server.last_request.target == "/catalogs"


def test_two_servers_take_different_free_ports_and_stop():
    with UcServer(base_path="/uc") as first, UcServer() as second:
        assert first.port != second.port
        assert first.url == f"http://127.0.0.1:{first.port}/uc/"
        port = first.port
    with pytest.raises(ConnectionRefusedError):
        fetch(f"http://127.0.0.1:{port}/uc/catalogs")


def test_runs_as_a_process_driven_through_its_control_paths():
    with ServerProcess("uc_server", "--base-path", "/x/") as server:
        base = f"http://127.0.0.1:{server.port}"
        script = {"method": "GET", "path": "catalogs", "status": 500, "headers": [["x-a", "1"]], "body": "down"}
        assert fetch(base + "/__control/script", "POST", script).status == 200
        failed = fetch(base + "/x/catalogs?max_results=1", headers={"authorization": "Bearer t"})
        assert (failed.status, failed.body, ("x-a", "1") in failed.headers) == (500, b"down", True)
        assert fetch(base + "/x/catalogs", "POST", {"name": "c"}).status == 200

        recorded = fetch(base + "/__control/requests").json()
        assert [(r["method"], r["target"], r["body_hex"]) for r in recorded] == [
            ("GET", "/x/catalogs?max_results=1", ""),
            ("POST", "/x/catalogs", b'{"name":"c"}'.hex()),
        ]
        assert ["authorization", "Bearer t"] in recorded[0]["headers"]
        fetch(base + "/__control/clear", "POST")
        assert fetch(base + "/__control/requests").json() == []
    assert server.process.returncode == 0


def test_scripted_replies_from_their_json_form(uc_server):
    uc_server.control("script", {"json": [1], "status": 201, "times": 2})
    uc_server.control("script", {"body_hex": "00ff", "headers": [["Content-Length", "2"]]})
    replies = [fetch(uc_server.url + "a") for _ in range(3)]
    assert [(reply.status, reply.body) for reply in replies] == [(201, b"[1]"), (201, b"[1]"), (200, b"\x00\xff")]
    assert [name.lower() for name, _ in replies[2].headers].count("content-length") == 1
    uc_server.control("script", {"status": 204, "times": None})
    uc_server.clear()
    uc_server.control("script", {"disconnect": True})
    with pytest.raises(http.client.RemoteDisconnected):
        fetch(uc_server.url + "a")
