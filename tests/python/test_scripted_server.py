"""The scripted HTTP server plays its script in order and records what it receives."""

import http.client

import pytest


def exchange(server, method="GET", target="/", body=None, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", server.port)
    connection.request(method, target, body=body, headers=headers or {})
    reply = connection.getresponse()
    return reply.status, dict(reply.getheaders()), reply.read()


def test_replies_follow_the_script_and_repeat_the_last(scripted_server):
    scripted_server.set_script(
        [{"status": 503, "times": 2}, {"status": 302, "headers": [["Location", "/next"]]}, {"status": 200, "body": "ok"}]
    )
    statuses = [exchange(scripted_server)[0] for _ in range(5)]
    assert statuses == [503, 503, 302, 200, 200]


def test_requests_are_recorded_with_raw_target_headers_and_body(scripted_server):
    exchange(scripted_server, "POST", "/a%20b?x=1", body=b"{}", headers={"Authorization": "Bearer t"})
    request = scripted_server.requests[-1]
    assert (request.method, request.target, request.body) == ("POST", "/a%20b?x=1", b"{}")
    assert request.header("authorization") == "Bearer t"


@pytest.mark.parametrize("action", ["reset", "reset_in_head", "cut", "reset_after_head"])
def test_broken_replies_fail_on_the_client(scripted_server, action):
    scripted_server.set_script([{"status": 200, "body": "0123456789", "action": action}])
    with pytest.raises((http.client.HTTPException, ConnectionError)):
        exchange(scripted_server)
