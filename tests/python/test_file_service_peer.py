import http.client
import struct

import pytest

pytest.importorskip("connectrpc")
pyqwest = pytest.importorskip("pyqwest")

from connectrpc.code import Code  # noqa: E402
from connectrpc.errors import ConnectError  # noqa: E402

from servers.fetch import fetch  # noqa: E402
from servers.file_service import Canned, CutShort, Oversized, RpcFault, connect, pb  # noqa: E402
from servers.process import ServerProcess  # noqa: E402

SERVICE = "/bramblecrest.filesystem.v1.FilesService/"
LIMIT = 4 * 1024 * 1024


def client_for(url: str, version=None, ca_file=None):
    transport = pyqwest.SyncHTTPTransport(http_version=version, tls_ca_cert=ca_file.read_bytes() if ca_file else None)
    return connect.FilesServiceClientSync(
        url.rstrip("/"),
        send_compression=None,
        read_max_bytes=LIMIT,
        http_client=pyqwest.SyncClient(transport),
    )


@pytest.fixture(params=["HTTP/1.1", "HTTP/2"])
def peer_and_client(request, file_service):
    version = pyqwest.HTTPVersion.HTTP2 if request.param == "HTTP/2" else pyqwest.HTTPVersion.HTTP1
    file_service.chunk_size = 4
    return file_service, client_for(file_service.url, version), request.param


def envelope(message) -> bytes:
    payload = message.SerializeToString()
    return struct.pack(">BI", 0, len(payload)) + payload


def test_every_method_against_the_in_memory_file_system(peer_and_client):
    peer, client, version = peer_and_client
    uploaded = client.upload_file(
        iter(
            [
                pb.UploadFileRequest(path="d/a.txt", content_type="text/plain"),
                pb.UploadFileRequest(chunk=b"hello world"),
            ]
        )
    )
    assert (uploaded.path, uploaded.file_size) == ("/d/a.txt", 11)
    upload = peer.last_request
    assert (upload.method, upload.target, upload.http_version) == ("POST", SERVICE + "UploadFile", version)
    assert upload.header("content-type") == "application/connect+proto"
    assert upload.body == envelope(pb.UploadFileRequest(path="d/a.txt", content_type="text/plain")) + envelope(
        pb.UploadFileRequest(chunk=b"hello world")
    )

    chunks = client.download_file(pb.DownloadFileRequest(path="/d/a.txt", offset=1, length=9))
    assert [message.chunk for message in chunks] == [b"ello", b" wor", b"l"]
    metadata = client.get_file_metadata(pb.GetFileMetadataRequest(path="d/a.txt"))
    assert (metadata.content_type, metadata.etag, metadata.content_sha256[:8]) == (
        "text/plain",
        uploaded.etag,
        "b94d27b9",
    )
    assert peer.last_request.body == b"\x0a\x07d/a.txt"

    client.create_directory(pb.CreateDirectoryRequest(path="d/e"))
    listed = client.list_directory_contents(pb.ListDirectoryContentsRequest(path="d", max_results=1))
    assert ([entry.path for entry in listed.contents], listed.next_page_token) == (["/d/a.txt"], "1")
    listed = client.list_directory_contents(pb.ListDirectoryContentsRequest(path="d", page_token="1"))
    assert [(entry.path, entry.is_directory) for entry in listed.contents] == [("/d/e", True)]
    assert not listed.HasField("next_page_token")
    streamed = client.list_directory_stream(pb.ListDirectoryStreamRequest(path="/", recursive=True))
    assert [entry.path for entry in streamed] == ["/d", "/d/a.txt", "/d/e"]
    assert client.get_directory_metadata(pb.GetDirectoryMetadataRequest(path="d")).path == "/d"

    with pytest.raises(ConnectError) as not_empty:
        client.delete_directory(pb.DeleteDirectoryRequest(path="d"))
    assert not_empty.value.code == Code.FAILED_PRECONDITION
    client.delete_file(pb.DeleteFileRequest(path="d/a.txt"))
    client.delete_directory(pb.DeleteDirectoryRequest(path="d/e"))
    with pytest.raises(ConnectError) as missing:
        list(client.download_file(pb.DownloadFileRequest(path="d/a.txt")))
    assert missing.value.code == Code.NOT_FOUND


