"""A fake control-plane server that keeps workspaces, runs, calls, attempts and
inference endpoints in memory.

Routes below the base path:
  POST v1/workspaces:ensure                              ensure a workspace by name
  POST|GET workspace/{ws}/runs                           create, list runs
  POST|GET workspace/{ws}/inference-endpoints            create, list endpoints
  GET|DELETE workspace/{ws}/inference-endpoints/{id}     read, delete an endpoint
  POST|GET v1/{run}/calls, v1/{call}/attempts            create, list (calls by caller)
  POST v1/{name}:cancel, v1/runs/{id}/cancel             cancel a call or a run
  POST v1/{attempt}:claim, v1/{attempt}:complete         claim, complete an attempt
  GET v1/{name}                                          read a run, call or attempt
Lists are paged by page_size and page_token and answer nextPageToken. Ids are
UUIDs counted up from 1, so tests can predict them. The control path
GET /__control/state answers the stored records and, by collection, the names of its
members in order. Run as `python -m servers.control_plane_server` to serve from a process.
"""

from __future__ import annotations

import re
import uuid

from servers.recording import RecordedRequest, RecordingServer, Reply, json_page, serve_from_command_line

# (method, path pattern) -> name of the handler method; tried in order.
ROUTES = [
    ("POST", r"v1/workspaces:ensure", "_ensure"),
    ("POST", r"workspace/(?P<ws>[^/]*)/runs", "_create_run"),
    ("GET", r"workspace/(?P<ws>[^/]*)/runs", "_list_runs"),
    ("POST", r"workspace/(?P<ws>[^/]*)/inference-endpoints", "_create_endpoint"),
    ("GET", r"workspace/(?P<ws>[^/]*)/inference-endpoints", "_list_endpoints"),
    ("GET", r"workspace/(?P<ws>[^/]*)/inference-endpoints/(?P<uid>[^/]*)", "_get_endpoint"),
    ("DELETE", r"workspace/(?P<ws>[^/]*)/inference-endpoints/(?P<uid>[^/]*)", "_delete_endpoint"),
    ("POST", r"v1/runs/(?P<uid>[^/]*)/cancel", "_cancel_run"),
    ("POST", r"v1/(?P<parent>.*)/calls", "_create_call"),
    ("GET", r"v1/(?P<parent>.*)/calls", "_list_calls"),
    ("POST", r"v1/(?P<parent>.*)/attempts", "_create_attempt"),
    ("GET", r"v1/(?P<parent>.*)/attempts", "_list_attempts"),
    ("POST", r"v1/(?P<name>.*):(?P<verb>cancel|claim|complete)", "_act"),
    ("GET", r"v1/(?P<name>.*)", "_get"),
]


def error(status: int, code: str, message: str) -> Reply:
    return Reply.json({"code": code, "message": message}, status)


