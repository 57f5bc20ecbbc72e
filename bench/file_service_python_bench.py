"""The file-service client as Python sees it, beside raw C clients and other Python clients on
the same local server.

Against the fast local Connect server (bench/file_service_fast_server.cpp) it measures:
  - GetFileMetadata round trips per second and the process CPU time each call takes, from one
    Python thread (through the FileServiceClient facade and through FilesServiceClient) and
    from 4, 8 and 16 threads sharing one client; beside `wrk` and curl on the same request,
    and, under an interpreter with the global lock, the leanest Python use of the same system
    libcurl (pycurl with the protobuf runtime), the connect-python synchronous client at its
    fastest settings, and urllib3 with the protobuf runtime. A free-threaded interpreter runs
    without those three: connect-python's transport and the compiler of their messages have no
    free-threaded build, and the protobuf runtime there is its slow pure-Python form;
  - FileServiceClient.upload_file and download_file of one large file beside curl moving the
    same bytes (a download both to /dev/null and to a file on tmpfs), with the peak resident
    memory the call adds to the Python process (left out with --megabytes 0).

The contenders of each part run in rounds, each once a round in an order rotated from round
to round, and every figure is the median of the rounds with their spread; a ratio is the
median of the ratios within each round, whose contenders ran minutes apart at most.

Run through bench/file_service_python_bench.sh, which builds the server and the library for
the interpreter it runs under, installs pycurl when it is missing and puts the build on the
import path.
"""

from __future__ import annotations

import argparse
import functools
import importlib
import io
import re
import resource
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

import file_service_client_py as fs
from run_context import FREE_THREADED, finish, machine_line, threaded_rate

# The Python clients run only under an interpreter with the lock (see above).
if not FREE_THREADED:
    import pycurl
    import urllib3
    from pyqwest import HTTPVersion, SyncClient, SyncHTTPTransport

ROOT = Path(__file__).resolve().parents[1]
SERVICE = "/bramblecrest.filesystem.v1.FilesService/"
PATH = "bench/large.bin"
MB = 1 << 20
THREAD_COUNTS = (4, 8, 16)
WRK16 = "wrk -t{} -c16"  # the name of wrk with 16 connections, by its thread count


def length_delimited(field, data):
    """One length-delimited field of a protocol-buffer message: what the requests that wrk and
    curl send are made of, written here so that they need no protocol-buffer runtime."""
    head = bytearray([field << 3 | 2])
    length = len(data)
    while length >= 0x80:
        head.append(length & 0x7F | 0x80)
        length >>= 7
    head.append(length)
    return bytes(head) + data


# The path, field 1 of GetFileMetadataRequest, UploadFileRequest and DownloadFileRequest.
PATH_REQUEST = length_delimited(1, PATH.encode())
UPLOAD_CHUNK = 3  # the field number of UploadFileRequest.chunk


# ---- The Python baselines ------------------------------------------------------------------


def generated_modules(work):
    """The protobuf runtime's message classes and connect-python's client for the file service,
    generated from the test peer's .proto into a package in the folder `work`."""
    from grpc_tools import protoc
    from importlib import resources

    package = Path(work) / "filesystem_gen"
    package.mkdir()
    (package / "__init__.py").touch()
    proto = ROOT / "tests" / "proto" / "filesystem.proto"
    well_known = resources.files("grpc_tools") / "_proto"
    plugin = Path(sys.executable).with_name("protoc-gen-connectrpc")
    plugin = plugin if plugin.exists() else shutil.which("protoc-gen-connectrpc")
    if protoc.main(["protoc", f"--plugin=protoc-gen-connectrpc={plugin}", f"-I{proto.parent}", f"-I{well_known}",
                    f"--python_out={package}", f"--connectrpc_out={package}", "--connectrpc_opt=protobuf=google",
                    str(proto)]) != 0:
        sys.exit(f"protoc failed on {proto}")
    sys.path.insert(0, str(work))
    return importlib.import_module("filesystem_gen.filesystem_pb2"), importlib.import_module(
        "filesystem_gen.filesystem_connect")


def urllib3_call(pool, pb, path):
    reply = pool.request(
        "POST",
        SERVICE + "GetFileMetadata",
        body=pb.GetFileMetadataRequest(path=path).SerializeToString(),
        headers={"content-type": "application/proto", "connect-protocol-version": "1"},
    )
    if reply.status != 200:
        raise RuntimeError(f"status {reply.status}")
    return pb.FileMetadata.FromString(reply.data)


