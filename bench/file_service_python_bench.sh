#!/usr/bin/env bash
# The file-service client from Python beside wrk, curl and Python clients (pycurl, connect-python,
# urllib3), all against the fast local Connect server: round trips from one thread and from
# several, and one large upload and download with the memory they take, in interleaved rounds.
# BENCH_PYTHON names the interpreter (bench/common.sh); under a free-threaded one the Python
# clients are left out (the script says why). MEGABYTES 0 leaves out the transfers.
# Needs wrk, curl and libcurl's development files (scripts/setup installs them).
#   bench/file_service_python_bench.sh [MEGABYTES] [SECONDS] [ROUNDS]
set -euo pipefail
source "$(dirname "$0")/common.sh"
for tool in wrk curl curl-config; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: apt-get install wrk curl libcurl4-openssl-dev" >&2; exit 1; }
done
# pycurl is the baseline only on the libcurl the client runs on: built here from source against
# the system's, where the wheel from the package index would bring a libcurl of its own.
if [[ $BENCH_FREE_THREADED == no ]] && ! "$BENCH_VENV_PYTHON" -c 'import pycurl' 2>/dev/null; then
  step "pycurl: building it from source against the system libcurl (once)"
  quietly bench-pycurl "$BENCH_VENV_PYTHON" -m pip install --no-binary pycurl pycurl
fi
build_bench file_service_fast_server bramblecrest_client_py
run_bench file_service_python_bench.py --server "$BENCH_BUILD/file_service_fast_server" \
  --megabytes "${1:-256}" --seconds "${2:-1}" --rounds "${3:-9}"