def test_upload_conditions(file_service):
    client = client_for(file_service.url)
    first = client.upload_file(iter([pb.UploadFileRequest(path="f", chunk=b"1")]))
    cases = [
        (pb.UploadFileRequest(path="f", if_not_exists=True), Code.ALREADY_EXISTS),
        (pb.UploadFileRequest(path="f", if_etag="other"), Code.FAILED_PRECONDITION),
        (pb.UploadFileRequest(path="f", chunk=b"2", content_sha256="0" * 64), Code.INVALID_ARGUMENT),
        (pb.UploadFileRequest(chunk=b"2"), Code.INVALID_ARGUMENT),
        (pb.UploadFileRequest(path="/"), Code.FAILED_PRECONDITION),
    ]
    for request, code in cases:
        with pytest.raises(ConnectError) as failed:
            client.upload_file(iter([request]))
        assert failed.value.code == code
    replaced = client.upload_file(iter([pb.UploadFileRequest(path="f", chunk=b"2", if_etag=first.etag)]))
    assert replaced.etag != first.etag


def test_scripted_errors_in_a_unary_reply_and_in_the_end_of_stream(peer_and_client):
    peer, client, _ = peer_and_client
    client.upload_file(iter([pb.UploadFileRequest(path="f", chunk=b"0123456789")]))

    peer.fail("DownloadFile", RpcFault("not_found", "gone", after=2))
    received = []
    with pytest.raises(ConnectError) as in_stream:
        received.extend(message.chunk for message in client.download_file(pb.DownloadFileRequest(path="f")))
    assert (in_stream.value.code, in_stream.value.message, received) == (Code.NOT_FOUND, "gone", [b"0123", b"4567"])

    peer.fail("UploadFile", RpcFault("data_loss", "lost"))
    with pytest.raises(ConnectError) as upload:
        client.upload_file(iter([pb.UploadFileRequest(path="g")]))
    assert upload.value.code == Code.DATA_LOSS

    peer.fail("GetFileMetadata", RpcFault("permission_denied", "no"))
    with pytest.raises(ConnectError) as unary:
        client.get_file_metadata(pb.GetFileMetadataRequest(path="f"))
    assert (unary.value.code, unary.value.message) == (Code.PERMISSION_DENIED, "no")
    assert client.get_file_metadata(pb.GetFileMetadataRequest(path="f")).file_size == 10


@pytest.mark.parametrize("method", ["DownloadFile", "GetFileMetadata", "DeleteFile"])
def test_scripted_messages_at_and_above_the_size_limit(file_service, method):
    client = client_for(file_service.url)
    client.upload_file(iter([pb.UploadFileRequest(path="f")]))
    call = {
        "DownloadFile": lambda: list(client.download_file(pb.DownloadFileRequest(path="f"))),
        "GetFileMetadata": lambda: [client.get_file_metadata(pb.GetFileMetadataRequest(path="f"))],
        "DeleteFile": lambda: [client.delete_file(pb.DeleteFileRequest(path="f"))],
    }[method]

    file_service.fail(method, Oversized(LIMIT))
    (message,) = call()
    assert message.ByteSize() == LIMIT
    client.upload_file(iter([pb.UploadFileRequest(path="f")]))
    file_service.fail(method, Oversized(LIMIT + 1))
    with pytest.raises(ConnectError) as too_big:
        call()
    assert too_big.value.code == Code.RESOURCE_EXHAUSTED


def raw_download(url: str, path: str) -> tuple[int, bytes]:
    connection = http.client.HTTPConnection(url.split("//")[1].rstrip("/"), timeout=30)
    body = envelope(pb.DownloadFileRequest(path=path))
    connection.request("POST", SERVICE + "DownloadFile", body, {"content-type": "application/connect+proto"})
    reply = connection.getresponse()
    return reply.status, reply.read()


