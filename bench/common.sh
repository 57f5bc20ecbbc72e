# Shared by the benchmark scripts, which source it: the interpreter a benchmark runs under, its
# virtual environment, and the Release build that the benchmark runs from.
#
# By default that is the project's virtual environment and build/bench. BENCH_PYTHON names
# another interpreter (the free-threaded one that scripts/test-pythons keeps in
# ~/.cache/bramblecrest-pythons/python3.13t/bin/python3.13t, say): it gets a virtual
# environment and a build folder of its own, build/bench-<version>, e.g. build/bench-3.13t,
# made on first use.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
require_venv

if [[ -n ${BENCH_PYTHON:-} ]]; then
  BENCH_BUILD=build/bench-$("$BENCH_PYTHON" -c 'import sys, sysconfig
print("%d.%d" % sys.version_info[:2] + ("t" if sysconfig.get_config_var("Py_GIL_DISABLED") else ""))')
  BENCH_VENV_PYTHON=$PWD/$BENCH_BUILD/venv/bin/python
  if [[ ! -x $BENCH_VENV_PYTHON ]]; then
    step "$BENCH_BUILD/venv: making it with $BENCH_PYTHON (once)"
    quietly bench-venv "$BENCH_PYTHON" -m venv "$BENCH_BUILD/venv"
    scripts/install-requirements "$BENCH_VENV_PYTHON"
  fi
else
  BENCH_BUILD=build/bench
  BENCH_VENV_PYTHON=$VENV_PYTHON
fi
BENCH_FREE_THREADED=$("$BENCH_VENV_PYTHON" -c 'import sysconfig; print("yes" if sysconfig.get_config_var("Py_GIL_DISABLED") else "no")')

# build_bench TARGET...: configures $BENCH_BUILD and builds the targets, quietly. The code keeps
# its frame pointers, so that a profile walks its frames (perf record -g); the system's libc and
# libcurl have none, and a profile that charges their time to this code's callers takes
# perf record --call-graph dwarf.
build_bench() {
  local frame_pointers="-fno-omit-frame-pointer -mno-omit-leaf-frame-pointer"
  quietly bench-configure cmake -S . -B "$BENCH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBCC_BUILD_BENCH=ON \
    -DPython_EXECUTABLE="$BENCH_VENV_PYTHON" -DCMAKE_C_FLAGS="$frame_pointers" -DCMAKE_CXX_FLAGS="$frame_pointers"
  quietly bench-build cmake --build "$BENCH_BUILD" -j4 --target "$@"
}

# run_bench SCRIPT ARGUMENT...: runs bench/SCRIPT under the benchmark's interpreter with the
# library just built in $BENCH_BUILD on the import path, not an installed one, and bench/ for
# the modules the scripts share.
run_bench() {
  local script=$1
  shift
  PYTHONPATH="$BENCH_BUILD:python:bench" exec "$BENCH_VENV_PYTHON" -c 'import _bramblecrest_client_py_import, runpy, sys
sys.argv[0] = sys.argv[1]
del sys.argv[1]
runpy.run_path(sys.argv[0], run_name="__main__")' "bench/$script" "$@"
}
