#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only those missing), then
# configures and builds the whole tree into ./build (or $BUILD_DIR).
#   scripts/setup.sh            release build
#   SANITIZE=ON scripts/setup.sh   ASan/UBSan build (into build-asan unless BUILD_DIR is set)
set -euo pipefail
cd "$(dirname "$0")/.."

PKGS=(cmake g++ ninja-build pybind11-dev libeigen3-dev libgtest-dev libbenchmark-dev
      python3-dev python3-numpy python3-scipy python3-tabulate python3-pytest
      python3-pytest-timeout python3-pyproj)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

SANITIZE="${SANITIZE:-OFF}"
if [ "$SANITIZE" = "ON" ]; then
  BUILD_DIR="${BUILD_DIR:-build-asan}"
  BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
else
  BUILD_DIR="${BUILD_DIR:-build}"
  BUILD_TYPE="${BUILD_TYPE:-Release}"
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" \
      -DPython_EXECUTABLE=/usr/bin/python3 -DSKYROOK_SANITIZE="$SANITIZE" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
