#!/usr/bin/env bash
# Heap allocations per call of a catalog get and a control-plane get, as Python makes them,
# counted by bench/allocation_counter.c preloaded into the interpreter.
#   bench/allocations_per_call.sh [CALLS]
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_bench bramblecrest_client_py
counter=build/bench/allocation_counter.so
cc -O2 -shared -fPIC -o "$counter" bench/allocation_counter.c
# The library just built, not an installed one, is what the script imports.
PYTHONPATH="build/bench:python" LD_PRELOAD="$PWD/$counter" exec "$VENV_PYTHON" -c 'import _bramblecrest_client_py_import, runpy, sys
sys.argv[0] = "bench/allocations_per_call.py"
runpy.run_path(sys.argv[0], run_name="__main__")' --counter "$PWD/$counter" --calls "${1:-2000}"
