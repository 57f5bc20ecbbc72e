# Shared by the benchmark scripts, which source it: the project's virtual environment and the
# Release build in build/bench that every benchmark runs from.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
require_venv

# build_bench TARGET...: configures build/bench and builds the targets, quietly.
build_bench() {
  quietly bench-configure cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBCC_BUILD_BENCH=ON \
    -DPython_EXECUTABLE="$VENV_PYTHON"
  quietly bench-build cmake --build build/bench -j4 --target "$@"
}
