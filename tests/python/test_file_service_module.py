"""file_service_client_py against the real Connect peer: both client classes, the message
classes, the exact error texts and concurrent calls."""

import ctypes
import os
import signal
import subprocess
import sys
import threading
import time

import file_service_client_py as fs
import pytest

from servers.file_service_faults import RpcFault
from servers.scripted_http_server import ScriptedServer

SERVICE = "/bramblecrest.filesystem.v1.FilesService/"


@pytest.fixture(params=["HTTP/1.1", "HTTP/2"])
def peer(request, monkeypatch):
    if request.param == "HTTP/1.1":
        yield request.getfixturevalue("file_service")
    else:
        tls_files = request.getfixturevalue("tls_files")
        # The clients made during the test trust the test authority.
        monkeypatch.setenv("SSL_CERT_FILE", str(tls_files.ca_file))
        yield request.getfixturevalue("file_service_tls")


def test_module_items_in_registration_order():
    assert fs.__all__ == [
        "FileServiceError",
        "CreateDirectoryRequest",
        "DeleteDirectoryRequest",
        "DeleteFileRequest",
        "DirectoryEntry",
        "DirectoryMetadata",
        "DownloadFileRequest",
        "DownloadFileResponse",
        "FileMetadata",
        "FileServiceClient",
        "FilesServiceClient",
        "GetDirectoryMetadataRequest",
        "GetFileMetadataRequest",
        "ListDirectoryContentsRequest",
        "ListDirectoryContentsResponse",
        "ListDirectoryStreamRequest",
        "UploadFileRequest",
        "UploadFileResponse",
    ]
    error = fs.FileServiceError
    assert (error.__module__, error.__doc__, error.__bases__) == (
        "file_service_client_py",
        "A Files service client request failed.",
        (Exception,),
    )
    assert str(error("boom")) == "boom"
    for name in fs.__all__[1:]:
        with pytest.raises(TypeError):
            type("Sub", (getattr(fs, name),), {})
    assert fs.FileMetadata.__module__ == "builtins"
    assert fs.FileServiceClient.__doc__.startswith("Field-oriented convenience facade")
    with pytest.raises(TypeError):
        hash(fs.DeleteFileRequest(path="a"))
    hash(fs.FileServiceClient("http://127.0.0.1:1/"))


def test_message_values():
    request = fs.DownloadFileRequest("output", 1024)
    assert repr(request) == 'DownloadFileRequest { path: "output", offset: Some(1024), length: None }'
    assert str(request) == repr(request)
    assert fs.DeleteFileRequest(path="a") != fs.GetFileMetadataRequest(path="a")
    assert fs.DeleteFileRequest(path="a") == fs.DeleteFileRequest("a")
    assert fs.UploadFileRequest(content_type="") != fs.UploadFileRequest()
    assert repr(fs.ListDirectoryStreamRequest(max_results=-1)).endswith("max_results: Some(-1) }")
    reply = fs.ListDirectoryContentsResponse(contents=[fs.DirectoryEntry(path="logs", is_directory=True)])
    assert repr(reply) == (
        'ListDirectoryContentsResponse { contents: [DirectoryEntry { path: "logs", is_directory: true, '
        "file_size: 0, last_modified: 0 }], next_page_token: None }"
    )
    first, second = reply.contents, reply.contents
    assert first == second and first[0] is not second[0]
    with pytest.raises(TypeError) as refused:
        fs.DirectoryEntry(is_directory=1)
    assert refused.value.__notes__ == ["while processing 'is_directory'"]


def test_facade_every_method(peer):
    client = fs.FileServiceClient(peer.url, token="tok")
    data = bytes(range(256)) * 1000
    uploaded = client.upload_file("d/a.bin", data, content_type="application/x-test")
    assert (uploaded.path, uploaded.file_size) == ("/d/a.bin", len(data))
    assert client.download_file("d/a.bin") == data
    assert client.download_file("d/a.bin", offset=3, length=4) == data[3:7]
    metadata = client.get_file_metadata("d/a.bin")
    assert (metadata.content_type, metadata.etag) == ("application/x-test", uploaded.etag)
    assert client.create_directory("d/e").path == "/d/e"
    page = client.list_directory_contents("d", max_results=1)
    assert ([entry.path for entry in page.contents], page.next_page_token) == (["/d/a.bin"], "1")
    assert [entry.path for entry in client.list_directory_stream("/", recursive=True)] == ["/d", "/d/a.bin", "/d/e"]
    assert client.get_directory_metadata("d").path == "/d"
    assert client.delete_file("d/a.bin") is None
    assert client.delete_directory("d/e") is None
    assert client.upload_file("empty", b"").file_size == 0
    assert client.download_file("empty") == b""
    assert client.list_directory_stream("d") == []

    first = peer.requests[0]
    assert (first.method, first.target) == ("POST", SERVICE + "UploadFile")
    assert first.header("authorization") == "Bearer tok"
    assert first.header("content-type") == "application/connect+proto"
    assert first.header("connect-protocol-version") == "1"


