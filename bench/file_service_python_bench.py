"""The file-service client as Python sees it, beside raw C clients on the same local server.

Against the fast local Connect server (bench/file_service_fast_server.cpp) it measures:
  - sequential GetFileMetadata round trips per second from one Python thread, through the
    FileServiceClient facade and through FilesServiceClient, beside `wrk -t1 -c1` and one curl
    process posting the same request, and beside a plain Python client (urllib3 and the
    protobuf runtime);
  - the same call from 16 Python threads sharing one client, beside `wrk -c16` and curl with
    16 transfers at once;
  - FileServiceClient.upload_file and download_file of one large file, beside curl moving the
    same bytes, with the peak resident memory the call adds to the Python process.

Run through bench/file_service_python_bench.sh, which builds the server and the library and
puts the build on the import path.
"""

from __future__ import annotations

import argparse
import importlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import file_service_client_py as fs
import urllib3

ROOT = Path(__file__).resolve().parents[1]
SERVICE = "/bramblecrest.filesystem.v1.FilesService/"
PATH = "bench/large.bin"
MB = 1 << 20


# ---- Plain Python baseline -----------------------------------------------------------------


def protobuf_messages(work):
    """The protobuf runtime's classes for the file-service messages, generated from the
    test peer's .proto into the folder `work`."""
    from grpc_tools import protoc
    from importlib import resources

    out = Path(work)
    proto = ROOT / "tests" / "proto" / "filesystem.proto"
    well_known = resources.files("grpc_tools") / "_proto"
    if protoc.main(["protoc", f"-I{proto.parent}", f"-I{well_known}", f"--python_out={out}", str(proto)]) != 0:
        sys.exit(f"protoc failed on {proto}")
    sys.path.insert(0, str(out))
    return importlib.import_module("filesystem_pb2")


def urllib3_call(pool, pb, body):
    reply = pool.request(
        "POST",
        SERVICE + "GetFileMetadata",
        body=body,
        headers={"content-type": "application/proto", "connect-protocol-version": "1"},
    )
    if reply.status != 200:
        raise RuntimeError(f"status {reply.status}")
    return pb.FileMetadata.FromString(reply.data)


# ---- Measuring -----------------------------------------------------------------------------


def rate(call, seconds, threads=1):
    """Calls per second of `call` repeated on `threads` threads for `seconds`."""
    call()  # connection and first-use set-up stay out of the count
    stop = time.perf_counter() + seconds
    counts = [0] * threads

    def work(slot):
        count = 0
        while time.perf_counter() < stop:
            call()
            count += 1
        counts[slot] = count

    start = time.perf_counter()
    workers = [threading.Thread(target=work, args=(slot,)) for slot in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    return sum(counts) / (time.perf_counter() - start)


def wrk_rate(url, body, seconds, threads, connections, work):
    script = Path(work) / "post.lua"
    escaped = "".join(f"\\{byte}" for byte in body)
    script.write_text(
        'wrk.method = "POST"\n'
        f'wrk.body = "{escaped}"\n'
        'wrk.headers["Content-Type"] = "application/proto"\n'
        'wrk.headers["Connect-Protocol-Version"] = "1"\n'
    )
    out = subprocess.run(
        ["wrk", f"-t{threads}", f"-c{connections}", f"-d{seconds}s", "-s", str(script), url],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    if "Non-2xx" in out:
        sys.exit("wrk saw failed replies:\n" + out)
    return float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))


def curl_rate(url, body, requests, parallel, work):
    """Requests per second of one curl process posting the request `requests` times over its
    pooled connections, one at a time or `parallel` at once."""
    config = Path(work) / "urls.cfg"
    config.write_text(f'url = "{url}"\noutput = "/dev/null"\n' * requests)
    Path(work, "body.bin").write_bytes(body)
    command = ["curl", "-s", "--no-progress-meter", "-f", "-X", "POST", "-H", "content-type: application/proto",
               "-H", "connect-protocol-version: 1", "--data-binary", "@body.bin", "-K", str(config)]
    if parallel > 1:
        command += ["-Z", "--parallel-max", str(parallel)]
    start = time.perf_counter()
    subprocess.run(command, check=True, cwd=work)
    return requests / (time.perf_counter() - start)


def memory_kb():
    status = Path("/proc/self/status").read_text()
    return {key: int(re.search(key + r":\s+(\d+)", status).group(1)) for key in ("VmRSS", "VmHWM")}


def measured_call(call):
    """Runs `call` once: its result, seconds, and the peak resident memory in bytes above
    what the process held just before (the caller's own data included there)."""
    Path("/proc/self/clear_refs").write_text("5")  # the peak starts again from now
    before = memory_kb()["VmRSS"]
    start = time.perf_counter()
    result = call()
    seconds = time.perf_counter() - start
    return result, seconds, (memory_kb()["VmHWM"] - before) * 1024


def curl_mb_per_s(url, method, work, *arguments):
    out = subprocess.run(
        ["curl", "-s", "-o", "/dev/null", "-X", "POST", "-H", "content-type: application/connect+proto",
         "-H", "connect-protocol-version: 1", "-H", "Expect:", *arguments,
         "-w", "%{speed_upload} %{speed_download}", url + SERVICE.lstrip("/") + method],
        check=True, capture_output=True, text=True, cwd=work,
    ).stdout.split()
    return float(out[0] if method == "UploadFile" else out[1]) / MB


def envelope(message):
    return struct.pack(">BI", 0, len(message)) + message


