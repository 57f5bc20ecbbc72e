# Shared by the benchmark scripts, which source it: the project's virtual environment and the
# Release build in build/bench that every benchmark runs from.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
require_venv

# build_bench TARGET...: configures build/bench and builds the targets, quietly. The code keeps
# its frame pointers, so that a profile walks its frames (perf record -g); the system's libc and
# libcurl have none, and a profile that charges their time to this code's callers takes
# perf record --call-graph dwarf.
build_bench() {
  local frame_pointers="-fno-omit-frame-pointer -mno-omit-leaf-frame-pointer"
  quietly bench-configure cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBCC_BUILD_BENCH=ON \
    -DPython_EXECUTABLE="$VENV_PYTHON" -DCMAKE_C_FLAGS="$frame_pointers" -DCMAKE_CXX_FLAGS="$frame_pointers"
  quietly bench-build cmake --build build/bench -j4 --target "$@"
}
