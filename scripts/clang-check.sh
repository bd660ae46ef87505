#!/usr/bin/env bash
# Compiles every library of the tree once more with clang 14, so that code
# only GCC accepts cannot land: no tests, benchmarks or programs, no
# optimisation and no debug information (the cheapest full compile), through
# ccache when present, into build-clang/. Exits non-zero when a library does
# not compile. Extra arguments go to CMake's configure step.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELIMBRA_CLANG_BUILD_DIR:-$root/build-clang}"
jobs="${PELIMBRA_JOBS:-$(nproc)}"

# Build type None: only the flags the project adds (warnings), so -O0.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DPELIMBRA_BUILD_TESTS=OFF -DPELIMBRA_BUILD_BENCH=OFF "$@"
# Every static library the configuration has, whatever folders it holds.
mapfile -t libraries < <(ninja -C "$build" -t targets all |
  sed -n 's/^\([^ :]*\.a\): CXX_STATIC_LIBRARY_LINKER.*/\1/p')
if [ "${#libraries[@]}" -eq 0 ]; then
  echo "clang-check: no libraries found in $build" >&2
  exit 1
fi
cmake --build "$build" --parallel "$jobs" --target "${libraries[@]}"