class PycurlCaller:
    """GetFileMetadata through one reused pycurl handle, as lean as Python drives libcurl: the
    URL, method and headers set once, only the body per call, the reply gathered into one
    reused buffer and parsed from it in place."""

    def __init__(self, url, pb):
        self.pb = pb
        self.reply = io.BytesIO()
        self.curl = pycurl.Curl()
        self.curl.setopt(pycurl.URL, url)
        self.curl.setopt(pycurl.POST, 1)
        self.curl.setopt(pycurl.NOSIGNAL, 1)
        self.curl.setopt(pycurl.HTTPHEADER, ["Content-Type: application/proto", "Connect-Protocol-Version: 1"])
        self.curl.setopt(pycurl.WRITEDATA, self.reply)

    def get_file_metadata(self, path):
        self.reply.seek(0)
        self.reply.truncate()
        self.curl.setopt(pycurl.POSTFIELDS, self.pb.GetFileMetadataRequest(path=path).SerializeToString())
        self.curl.perform()
        status = self.curl.getinfo(pycurl.RESPONSE_CODE)
        if status != 200:
            raise RuntimeError(f"status {status}")
        return self.pb.FileMetadata.FromString(self.reply.getbuffer())


def connect_client(connect, base_url, connections):
    """connect-python's synchronous client at its fastest: no compression either way, and an
    HTTP/1.1 transport with decoders, tracing and redirects off that keeps `connections` open."""
    transport = SyncHTTPTransport(http_version=HTTPVersion.HTTP1, enable_gzip=False, enable_brotli=False,
                                  enable_zstd=False, enable_otel=False, follow_redirects=False,
                                  pool_max_idle_per_host=connections)
    return connect.FilesServiceClientSync(base_url.rstrip("/"), send_compression=None, accept_compression=(),
                                          http_client=SyncClient(transport))


def system_libcurl():
    """The system libcurl's version, checked to be the one pycurl (where it runs) and the client
    run on: the only libcurl mapped into this process, from the system's library folders."""
    version = subprocess.run(["curl-config", "--version"], check=True, capture_output=True,
                             text=True).stdout.split()[-1]
    mapped = {line.split()[-1] for line in Path("/proc/self/maps").read_text().splitlines()
              if re.search(r"/libcurl[^/]*\.so", line)}
    users = "the client"
    if not FREE_THREADED:
        pycurl_libcurl = pycurl.version_info()[1]
        if pycurl_libcurl != version:
            sys.exit(f"pycurl runs on libcurl {pycurl_libcurl}, not on the system libcurl {version}: build it "
                     "from source against that one with `.venv/bin/python -m pip install --force-reinstall "
                     "--no-binary pycurl pycurl`")
        users = f"{pycurl.version.split()[0]} and the client"
    if len(mapped) != 1 or not next(iter(mapped)).startswith(("/lib", "/usr/lib")):
        sys.exit(f"the process maps {sorted(mapped)}, not the system libcurl {version} alone")
    return f"{users} on the system libcurl {version} ({next(iter(mapped))})"


# ---- Measuring -----------------------------------------------------------------------------


@dataclass
class Sample:
    """One run of a round-trip contender: calls per second, and the CPU time each call took."""

    rate: float
    cpu_us: float


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def rate(call, seconds, threads=1):
    """Calls of `call(slot)` on `threads` threads, slots 0 to threads-1, for `seconds`, and the
    CPU time of the whole process (client threads included) over them. Each thread's first call
    opens its connection before the clock starts. A failed call is raised."""
    return Sample(*threaded_rate(lambda slot: functools.partial(call, slot), threads, seconds))


def wrk_rate(url, body, seconds, threads, connections, work):
    script = Path(work) / "post.lua"
    escaped = "".join(f"\\{byte}" for byte in body)
    script.write_text(
        'wrk.method = "POST"\n'
        f'wrk.body = "{escaped}"\n'
        'wrk.headers["Content-Type"] = "application/proto"\n'
        'wrk.headers["Connect-Protocol-Version"] = "1"\n'
    )
    cpu = children_cpu()
    out = subprocess.run(
        ["wrk", f"-t{threads}", f"-c{connections}", f"-d{seconds}s", "-s", str(script), url],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    if "Non-2xx" in out:
        sys.exit("wrk saw failed replies:\n" + out)
    requests = int(re.search(r"(\d+) requests in", out).group(1))
    return Sample(float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1)), (children_cpu() - cpu) / requests * 1e6)


