#!/usr/bin/env bash
# Heap allocations per call of a catalog get and a control-plane get, as Python makes them,
# counted by bench/allocation_counter.c preloaded into the interpreter.
#   bench/allocations_per_call.sh [CALLS]
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_bench bramblecrest_client_py
counter=$BENCH_BUILD/allocation_counter.so
cc -O2 -shared -fPIC -o "$counter" bench/allocation_counter.c
LD_PRELOAD="$PWD/$counter" run_bench allocations_per_call.py --counter "$PWD/$counter" --calls "${1:-2000}"
