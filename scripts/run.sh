#!/usr/bin/env bash
# Installs the dependencies, builds Pelimbra and starts it. Arguments are passed
# to the program (files to open).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELIMBRA_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" -DPELIMBRA_BUILD_TESTS=OFF -DPELIMBRA_BUILD_BENCH=OFF

program="$build/app/pelimbra"
if [ ! -x "$program" ]; then
  echo "run.sh: the Pelimbra main window is not part of this build yet; the processing libraries are built in $build." >&2
  exit 0
fi
exec "$program" "$@"