class ControlPlaneServer(RecordingServer):
    """`workspaces` maps names to records; `records` maps resource names (runs/…,
    runs/…/calls/…, …/attempts/…) and endpoint paths to records; `collections` maps a
    collection path (workspace/{ws}/runs, runs/{r}/calls, …) to its member names in order."""

    def __init__(self, base_path: str = "/", port: int = 0, default_page_size: int = 100):
        super().__init__(base_path, port)
        self.default_page_size = default_page_size
        self.workspaces: dict[str, dict] = {}
        self.records: dict[str, dict] = {}
        self.collections: dict[str, list[str]] = {}
        self._last_id = 0

    def new_id(self) -> str:
        self._last_id += 1
        return str(uuid.UUID(int=self._last_id))

    def add(self, collection: str, name: str, record: dict) -> dict:
        self.records[name] = record
        self.collections.setdefault(collection, []).append(name)
        return record

    def control(self, name: str, spec: dict) -> Reply:
        if name == "state":
            with self._lock:
                return Reply.json({"records": self.records, "collections": self.collections})
        return super().control(name, spec)

    def handle(self, request: RecordedRequest, path: str) -> Reply:
        for method, pattern, handler in ROUTES:
            match = re.fullmatch(pattern, path)
            if method == request.method and match:
                return getattr(self, handler)(request, **match.groupdict())
        return super().handle(request, path)

    # Workspaces, runs and inference endpoints --------------------------------------

    def _ensure(self, request: RecordedRequest) -> Reply:
        name = request.json().get("name", "")
        if name not in self.workspaces:
            self.workspaces[name] = {"name": name, "id": self.new_id(), "state": "STATE_ACTIVE"}
        return Reply.json(self.workspaces[name])

    def _workspace_known(self, ws: str) -> bool:
        return any(workspace["id"] == ws for workspace in self.workspaces.values())

    def _create_run(self, request: RecordedRequest, ws: str) -> Reply:
        if not self._workspace_known(ws):
            return error(404, "NOT_FOUND", f"workspace {ws} does not exist")
        uid = self.new_id()
        run = {"name": f"runs/{uid}", "uid": uid, "state": "STATE_RECEIVED"}
        return Reply.json(self.add(f"workspace/{ws}/runs", run["name"], run))

    def _list_runs(self, request: RecordedRequest, ws: str) -> Reply:
        return self._page(request, f"workspace/{ws}/runs", "runs")

    def _cancel_run(self, request: RecordedRequest, uid: str) -> Reply:
        return self._set_state(f"runs/{uid}", {"state": "STATE_CANCELLED"})

    def _create_endpoint(self, request: RecordedRequest, ws: str) -> Reply:
        if not self._workspace_known(ws):
            return error(404, "NOT_FOUND", f"workspace {ws} does not exist")
        body = request.json()
        endpoint_id = self.new_id()
        endpoint = {key: body[key] for key in ("displayName", "description", "spec") if key in body}
        endpoint.update(name=endpoint_id, status="INFERENCE_ENDPOINT_STATUS_PENDING")
        collection = f"workspace/{ws}/inference-endpoints"
        return Reply.json(self.add(collection, f"{collection}/{endpoint_id}", endpoint))

    def _list_endpoints(self, request: RecordedRequest, ws: str) -> Reply:
        return self._page(request, f"workspace/{ws}/inference-endpoints", "inferenceEndpoints")

    def _get_endpoint(self, request: RecordedRequest, ws: str, uid: str) -> Reply:
        return self._get(request, f"workspace/{ws}/inference-endpoints/{uid}")

    def _delete_endpoint(self, request: RecordedRequest, ws: str, uid: str) -> Reply:
        name = f"workspace/{ws}/inference-endpoints/{uid}"
        if name not in self.records:
            return error(404, "NOT_FOUND", f"{name} does not exist")
        del self.records[name]
        self.collections[f"workspace/{ws}/inference-endpoints"].remove(name)
        return Reply(204)

    # Calls and attempts -------------------------------------------------------------

    def _create_call(self, request: RecordedRequest, parent: str) -> Reply:
        if parent not in self.records:
            return error(404, "NOT_FOUND", f"{parent} does not exist")
        call = dict(request.json().get("call") or {})
        name = f"{parent}/calls/{self.new_id()}"
        call.update(name=name, run=parent, state="STATE_AVAILABLE")
        return Reply.json(self.add(f"{parent}/calls", name, call))

    def _list_calls(self, request: RecordedRequest, parent: str) -> Reply:
        caller = dict(request.query_pairs).get("caller")
        return self._page(
            request, f"{parent}/calls", "calls", lambda call: caller is None or call.get("caller") == caller
        )

    def _create_attempt(self, request: RecordedRequest, parent: str) -> Reply:
        call = self.records.get(parent)
        if call is None:
            return error(404, "NOT_FOUND", f"{parent} does not exist")
        number = call.get("attemptCount", 0) + 1
        attempt = dict(request.json().get("attempt") or {})
        name = f"{parent}/attempts/{number}"
        attempt.update(name=name, call=parent, number=number, state="STATE_AVAILABLE")
        call.update(attemptCount=number, latestAttempt=name)
        return Reply.json(self.add(f"{parent}/attempts", name, attempt))

    def _list_attempts(self, request: RecordedRequest, parent: str) -> Reply:
        return self._page(request, f"{parent}/attempts", "attempts")

    def _act(self, request: RecordedRequest, name: str, verb: str) -> Reply:
        body = request.json()
        if verb == "cancel":
            return self._set_state(name, {"state": "STATE_CANCELLED"})
        if verb == "claim":
            return self._set_state(name, {"state": "STATE_CLAIMED", "invocationId": body.get("invocationId", "")})
        if "error" in body:
            return self._set_state(name, {"state": "STATE_FAILED", "error": body["error"]})
        return self._set_state(name, {"state": "STATE_COMPLETED", "output": body.get("output") or {}})

    # Shared ----------------------------------------------------------------------------

    def _get(self, request: RecordedRequest, name: str) -> Reply:
        if name not in self.records:
            return error(404, "NOT_FOUND", f"{name} does not exist")
        return Reply.json(self.records[name])

    def _set_state(self, name: str, changes: dict) -> Reply:
        if name not in self.records:
            return error(404, "NOT_FOUND", f"{name} does not exist")
        self.records[name].update(changes)
        return Reply.json(self.records[name])

    def _page(self, request: RecordedRequest, collection: str, items_key: str, keep=lambda record: True) -> Reply:
        query = dict(request.query_pairs)
        records = [self.records[name] for name in self.collections.get(collection, [])]
        try:
            return json_page(
                [record for record in records if keep(record)],
                query,
                "page_size",
                self.default_page_size,
                items_key,
                "nextPageToken",
            )
        except ValueError:
            return error(400, "INVALID_ARGUMENT", "bad page_token or page_size")


def main() -> None:
    serve_from_command_line(__doc__, ControlPlaneServer, "/")


if __name__ == "__main__":
    main()
