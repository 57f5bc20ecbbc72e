#!/usr/bin/env bash
# The control-plane payload codecs from Python beside the protocol-buffer runtime from the
# package index, on a Release build of the library.
#   bench/control_plane_codec_python_bench.sh [--rounds N] [--seconds S]
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_bench bramblecrest_client_py
# The library just built, not an installed one, is what the script imports.
PYTHONPATH="build/bench:python" exec "$VENV_PYTHON" -c 'import _bramblecrest_client_py_import, runpy, sys
sys.argv[0] = "bench/control_plane_codec_python_bench.py"
runpy.run_path(sys.argv[0], run_name="__main__")' "$@"
