#!/usr/bin/env bash
# Upload and download of one large file through the file-service client, beside curl moving
# the same bytes over plain HTTP, against the fast local server and against the real peer of
# tests/servers (HTTP/1.1). Prints MB/s and peak resident memory of each.
#   bench/file_service_transfer_bench.sh [MEGABYTES]
set -euo pipefail
source "$(dirname "$0")/common.sh"
mb=${1:-256}
build_bench file_service_fast_server file_service_transfer_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What curl sends: the upload body (the path message, then the data message, each in an
# envelope) and the download request.
"$VENV_PYTHON" - "$work" "$mb" <<'PY'
import struct, sys
work, mb = sys.argv[1], int(sys.argv[2])
def varint(n):
    out = bytearray()
    while n >= 0x80:
        out.append(n & 0x7F | 0x80)
        n >>= 7
    return bytes(out + bytes([n]))
def field(tag, data): return bytes([tag]) + varint(len(data)) + data
def envelope(message): return struct.pack(">BI", 0, len(message)) + message
path = field(0x0A, b"bench/large.bin")
with open(f"{work}/upload.bin", "wb") as out:
    out.write(envelope(path))
    out.write(envelope(field(0x1A, b"u" * (mb << 20))))
with open(f"{work}/download.bin", "wb") as out:
    out.write(envelope(path))
PY

service=/bramblecrest.filesystem.v1.FilesService
curl_post() {  # URL METHOD ARGS...: prints "<MB/s> MB/s, peak RSS <n> MB"
  local url=$1 method=$2
  shift 2
  /usr/bin/time -f '%M' -o "$work/rss" curl -s -o /dev/null -X POST -H 'content-type: application/connect+proto' \
    -H 'connect-protocol-version: 1' -H 'Expect:' "$@" -w '%{speed_upload} %{speed_download}' \
    "$url${service#/}/$method" >"$work/speed"
  read -r up down <"$work/speed"
  awk -v up="$up" -v down="$down" -v rss="$(cat "$work/rss")" -v mode="$method" \
    'BEGIN { printf "%.0f MB/s, peak RSS %.0f MB\n", (mode == "UploadFile" ? up : down) / 1048576, rss / 1024 }'
}

run() {  # NAME URL
  echo "$1, $mb MB:"
  echo "  upload,   client: $("$BENCH_BUILD"/file_service_transfer_bench upload "$2" "$mb")"
  echo "  upload,   curl:   $(curl_post "$2" UploadFile -T "$work/upload.bin")"
  echo "  download, client: $("$BENCH_BUILD"/file_service_transfer_bench download "$2" "$mb")"
  echo "  download, client, each message dropped: $("$BENCH_BUILD"/file_service_transfer_bench stream "$2" "$mb")"
  echo "  download, curl:   $(curl_post "$2" DownloadFile --data-binary "@$work/download.bin")"
}

coproc FAST { "$BENCH_BUILD"/file_service_fast_server $((mb << 20)); }
read -r _ fast_port <&"${FAST[0]}"
run "fast local server" "http://127.0.0.1:$fast_port/"
exec {FAST[1]}>&-
wait "$FAST_PID" 2>/dev/null || true

coproc PEER { PYTHONPATH=tests exec "$VENV_PYTHON" -m servers.file_service --stop-on-eof; }
read -r _ peer_port <&"${PEER[0]}"
run "file-service peer" "http://127.0.0.1:$peer_port/"
exec {PEER[1]}>&-
wait 2>/dev/null || true
