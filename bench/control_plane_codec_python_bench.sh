#!/usr/bin/env bash
# The control-plane payload codecs from Python beside the protocol-buffer runtime from the
# package index, on a Release build of the library; BENCH_PYTHON names the interpreter
# (bench/common.sh).
#   bench/control_plane_codec_python_bench.sh [--rounds N] [--seconds S]
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_bench bramblecrest_client_py
run_bench control_plane_codec_python_bench.py "$@"
