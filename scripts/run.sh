#!/usr/bin/env bash
# Installs the dependencies, builds Pelimbra and starts it. Arguments are passed
# to the program (files to open).
#
# The program runs from build/install/bin, where the install step puts it
# beside its helper programs and data files. A build folder that already
# exists keeps its options (a test build included): only what is out of date
# is built again.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELIMBRA_BUILD_DIR:-$root/build}"
jobs="${PELIMBRA_JOBS:-$(nproc)}"

bash "$root/scripts/install-deps.sh" >&2
if [ -f "$build/CMakeCache.txt" ]; then
  cmake --build "$build" --parallel "$jobs" >&2
else
  bash "$root/scripts/build.sh" -DPELIMBRA_BUILD_TESTS=OFF -DPELIMBRA_BUILD_BENCH=OFF >&2
fi
cmake --install "$build" --prefix "$build/install" > /dev/null
exec "$build/install/bin/pelimbra" "$@"