def test_message_client_every_method(peer):
    client = fs.FilesServiceClient(peer.url)
    uploaded = client.upload_file(
        (fs.UploadFileRequest(path="f", content_type="text/plain"), fs.UploadFileRequest(chunk=b"hello"))
    )
    assert uploaded.file_size == 5
    chunks = client.download_file(fs.DownloadFileRequest(path="f", offset=1))
    assert [chunk.chunk for chunk in chunks] == [b"ello"]
    assert client.get_file_metadata(request=fs.GetFileMetadataRequest(path="f")).file_size == 5
    assert client.create_directory(fs.CreateDirectoryRequest(path="g")).path == "/g"
    assert client.get_directory_metadata(fs.GetDirectoryMetadataRequest(path="g")).path == "/g"
    listed = client.list_directory_contents(fs.ListDirectoryContentsRequest(path="/"))
    assert [entry.path for entry in listed.contents] == ["/f", "/g"]
    streamed = client.list_directory_stream(fs.ListDirectoryStreamRequest(path="/", start_after="/f"))
    assert streamed == [listed.contents[1]]
    assert client.delete_directory(fs.DeleteDirectoryRequest(path="g")) is None
    assert client.delete_file(fs.DeleteFileRequest(path="f")) is None
    assert "".join(r.target for r in peer.requests).count(SERVICE) == 9


def test_error_texts(file_service):
    client = fs.FileServiceClient(file_service.url)
    with pytest.raises(fs.FileServiceError) as relative:
        fs.FileServiceClient("files/api")
    assert str(relative.value) == "relative URL without a base"
    with pytest.raises(fs.FileServiceError) as missing:
        client.download_file("nope")
    assert str(missing.value) == "Files service request failed: not_found: file /nope does not exist"
    with pytest.raises(fs.FileServiceError) as unary:
        client.delete_file("nope")
    assert str(unary.value).startswith(
        "Files service request failed: unavailable: request failed: Object not found: "
        "Client error with status 404 Not Found: "
    )
    sent = len(file_service.requests)
    with pytest.raises(TypeError) as none_path:
        client.delete_file(None)
    assert (str(none_path.value), none_path.value.__notes__) == (
        "'None' is not an instance of 'str'",
        ["while processing 'path'"],
    )
    with pytest.raises(TypeError) as wrong_class:
        fs.FilesServiceClient(file_service.url).delete_file(fs.DeleteDirectoryRequest(path="a"))
    assert (str(wrong_class.value), wrong_class.value.__notes__) == (
        "'DeleteDirectoryRequest' object is not an instance of 'DeleteFileRequest'",
        ["while processing 'request'"],
    )
    for call, parameter, error in [
        (lambda: client.upload_file("a", "text"), "data", TypeError),
        (lambda: client.upload_file("a", [256]), "data", OverflowError),
        (lambda: client.upload_file("a", b"", if_not_exists=None), "if_not_exists", TypeError),
        (lambda: client.list_directory_stream("a", recursive=None), "recursive", TypeError),
        (lambda: client.list_directory_contents("a", max_results=2**31), "max_results", OverflowError),
    ]:
        with pytest.raises(error) as refused:
            call()
        assert refused.value.__notes__ == [f"while processing '{parameter}'"]
    assert len(file_service.requests) == sent  # nothing went out for a refused argument


class Boasting:
    """A sequence that reports far more items than it yields."""

    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return 2**62

    def __getitem__(self, index):
        return self.items[index]


def test_upload_data_kinds(file_service):
    client = fs.FileServiceClient(file_service.url)
    for data in [b"hi", bytearray(b"hi"), [104, 105], (104, 105), Boasting(104, 105)]:
        client.upload_file("k", data)
        assert client.download_file("k") == b"hi"
    requests = Boasting(fs.UploadFileRequest(path="m"), fs.UploadFileRequest(chunk=b"yo"))
    assert fs.FilesServiceClient(file_service.url).upload_file(requests).file_size == 2
    assert client.download_file("m") == b"yo"
    client.upload_file("k", b"x", content_type="")
    assert client.get_file_metadata("k").content_type == ""


def test_facade_download_of_many_chunks(file_service):
    client = fs.FileServiceClient(file_service.url)
    data = bytes(range(256)) * (20 * 1024 + 3)  # 80 chunks and a few bytes: the result outgrows its first room
    client.upload_file("big", data)
    assert client.download_file("big") == data
    file_service.fail("DownloadFile", RpcFault("not_found", "gone", after=40))
    with pytest.raises(fs.FileServiceError) as failed:
        client.download_file("big")
    assert str(failed.value) == "Files service request failed: not_found: gone"


