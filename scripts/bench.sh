#!/usr/bin/env bash
# Builds the release tree (installing what is missing) and prints every benchmark against its
# target (ratio < 1 meets it).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build SANITIZE=OFF scripts/setup.sh
/usr/bin/python3 bench/run_all.py build