def curl_rate(url, body, requests, parallel, work):
    """One curl process posting the request `requests` times over its pooled connections, one
    at a time or `parallel` at once."""
    config = Path(work) / "urls.cfg"
    config.write_text(f'url = "{url}"\noutput = "/dev/null"\n' * requests)
    Path(work, "body.bin").write_bytes(body)
    command = ["curl", "-sS", "--no-progress-meter", "-f", "-X", "POST", "-H", "content-type: application/proto",
               "-H", "connect-protocol-version: 1", "--data-binary", "@body.bin", "-K", str(config)]
    if parallel > 1:
        command += ["-Z", "--parallel-max", str(parallel)]
    cpu = children_cpu()
    start = time.perf_counter()
    subprocess.run(command, check=True, cwd=work)
    return Sample(requests / (time.perf_counter() - start), (children_cpu() - cpu) / requests * 1e6)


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
        ["curl", "-s", "-X", "POST", "-H", "content-type: application/connect+proto",
         "-H", "connect-protocol-version: 1", "-H", "Expect:", *arguments,
         "-w", "%{speed_upload} %{speed_download}", url + SERVICE.lstrip("/") + method],
        check=True, capture_output=True, text=True, cwd=work,
    ).stdout.split()
    return float(out[0] if method == "UploadFile" else out[1]) / MB


def envelope(message):
    return struct.pack(">BI", 0, len(message)) + message


def in_rounds(contenders, rounds):
    """Runs each of `contenders` (name: function returning its figure) once a round, the order
    rotated by one from round to round: each name's figures, round by round."""
    names = list(contenders)
    figures = {name: [] for name in names}
    for round_index in range(rounds):
        shift = round_index % len(names)
        for name in names[shift:] + names[:shift]:
            figures[name].append(contenders[name]())
    return figures


# ---- Printing ------------------------------------------------------------------------------


def spread(values, form):
    """The median of `values` with their range, each written with `form`."""
    return f"{form.format(statistics.median(values))} ({form.format(min(values))}-{form.format(max(values))})"


def ratio_line(label, numerators, denominators):
    """The median and range of the round-by-round ratios of two contenders' figures."""
    print(f"  {label:<72} {spread([a / b for a, b in zip(numerators, denominators)], '{:.2f}x')}")


# ---- The two parts -------------------------------------------------------------------------


def ours_on(threads):
    """The name of the file-service client's contender on `threads` threads sharing one client."""
    return f"FileServiceClient, {threads} threads"


def round_trip_contenders(base_url, options, work):
    """The round-trip contenders of the file-service client, wrk and curl, each a function that
    runs it once: those on one thread, and those on several."""
    seconds = options.seconds
    url = base_url + SERVICE.lstrip("/") + "GetFileMetadata"
    facade = fs.FileServiceClient(base_url)
    messages = fs.FilesServiceClient(base_url)
    request = fs.GetFileMetadataRequest(path=PATH)
    one = {
        "wrk -t1 -c1": lambda: wrk_rate(url, PATH_REQUEST, seconds, 1, 1, work),
        "curl, one at a time": lambda: curl_rate(url, PATH_REQUEST, 10000 * seconds, 1, work),
        "FileServiceClient": lambda: rate(lambda slot: facade.get_file_metadata(PATH), seconds),
        "FilesServiceClient": lambda: rate(lambda slot: messages.get_file_metadata(request), seconds),
    }
    many = {
        WRK16.format(options.wrk_threads): lambda: wrk_rate(url, PATH_REQUEST, seconds, options.wrk_threads, 16, work),
        "curl -Z --parallel-max 16": lambda: curl_rate(url, PATH_REQUEST, 40000 * seconds, 16, work),
    }
    for threads in THREAD_COUNTS:
        client = fs.FileServiceClient(base_url)
        many[ours_on(threads)] = (
            lambda client=client, threads=threads: rate(lambda slot: client.get_file_metadata(PATH), seconds, threads))
    return one, many


