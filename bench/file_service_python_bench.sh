#!/usr/bin/env bash
# The file-service client from Python beside wrk, a plain Python client and curl, all against
# the fast local Connect server: round trips from one thread and from 16, and one large upload
# and download with the memory they take. Needs wrk and curl (apt-get install wrk curl).
#   bench/file_service_python_bench.sh [MEGABYTES] [SECONDS]
set -euo pipefail
source "$(dirname "$0")/common.sh"
for tool in wrk curl; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: apt-get install wrk curl" >&2; exit 1; }
done
build_bench file_service_fast_server bramblecrest_client_py
# The library just built, not an installed one, is what the script imports.
PYTHONPATH="build/bench:python" exec "$VENV_PYTHON" -c 'import _bramblecrest_client_py_import, runpy, sys
sys.argv[0] = "bench/file_service_python_bench.py"
runpy.run_path(sys.argv[0], run_name="__main__")' \
  --server build/bench/file_service_fast_server --megabytes "${1:-256}" --seconds "${2:-5}"
