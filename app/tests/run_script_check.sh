#!/usr/bin/env bash
# The program as a user starts it: scripts/run.sh with a small coloured PLY,
# under a virtual X display (started here when there is none). Passes when the
# window "Pelimbra (Version 3.11)" appears, a screenshot of the screen is not
# blank, and a window-manager close (WM_DELETE_WINDOW) ends the program with
# status 0. Exit 77 (skipped) without any X display.
#
#   run_script_check.sh SOURCE_DIR BUILD_DIR XCLIENT
set -euo pipefail
source_dir="$1"
build_dir="$2"
xclient="$3"
title="Pelimbra (Version 3.11)"

if [ -z "${DISPLAY:-}" ]; then
  if command -v xvfb-run > /dev/null 2>&1; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$0" "$@"
  fi
  echo "no X display and no xvfb-run: skipped"
  exit 77
fi

work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2> /dev/null; then kill "$pid" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A user of its own (settings, documents) and a real window on the display.
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME XDG_DOCUMENTS_DIR
export QT_QPA_PLATFORM=xcb

cat > "$work/six points.ply" << 'PLY'
ply
format ascii 1.0
element vertex 6
property float x
property float y
property float z
property uchar red
property uchar green
property uchar blue
end_header
0 0 0 255 0 0
40 0 0 0 255 0
0 40 0 0 0 255
40 40 0 255 255 0
20 20 10 255 0 255
20 0 20 0 255 255
PLY

PELIMBRA_BUILD_DIR="$build_dir" bash "$source_dir/scripts/run.sh" "$work/six points.ply" > "$work/run.log" 2>&1 &
pid=$!

fail() {
  echo "FAILED: $*"
  echo "--- output of run.sh ---"
  cat "$work/run.log"
  exit 1
}

# The window appears (bounded wait: the build step of run.sh has nothing to do).
found=""
for _ in $(seq 1 1500); do
  if "$xclient" find "$title" > /dev/null; then
    found=yes
    break
  fi
  kill -0 "$pid" 2> /dev/null || fail "the program ended before its window appeared"
  sleep 0.2
done
[ -n "$found" ] || fail "no window \"$title\""
echo "window \"$title\" is shown"

# The screen shows it: a screenshot with more than a few colours.
shot="$build_dir/app/run_script_screenshot.png"
colours=0
for _ in $(seq 1 300); do
  import -window root "$shot" 2> /dev/null || true
  colours="$(identify -format '%k' "$shot" 2> /dev/null || echo 0)"
  [ "$colours" -gt 16 ] && break
  sleep 0.2
done
[ "$colours" -gt 16 ] || fail "the screenshot is blank ($colours colours)"
echo "screenshot $shot: $colours colours"

# A window-manager close ends the program with status 0. While the splash
# screen is up the window is disabled and takes no close, so the close is
# asked again, as a user would click again, until the program ends.
for _ in $(seq 1 600); do
  kill -0 "$pid" 2> /dev/null || break
  "$xclient" close "$title" > /dev/null || true
  sleep 0.2
done
if kill -0 "$pid" 2> /dev/null; then fail "the program is still running after the close"; fi
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
echo "closed with status 0"