# ---- The three parts -----------------------------------------------------------------------


def ratio_line(name, value, unit, baselines):
    parts = ", ".join(f"{value / base:.2f}x {label}" for label, base in baselines)
    print(f"  {name:<38} {value:>8.0f} {unit}" + (f"   ({parts})" if parts else ""))


def round_trips(base_url, port, pb, seconds, wrk_threads, work):
    body = pb.GetFileMetadataRequest(path=PATH).SerializeToString()
    facade = fs.FileServiceClient(base_url)
    messages = fs.FilesServiceClient(base_url)
    request = fs.GetFileMetadataRequest(path=PATH)
    pool = urllib3.HTTPConnectionPool("127.0.0.1", port, maxsize=1)
    expected = facade.get_file_metadata(PATH)
    reply = urllib3_call(pool, pb, body)
    if (reply.path, reply.file_size, reply.etag) != (expected.path, expected.file_size, expected.etag):
        sys.exit("the plain client and the file-service client read different replies")
    url = base_url + SERVICE.lstrip("/") + "GetFileMetadata"

    print(f"Sequential GetFileMetadata round trips, one thread, {seconds} s each:")
    wrk = wrk_rate(url, body, seconds, 1, 1, work)
    curl = curl_rate(url, body, 20000, 1, work)
    plain = rate(lambda: urllib3_call(pool, pb, body), seconds)
    ratio_line("wrk -t1 -c1", wrk, "calls/s", [])
    ratio_line("curl, 20000 requests in one process", curl, "calls/s", [])
    ratio_line("urllib3 + protobuf", plain, "calls/s", [("wrk", wrk)])
    for name, call in (
        ("FileServiceClient.get_file_metadata", lambda: facade.get_file_metadata(PATH)),
        ("FilesServiceClient.get_file_metadata", lambda: messages.get_file_metadata(request)),
    ):
        ratio_line(name, rate(call, seconds), "calls/s", [("wrk", wrk), ("curl", curl), ("urllib3", plain)])

    print(f"16 threads on one client, {seconds} s each:")
    wrk16 = wrk_rate(url, body, seconds, wrk_threads, 16, work)
    curl16 = curl_rate(url, body, 100000, 16, work)
    ratio_line(f"wrk -t{wrk_threads} -c16", wrk16, "calls/s", [])
    ratio_line("curl -Z --parallel-max 16", curl16, "calls/s", [])
    shared = fs.FileServiceClient(base_url)
    ratio_line("FileServiceClient.get_file_metadata", rate(lambda: shared.get_file_metadata(PATH), seconds, 16),
               "calls/s", [("wrk", wrk16), ("curl", curl16)])


def transfers(base_url, pb, megabytes, work):
    size = megabytes * MB
    path_message = pb.UploadFileRequest(path=PATH).SerializeToString()
    upload_body = envelope(path_message) + envelope(pb.UploadFileRequest(chunk=b"u" * size).SerializeToString())
    Path(work, "upload.bin").write_bytes(upload_body)
    Path(work, "download.bin").write_bytes(envelope(pb.DownloadFileRequest(path=PATH).SerializeToString()))
    client = fs.FileServiceClient(base_url)
    client.get_file_metadata(PATH)  # the connection is open before the clock starts

    print(f"Transfers of {megabytes} MB (MB/s; memory: the peak resident growth of the Python process")
    print("during the call, beyond what it held before, the caller's data included there):")
    curl_up = curl_mb_per_s(base_url, "UploadFile", work, "-T", "upload.bin")
    data = b"u" * size
    reply, seconds, grown = measured_call(lambda: client.upload_file(PATH, data))
    if reply.file_size != len(upload_body):  # the fast server counts the body's bytes
        sys.exit(f"the server took {reply.file_size} bytes")
    del data, upload_body
    ratio_line("curl upload", curl_up, "MB/s", [])
    ratio_line("FileServiceClient.upload_file", size / MB / seconds, "MB/s", [("curl", curl_up)])
    print(f"  {'':<38} {grown / MB:>8.0f} MB above the caller's data ({grown / size:.2f}x the file)")

    curl_down = curl_mb_per_s(base_url, "DownloadFile", work, "--data-binary", "@download.bin")
    data, seconds, grown = measured_call(lambda: client.download_file(PATH))
    if len(data) != size:
        sys.exit(f"downloaded {len(data)} bytes")
    ratio_line("curl download", curl_down, "MB/s", [])
    ratio_line("FileServiceClient.download_file", size / MB / seconds, "MB/s", [("curl", curl_down)])
    print(f"  {'':<38} {grown / MB:>8.0f} MB with the returned bytes ({(grown - size) / MB:.0f} MB beyond them, "
          f"{grown / size:.2f}x the file)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--server", required=True, help="the fast server's executable")
    parser.add_argument("--megabytes", type=int, default=256)
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--wrk-threads", type=int, default=4)
    options = parser.parse_args()
    for tool in ("wrk", "curl"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing: apt-get install wrk curl")
    server = subprocess.Popen([options.server, str(options.megabytes * MB)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline().split()[1])
        base_url = f"http://127.0.0.1:{port}/"
        with tempfile.TemporaryDirectory() as work:
            pb = protobuf_messages(work)
            round_trips(base_url, port, pb, options.seconds, options.wrk_threads, work)
            transfers(base_url, pb, options.megabytes, work)
    finally:
        server.stdin.close()
        server.wait()


if __name__ == "__main__":
    main()
