#!/usr/bin/env bash
# How the library's CPU-bound calls from Python (the control-plane payload functions, the decode
# of a catalog list page) scale from 1 to 4 and 16 threads, each thread on its own objects.
# BENCH_PYTHON names the interpreter (bench/common.sh): a free-threaded one shows the scaling.
#   bench/python_thread_scaling_bench.sh [--threads 1,4,16] [--seconds S] [--rounds N] [--only TEXT]
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_bench http_fast_server bramblecrest_client_py
# The messages are made by the protocol-buffer runtime of the project's environment, which the
# interpreter under test may lack.
quietly bench-messages "$VENV_PYTHON" bench/control_plane_messages.py "$BENCH_BUILD/messages"
run_bench python_thread_scaling_bench.py --server "$BENCH_BUILD/http_fast_server" --messages "$BENCH_BUILD/messages" "$@"
