#!/usr/bin/env bash
# Installs every Debian 12 package needed to build, run and test Pelimbra.
# Idempotent and non-interactive; must run as root (or through sudo).
#
#   install-deps.sh            what the build and the tests need
#   install-deps.sh --bench    that, plus the peer programs the benchmarks
#                              compare against (never needed to build or test)
set -euo pipefail

packages=(
  build-essential clang-14 cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-serialport-dev qt6-multimedia-dev
  libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri xvfb xauth
  libcairo2-dev
  libopenscenegraph-dev openscenegraph
  libopencv-dev libjpeg-dev libgdal-dev gdal-bin proj-data proj-bin
  libboost-date-time-dev libboost-regex-dev libboost-thread-dev
  libyaml-cpp-dev libeigen3-dev libflann-dev liblz4-dev libgeographiclib-dev
  libsuitesparse-dev libexif-dev
  libgtest-dev libgmock-dev libbenchmark-dev libceres-dev libimage-exiftool-perl
  libnanoflann-dev libopen3d-dev
  qhull-bin metis imagemagick
  fonts-dejavu-core fonts-liberation
  locales
  python3 python3-sympy
)

# Peer programs run by hand-run benchmarks only (bench/pipeline compares its
# structure from motion against colmap's).
bench_packages=(
  colmap
)
for arg in "$@"; do
  case "$arg" in
    --bench) packages+=("${bench_packages[@]}") ;;
    *) echo "install-deps: unknown option $arg (only --bench)" >&2; exit 2 ;;
  esac
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
