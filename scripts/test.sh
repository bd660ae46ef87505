#!/usr/bin/env bash
# Installs the dependencies, builds everything (tests and benchmarks), compiles
# the libraries once more with clang 14 (scripts/clang-check.sh) and runs all
# tests headless. Exits non-zero when anything fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELIMBRA_BUILD_DIR:-$root/build}"
jobs="${PELIMBRA_JOBS:-$(nproc)}"

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" -DPELIMBRA_BUILD_TESTS=ON -DPELIMBRA_BUILD_BENCH=ON "$@"
bash "$root/scripts/clang-check.sh"

export QT_QPA_PLATFORM=offscreen
runner=()
if command -v xvfb-run >/dev/null 2>&1; then
  # OpenGL tests render into a virtual X display with Mesa. Without
  # -noreset the server resets whenever its last client leaves, and a test
  # that connects during the reset finds no display.
  runner=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")
fi
"${runner[@]}" ctest --test-dir "$build" --parallel "$jobs" --output-on-failure --timeout 900
