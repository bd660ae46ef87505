#!/usr/bin/env bash
# Builds the GUI test programs with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ and runs them under Xvfb: the workflow side bars in the
# shown main window (panels replaced from their own buttons, and the window
# closed or Close All chosen while a step started from the side bar runs:
# ClosingDuringSideBarStep, which builds the headless runner and the dense
# matcher with the sanitizers too), the dialogs, the main window and the
# editors. Too slow for the CI; run it by hand after changing how windows,
# panels, dialogs or steps are made, started and released.
#
#   bash scripts/asan-check.sh                     # the default programs
#   bash scripts/asan-check.sh dialogs_gl_tests    # only these
#   GTEST_FILTER='ClosingDuringSideBarStep.*' bash scripts/asan-check.sh dialogs_gl_tests
#
# Leaks are not reported (Mesa and Qt keep theirs until exit); any other
# error stops the program with its report and the script fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELIMBRA_ASAN_BUILD_DIR:-$root/build-asan}"
jobs="${PELIMBRA_JOBS:-2}"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(dialogs_gl_tests dialogs_tests app_gl_tests app_tests editors_tests)
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELIMBRA_SANITIZE=ON \
    -DPELIMBRA_BUILD_TESTS=ON -DPELIMBRA_BUILD_BENCH=OFF
fi
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:halt_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
failed=()
for target in "${targets[@]}"; do
  program="$(find "$build" -type f -name "$target" -perm -u+x | head -n 1)"
  if [ -z "$program" ]; then
    echo "asan-check: no program $target in $build" >&2
    failed+=("$target")
    continue
  fi
  echo "=== $target"
  # The GL programs pick the X11 platform themselves when DISPLAY is set.
  if ! xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$program"; then
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "asan-check: failed: ${failed[*]}" >&2
  exit 1
fi
echo "asan-check: all passed"
