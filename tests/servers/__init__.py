"""Test servers, each on 127.0.0.1 at a free port, recording every request.

- `uc_server.UcServer`: Unity Catalog REST fake (resources in memory, paged lists,
  temporary credentials).
- `control_plane_server.ControlPlaneServer`: control-plane fake (workspaces, runs,
  calls, attempts, inference endpoints in memory, paged lists).
- `file_service.FileServicePeer`: the file service over Connect, HTTP/1.1 and HTTP/2,
  with scripted faults.
- `scripted_http_server.ScriptedServer`: HTTP/1.1 replies played from a script (status
  sequences, bodies, redirects, a reset connection, a reply cut short).
- `h2_server` (hypercorn over TLS, h2 by ALPN) and `forward_proxy`: real peers for the
  transport's tests, run as processes.

In pytest: the fixtures of `servers.fixtures` (uc_server, control_plane_server,
file_service, file_service_tls, tls_files, scripted_server), or `with UcServer() as server:`; a
server's `requests` and `last_request` give what it received, `script` (the JSON
fakes: a reply, or a fault such as a delay, a reset or a body cut short, for the
requests that match) and `fail` (the file service) set what it answers next. From
another process: `python -m servers.<module> --stop-on-eof` (the JSON fakes also take
`--page-size`) with tests/ on PYTHONPATH prints "PORT <n>" and serves the control paths
described in `servers.recording`; `servers.process.ServerProcess` does this for Python
tests.
"""
