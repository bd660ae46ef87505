#!/usr/bin/env bash
# Configures and builds Pelimbra into build/ (Release, Ninja, ccache when present).
# Extra arguments go to CMake's configure step, e.g. -DPELIMBRA_SANITIZE=ON.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELIMBRA_BUILD_DIR:-$root/build}"
jobs="${PELIMBRA_JOBS:-$(nproc)}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build" --parallel "$jobs"
