#!/usr/bin/env bash
# Runs the libFuzzer target of the agent command text (decode, split, parse) for a while.
#   scripts/fuzz.sh [seconds]      default 60; new inputs go to build/fuzz/corpus-command
# The target is built by the normal build when clang++ is present (build/fuzz/link_command_fuzzer).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
fuzzer="$BUILD_DIR/fuzz/link_command_fuzzer"
if [ ! -x "$fuzzer" ]; then
  cmake --build "$BUILD_DIR" --target link_command_fuzzer -j4 || {
    echo "fuzz: no clang++ with libFuzzer: the target is not built" >&2; exit 1; }
fi
out="$BUILD_DIR/fuzz/corpus-command"
mkdir -p "$out"
ASAN_OPTIONS=detect_leaks=1 "$fuzzer" -max_total_time="${1:-60}" -max_len=1100 "$out" tests/cpp/link/corpus