def python_client_contenders(base_url, port, options, work):
    """The round-trip contenders of the other Python clients, on one thread and on several, each
    reply checked against the file-service client's."""
    seconds = options.seconds
    pb, connect = generated_modules(work)
    url = base_url + SERVICE.lstrip("/") + "GetFileMetadata"
    pool = urllib3.HTTPConnectionPool("127.0.0.1", port, maxsize=1)
    pycurls = [PycurlCaller(url, pb) for _ in range(16)]
    connect_one, connect_shared = connect_client(connect, base_url, 1), connect_client(connect, base_url, 16)
    connect_request = pb.GetFileMetadataRequest(path=PATH)

    expected = fs.FileServiceClient(base_url).get_file_metadata(PATH)
    for name, reply in (("urllib3", urllib3_call(pool, pb, PATH)), ("pycurl", pycurls[0].get_file_metadata(PATH)),
                        ("connect-python", connect_one.get_file_metadata(connect_request))):
        if (reply.path, reply.file_size, reply.etag) != (expected.path, expected.file_size, expected.etag):
            sys.exit(f"the {name} client and the file-service client read different replies")

    one = {
        "urllib3 + protobuf": lambda: rate(lambda slot: urllib3_call(pool, pb, PATH), seconds),
        "pycurl + protobuf": lambda: rate(lambda slot: pycurls[0].get_file_metadata(PATH), seconds),
        "connect-python": lambda: rate(lambda slot: connect_one.get_file_metadata(connect_request), seconds),
    }
    many = {
        "pycurl + protobuf, a handle per thread": lambda: rate(
            lambda slot: pycurls[slot].get_file_metadata(PATH), seconds, 16),
        "connect-python, one client": lambda: rate(
            lambda slot: connect_shared.get_file_metadata(connect_request), seconds, 16),
    }
    return one, many


def print_round_trips(figures, one, many):
    print(f"  {'':<44} {'calls/s':>24} {'CPU us/call':>24}")
    for group, contenders in (("1 thread", one), ("several threads (16 unless said)", many)):
        print(f"  {group}:")
        for name in contenders:
            samples = figures[name]
            print(f"    {name:<42} {spread([s.rate for s in samples], '{:,.0f}'):>24} "
                  f"{spread([s.cpu_us for s in samples], '{:.1f}'):>24}")


def print_round_trip_ratios(figures, wrk_threads):
    def rates(name):
        return [s.rate for s in figures[name]]

    def cpu(name):
        return [s.cpu_us for s in figures[name]]

    def ratio(label, numerator, denominator, figure=rates):
        if numerator in figures and denominator in figures:  # the Python clients may be left out
            ratio_line(label, figure(numerator), figure(denominator))

    print("Ratios, median (min-max) of the rounds' own ratios:")
    for ours in ("FileServiceClient", "FilesServiceClient"):
        for baseline in ("wrk -t1 -c1", "pycurl + protobuf", "curl, one at a time"):
            ratio(f"1 thread, {ours} / {baseline}", ours, baseline)
    for baseline in ("connect-python", "urllib3 + protobuf"):
        ratio(f"1 thread, {baseline} / FileServiceClient", baseline, "FileServiceClient")
    for baseline in (WRK16.format(wrk_threads), "curl -Z --parallel-max 16", "pycurl + protobuf, a handle per thread"):
        ratio(f"16 threads, FileServiceClient / {baseline}", ours_on(16), baseline)
    ratio("16 threads, connect-python / FileServiceClient", "connect-python, one client", ours_on(16))
    for threads in THREAD_COUNTS:
        ratio(f"FileServiceClient, {threads} threads / 1 thread", ours_on(threads), "FileServiceClient")
    ratio("FileServiceClient, 16 threads / 4 threads", ours_on(16), ours_on(4))
    ratio("CPU per call, FileServiceClient, 16 threads / 1 thread", ours_on(16), "FileServiceClient", cpu)
    ratio("CPU per call, pycurl, 16 threads / 1 thread", "pycurl + protobuf, a handle per thread",
          "pycurl + protobuf", cpu)


def round_trips(base_url, port, options, work):
    one, many = round_trip_contenders(base_url, options, work)
    if FREE_THREADED:
        print("The Python clients are left out: connect-python's transport and the compiler of their messages have "
              "no free-threaded build, and the protobuf runtime here is its pure-Python form")
    else:
        python_one, python_many = python_client_contenders(base_url, port, options, work)
        one, many = one | python_one, many | python_many
    print(f"GetFileMetadata round trips: {options.rounds} rounds of {options.seconds} s a contender, the order "
          "rotated each round;")
    print("median (min-max) of the rounds; CPU: the process's user and system time over its calls, per call")
    figures = in_rounds(one | many, options.rounds)
    print_round_trips(figures, one, many)
    print_round_trip_ratios(figures, options.wrk_threads)