def test_a_stream_cut_short_ends_cleanly_or_aborts(file_service):
    client = client_for(file_service.url)
    client.upload_file(iter([pb.UploadFileRequest(path="f", chunk=b"x" * 100)]))
    assert raw_download(file_service.url, "f") == (
        200,
        envelope(pb.DownloadFileResponse(chunk=b"x" * 100)) + b"\x02\x00\x00\x00\x02{}",
    )

    file_service.fail("DownloadFile", CutShort(7))
    assert raw_download(file_service.url, "f") == (200, envelope(pb.DownloadFileResponse(chunk=b"x" * 100))[:7])
    assert file_service.last_request.body == envelope(pb.DownloadFileRequest(path="f"))

    file_service.fail("DownloadFile", CutShort(7, abort=True))
    with pytest.raises(http.client.IncompleteRead):
        raw_download(file_service.url, "f")
    file_service.fail("ListDirectoryStream", CutShort(0, abort=True))
    with pytest.raises(ConnectError) as aborted:
        list(client.list_directory_stream(pb.ListDirectoryStreamRequest(path="/")))
    assert aborted.value.code == Code.UNAVAILABLE


def test_h2_by_alpn_over_tls(file_service_tls, tls_files):
    client = client_for(file_service_tls.url, ca_file=tls_files.ca_file)
    assert file_service_tls.url.startswith("https://127.0.0.1:")
    client.create_directory(pb.CreateDirectoryRequest(path="x"))
    assert file_service_tls.last_request.http_version == "HTTP/2"
    http1 = client_for(file_service_tls.url, pyqwest.HTTPVersion.HTTP1, tls_files.ca_file)
    http1.get_directory_metadata(pb.GetDirectoryMetadataRequest(path="x"))
    assert file_service_tls.last_request.http_version == "HTTP/1.1"


def test_a_process_makes_its_own_certificate_authority(tmp_path):
    with ServerProcess("file_service", "--tls-dir", str(tmp_path)) as server:
        client = client_for(f"https://127.0.0.1:{server.port}", ca_file=tmp_path / "ca.pem")
        assert client.get_directory_metadata(pb.GetDirectoryMetadataRequest(path="/")).path == "/"


def test_canned_replies_reach_the_element_limits(file_service):
    client = client_for(file_service.url)
    entries = 699_051
    file_service.fail("ListDirectoryContents", Canned((b"\x0a\x00" * entries,)))
    assert len(client.list_directory_contents(pb.ListDirectoryContentsRequest(path="/")).contents) == entries
    file_service.fail("ListDirectoryStream", Canned((pb.DirectoryEntry(path="a"), b"")))
    assert [entry.path for entry in client.list_directory_stream(pb.ListDirectoryStreamRequest())] == ["a", ""]


def test_runs_as_a_process_driven_through_its_control_paths():
    with ServerProcess("file_service") as server:
        base = f"http://127.0.0.1:{server.port}"
        client = client_for(base)
        assert client.get_directory_metadata(pb.GetDirectoryMetadataRequest(path="/")).path == "/"

        faults = [
            {"method": "GetDirectoryMetadata", "fault": "rpc_error", "code": "unauthenticated", "message": "who"},
            {"method": "DownloadFile", "fault": "canned", "messages_hex": ["0a0161", "0a0162"]},
            {"method": "DeleteFile", "fault": "oversized", "size": 10},
            {"method": "ListDirectoryStream", "fault": "cut_short", "after_bytes": 0, "abort": True},
        ]
        for fault in faults:
            assert fetch(base + "/__control/fail", "POST", fault).status == 200
        with pytest.raises(ConnectError) as unauthenticated:
            client.get_directory_metadata(pb.GetDirectoryMetadataRequest(path="/"))
        assert unauthenticated.value.code == Code.UNAUTHENTICATED
        assert [m.chunk for m in client.download_file(pb.DownloadFileRequest(path="none"))] == [b"a", b"b"]
        client.delete_file(pb.DeleteFileRequest(path="none"))
        with pytest.raises(ConnectError):
            list(client.list_directory_stream(pb.ListDirectoryStreamRequest(path="/")))

        recorded = fetch(base + "/__control/requests").json()
        assert [r["target"].rsplit("/", 1)[1] for r in recorded] == [
            "GetDirectoryMetadata",
            "GetDirectoryMetadata",
            "DownloadFile",
            "DeleteFile",
            "ListDirectoryStream",
        ]
        assert recorded[0]["body_hex"] == "0a012f"
        assert recorded[0]["http_version"] == "HTTP/1.1"
        fetch(base + "/__control/clear", "POST")
        assert fetch(base + "/__control/requests").json() == []
    assert server.process.returncode == 0