def test_sixteen_threads_share_one_client(file_service):
    client = fs.FileServiceClient(file_service.url)
    client.upload_file("f", b"data")
    results = []

    def work():
        for _ in range(5):
            results.append(client.get_file_metadata("f").file_size)

    threads = [threading.Thread(target=work) for _ in range(16)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [4] * 80


def test_a_forked_child_calls_on_its_own_runtime(file_service):
    client = fs.FileServiceClient(file_service.url)
    client.upload_file("f", b"data")  # the parent's runtime runs and its connection is pooled
    child = os.fork()
    if child == 0:
        signal.alarm(20)  # a hanging call fails the test instead of blocking it
        try:
            ok = client.download_file("f") == b"data" and fs.FileServiceClient(file_service.url).download_file("f") == b"data"
        except BaseException:
            ok = False
        os._exit(0 if ok else 1)
    _, status = os.waitpid(child, 0)
    assert os.waitstatus_to_exitcode(status) == 0
    assert client.get_file_metadata("f").file_size == 4


@pytest.mark.parametrize(
    "base_url, message",
    [
        ("files/api", "relative URL without a base"),
        ("http://[::1", "invalid IPv6 address"),
        # URLs that parse but are no request URI once their path ends in "/".
        ("mailto:files@example.com", "invalid format"),
        ("file:///srv/files", "invalid format"),
        ("s" * 65 + "://files.example/", "scheme too long"),
        ("http://files.example/" + "a" * 65536, "uri too long"),
        ("foo://files{x}/", "invalid uri character"),
        ("foo://files%41/", "invalid authority"),
    ],
)
def test_constructors_refuse_a_base_url(base_url, message):
    for client_class in (fs.FileServiceClient, fs.FilesServiceClient):
        with pytest.raises(fs.FileServiceError) as refused:
            client_class(base_url)
        assert str(refused.value) == message


END_OF_STREAM = b"\x02\x00\x00\x00\x02{}"


def stream_reply(body: bytes, **fields) -> dict:
    return {"headers": [["content-type", "application/connect+proto"]], "body_hex": body.hex(), **fields}


def test_an_error_text_keeps_a_nul_character(scripted_server):
    scripted_server.set_script([{"status": 400, "body_hex": b"ab\x00cd".hex()}])
    with pytest.raises(fs.FileServiceError) as raised:
        fs.FileServiceClient(scripted_server.url).delete_file("f")
    assert str(raised.value) == (
        "Files service request failed: unavailable: request failed: Generic error: "
        "Client error with status 400 Bad Request: ab\x00cd"
    )


def test_base_path_gets_a_final_slash_and_keeps_the_query(scripted_server):
    scripted_server.set_script([stream_reply(END_OF_STREAM)])
    for suffix, prefix in [("", ""), ("/", ""), ("/api", "/api"), ("/api?x=1", "/api"), ("/api/?x=1#f", "/api")]:
        fs.FileServiceClient(scripted_server.url + suffix).list_directory_stream("/")
        assert scripted_server.requests[-1].target == prefix + SERVICE + "ListDirectoryStream"


RUNTIME_FAILURE_SCRIPT = """
import os, resource, sys
import file_service_client_py as fs

def io_threads():
    names = [open(f"/proc/self/task/{task}/comm").read() for task in os.listdir("/proc/self/task")]
    return sum(name.startswith("bcc-io") for name in names)

client = fs.FileServiceClient(sys.argv[1])
assert io_threads() == 0, "importing and constructing build no runtime"
free = os.open(os.devnull, os.O_RDONLY)  # the lowest free descriptor
os.close(free)
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (free, hard))  # no descriptor can be opened
try:
    client.delete_file("x")
except RuntimeError as failure:
    print("first:", failure)
resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
assert io_threads() == 0
client.upload_file("x", b"ok")
print("then:", client.download_file("x"), io_threads() > 0)
"""


def test_a_runtime_that_cannot_be_built_is_built_by_a_later_call(file_service):
    finished = subprocess.run(
        [sys.executable, "-c", RUNTIME_FAILURE_SCRIPT, file_service.url], capture_output=True, text=True, timeout=60
    )
    assert finished.returncode == 0, finished.stderr
    first, then = finished.stdout.splitlines()
    # Without a free descriptor, newer libcurl refuses the multi handle itself; older ones
    # make it and fail to open its wake-up channel.
    assert first in (
        "first: libcurl could not create a multi handle",
        "first: libcurl could not open the wake-up channel of a multi handle",
    )
    assert then == "then: b'ok' True"
    assert [request.target for request in file_service.requests] == [SERVICE + "UploadFile", SERVICE + "DownloadFile"]


def test_an_interrupt_during_a_call_is_raised_after_it_returns():
    message = b"\x0a\x03abc"
    delay = 2.0
    # The server sends the interrupt itself once it holds the request, before its delayed
    # reply, so that the signal always arrives while the call waits; to the main thread, as a
    # terminal's interrupt reaches it, not to whichever thread the kernel picks.
    main_thread = threading.main_thread().ident

    def interrupt(_request):
        signal.pthread_kill(main_thread, signal.SIGINT)

    script = [stream_reply(b"\x00\x00\x00\x00\x05" + message + END_OF_STREAM, delay=delay)]
    with ScriptedServer(script, on_request=interrupt) as server:
        client = fs.FileServiceClient(server.url)
        started = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            client.download_file("f")
            # The interpreter raises a pending interrupt at its next check in the main thread,
            # which 3.11 can skip when another thread took the interpreter lock after the
            # signal came; looking here keeps it from raising in a later test instead.
            ctypes.pythonapi.PyErr_CheckSignals()
        assert time.monotonic() - started >= delay  # the download ran to its end first
        assert len(server.requests) == 1