def transfers(base_url, options, work):
    megabytes = options.megabytes
    size = megabytes * MB
    upload_body = envelope(PATH_REQUEST) + envelope(length_delimited(UPLOAD_CHUNK, b"u" * size))
    Path(work, "upload.bin").write_bytes(upload_body)
    upload_body_size = len(upload_body)
    del upload_body
    Path(work, "download.bin").write_bytes(envelope(PATH_REQUEST))
    client = fs.FileServiceClient(base_url)
    client.get_file_metadata(PATH)  # the connection is open before the clock starts
    grown = {"upload": [], "download": []}

    def upload():
        data = b"u" * size
        reply, seconds, peak = measured_call(lambda: client.upload_file(PATH, data))
        if reply.file_size != upload_body_size:  # the fast server counts the body's bytes
            sys.exit(f"the server took {reply.file_size} bytes")
        grown["upload"].append(peak)
        return size / MB / seconds

    def download():
        data, seconds, peak = measured_call(lambda: client.download_file(PATH))
        if len(data) != size:
            sys.exit(f"downloaded {len(data)} bytes")
        grown["download"].append(peak)
        return size / MB / seconds

    def curl_download_to_tmpfs():
        with tempfile.NamedTemporaryFile(dir="/dev/shm") as target:
            return curl_mb_per_s(base_url, "DownloadFile", work, "--data-binary", "@download.bin", "-o", target.name)

    contenders = {
        "curl -T, upload": lambda: curl_mb_per_s(base_url, "UploadFile", work, "-T", "upload.bin", "-o", "/dev/null"),
        "FileServiceClient.upload_file": upload,
        "curl, download to /dev/null": lambda: curl_mb_per_s(
            base_url, "DownloadFile", work, "--data-binary", "@download.bin", "-o", "/dev/null"),
        "curl, download to a file on tmpfs": curl_download_to_tmpfs,
        "FileServiceClient.download_file": download,
    }
    print(f"Transfers of {megabytes} MB: {options.rounds} rounds, the order rotated each round; MB/s, median "
          "(min-max); memory:")
    print("the peak resident growth of the Python process during the call, beyond what it held before, the "
          "caller's data included there:")
    figures = in_rounds(contenders, options.rounds)
    for name, values in figures.items():
        print(f"  {name:<42} {spread(values, '{:,.0f}'):>24} MB/s")
    upload_mb = [peak / MB for peak in grown["upload"]]
    download_mb = [peak / MB for peak in grown["download"]]
    print(f"  upload_file memory: {spread(upload_mb, '{:.0f}')} MB above the caller's data "
          f"({statistics.median(upload_mb) * MB / size:.2f}x the file)")
    print(f"  download_file memory: {spread(download_mb, '{:.0f}')} MB with the returned bytes "
          f"({statistics.median(download_mb) * MB / size:.2f}x the file)")
    print("Ratios, median (min-max) of the rounds' own ratios:")
    ratio_line("upload_file / curl", figures["FileServiceClient.upload_file"], figures["curl -T, upload"])
    for baseline in ("curl, download to /dev/null", "curl, download to a file on tmpfs"):
        ratio_line(f"download_file / {baseline}", figures["FileServiceClient.download_file"], figures[baseline])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--server", required=True, help="the fast server's executable")
    parser.add_argument("--megabytes", type=int, default=256)
    parser.add_argument("--seconds", type=int, default=1, help="how long each round-trip contender runs a round")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--wrk-threads", type=int, default=4)
    options = parser.parse_args()
    for tool in ("wrk", "curl", "curl-config"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing: apt-get install wrk curl libcurl4-openssl-dev")
    print(f"Machine: {machine_line()}")
    print(system_libcurl())
    server = subprocess.Popen([options.server, str(options.megabytes * MB)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline().split()[1])
        base_url = f"http://127.0.0.1:{port}/"
        with tempfile.TemporaryDirectory() as work:
            round_trips(base_url, port, options, work)
            if options.megabytes:
                transfers(base_url, options, work)
    finally:
        server.stdin.close()
        server.wait()
    finish()


if __name__ == "__main__":
    main()
