#!/usr/bin/env bash
# Requests per second through the transport beside wrk, both against the same fast local
# server with the same number of concurrent connections.
#   bench/http_transport_bench.sh [CONNECTIONS] [SECONDS]
set -euo pipefail
source "$(dirname "$0")/common.sh"
connections=${1:-32}
seconds=${2:-5}
build_bench http_fast_server http_transport_bench

coproc SERVER { "$BENCH_BUILD"/http_fast_server; }
read -r _ port <&"${SERVER[0]}"
url="http://127.0.0.1:$port/"

transport=$("$BENCH_BUILD"/http_transport_bench "$url" "$connections" "$seconds")
raw=$(wrk -t 2 -c "$connections" -d "${seconds}s" "$url" | awk '/Requests\/sec/ {print int($2)}')
exec {SERVER[1]}>&-
wait "$SERVER_PID" 2>/dev/null || true

echo "connections: $connections, seconds: $seconds"
echo "transport: $transport requests/s"
echo "wrk:       $raw requests/s"
awk -v t="$transport" -v w="$raw" 'BEGIN { printf "ratio:     %.2f of wrk\n", t / w }'
